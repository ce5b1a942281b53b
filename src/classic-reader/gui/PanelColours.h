// The colour of the classic reader's dialogs: their panels in 7559487 (red 63, green 88, blue 115) with
// light text, without bevels.
#pragma once

class QWidget;

namespace quorvel::classic_reader {

void ColourPanels(QWidget *dialog);

}  // namespace quorvel::classic_reader
