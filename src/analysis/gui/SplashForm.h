#pragma once

// The splash window of the analysis program: no frame, on top, partly transparent, centred, white.

#include <QWidget>

class QLabel;

namespace quorvel::analysis::gui {

class TSplashForm : public QWidget {
public:
    TSplashForm();
    QLabel *Image1, *SplashLabel, *BottomLabel;
};

}  // namespace quorvel::analysis::gui
