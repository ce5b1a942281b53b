#pragma once

// The splash window of the analysis program: no frame, on top, partly transparent, centred, white. It steps
// aside while a dialog or message box of the program is open, so nothing the program asks or tells is hidden
// behind it.

#include <QWidget>

class QLabel;

namespace quorvel::analysis::gui {

class TSplashForm : public QWidget {
public:
    TSplashForm();
    QLabel *Image1, *SplashLabel, *BottomLabel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool dialogOpen() const;
    void stepAside();
    bool m_wanted = false;  // shown by the program, only stepped aside
    bool m_steppingAside = false;
};

}  // namespace quorvel::analysis::gui
