#pragma once

#include <QDialog>

class QFrame;
class QLabel;

namespace quorvel::about::gui {

// The suite's About box: the calling program's product and program title, the version and issue date, the
// maker's web address as a link and the logo. Esc or Backspace, or a click on the panels, the title, the icon
// or the text, closes it with the result Accepted; a click on the logo does nothing.
class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(const QString &moduleName, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString FModuleName;
    QFrame *InfoPanel;
    QFrame *Panel1;
    QLabel *ProgramIcon;
    QLabel *lbProduct;
    QLabel *lbAbout;
    QLabel *lblInfo2;
    QLabel *imgLogo;
};

// Shows the About box modally and frees it: true when it was shown and closed; false without a GUI
// application, off its GUI thread, or on any error. A second call while the box is open only raises it.
bool ShowAboutBox(const QString &moduleName);

}  // namespace quorvel::about::gui
