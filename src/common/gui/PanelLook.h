#pragma once

#include <QColor>

#include <QtGlobal>

class QWidget;

namespace quorvel::common {

// The suite's flat look: each routine works on the direct children of the control given and descends into
// containers; a null control or one without children is left alone. Running a routine twice gives what one
// run gives. A value-list editor is a table view whose class name holds "ValueListEditor" or whose object
// name starts with "vle"; a frame is a composite control of the suite (see IsFrameControl).

// Flat look, general variant: no bevels or borders on panels, trees, page controls, editors, grids.
void DeleteQuorvelRBevelEdges(QWidget *aControl);

// Contrast ratio of two colours by relative luminance (1 to 21; text is readable from 4.5 on).
double ContrastRatio(const QColor &a, const QColor &b);
// The row colour, lightened or darkened just enough that `text` on it has a contrast of at least 4.5.
QColor ReadableRowColour(const QColor &row, const QColor &text);
// Black or white, whichever reads better on the background.
QColor ReadableTextOn(const QColor &background);
// Labels, group-box titles, check boxes and radio buttons under the control (and the control itself) whose
// text does not read on the colour behind them (contrast below 4.5) are drawn black or white, whichever
// reads; controls with colours of their own are left alone. Run it after the control is coloured.
void KeepTextReadable(QWidget *aControl);
// Flat look of the read-out pages.
void DeleteQuorvelRBevelEdgesReadout(QWidget *aControl);
// Colours panels, trees, frames and page controls with aColor (0x00BBGGRR).
void SetColorTPanel(QWidget *aControl, quint32 aColor);
// The same for the read-out pages: "pnlSplitter" panels white, sliding panels coloured with their highlights.
void SetColorTPanelReadout(QWidget *aControl, quint32 aColor);

}  // namespace quorvel::common
