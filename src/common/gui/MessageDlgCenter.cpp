/*
 * Shows message boxes with Russian captions, centred on the active window, and holds back settings
 * problems until a box may be opened. Reported problems collect in one list, which is emptied
 * either by a queued call from the event loop or by the next MessageDlgCenter, whichever comes
 * first. Both ways end in showBox, which builds the box, runs it and returns the button.
 */
#include "common/gui/MessageDlgCenter.h"

#include "common/IniFile.h"

#include <QAbstractButton>
#include <QMetaObject>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QShowEvent>
#include <QStringList>

#include <utility>

namespace quorvel::common {

namespace {

QMessageBox::Icon iconOf(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning:
        return QMessageBox::Warning;
    case MsgDlgType::Error:
        return QMessageBox::Critical;
    case MsgDlgType::Information:
        return QMessageBox::Information;
    case MsgDlgType::Confirmation:
        return QMessageBox::Question;
    }
    // Reached only by a value outside the enum; with no default branch, the compiler can warn when
    // a new type is not handled.
    return QMessageBox::NoIcon;
}

// A message box that places itself on the centre of a window once its size is known.
class CentredMessageBox : public QMessageBox
{
public:
    CentredMessageBox(QWidget *centreOn) : QMessageBox(centreOn), m_centreOn(centreOn) {}

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        // With no window to centre on, the box keeps the place it was given.
        if (!m_centreOn)
            return;
        // A window at (100, 100) of 800 x 600 and a box of 300 x 150 give 100 + 400 - 150 = 350
        // and 100 + 300 - 75 = 325.
        const QRect r = m_centreOn->frameGeometry();
        const QSize size = frameGeometry().size();
        move(r.left() + r.width() / 2 - size.width() / 2, r.top() + r.height() / 2 - size.height() / 2);
    }

private:
    QPointer<QWidget> m_centreOn;
};

}  // namespace

QString messageTypeCaption(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning:
        return QStringLiteral("Предупреждение");
    case MsgDlgType::Error:
        return QStringLiteral("Ошибка");
    case MsgDlgType::Information:
        return QStringLiteral("Информация");
    case MsgDlgType::Confirmation:
        return QStringLiteral("Подтверждение");
    }
    return QString();
}

namespace {

// Settings problems reported but not shown yet: each box shows them first, so the cause comes before what
// follows from it.
QStringList &pendingSettingsProblems()
{
    static QStringList problems;
    return problems;
}

QMessageBox::StandardButton showBox(const QString &message, MsgDlgType type, QMessageBox::StandardButtons buttons,
                                    const QString &caption, QMessageBox::StandardButton defaultButton, bool stayOnTop);

void showPendingSettingsProblems()
{
    // The list is emptied before the first box opens. Each box runs an event loop in which this
    // function may be called again, and the nested call must not show the same texts twice.
    const QStringList problems = std::exchange(pendingSettingsProblems(), {});
    // Calls showBox directly, since MessageDlgCenter would come back here first.
    for (const QString &text : problems)
        showBox(text, MsgDlgType::Warning, QMessageBox::Ok, QString(), QMessageBox::NoButton, false);
}

}  // namespace

QMessageBox::StandardButton MessageDlgCenter(const QString &message, MsgDlgType type,
                                             QMessageBox::StandardButtons buttons, const QString &caption,
                                             QMessageBox::StandardButton defaultButton, bool stayOnTop)
{
    showPendingSettingsProblems();
    return showBox(message, type, buttons, caption, defaultButton, stayOnTop);
}

namespace {

QMessageBox::StandardButton showBox(const QString &message, MsgDlgType type, QMessageBox::StandardButtons buttons,
                                    const QString &caption, QMessageBox::StandardButton defaultButton, bool stayOnTop)
{
    CentredMessageBox box(QApplication::activeWindow());
    box.setIcon(iconOf(type));
    box.setWindowTitle(caption.isEmpty() ? messageTypeCaption(type) : caption);
    box.setText(message);
    box.setStandardButtons(buttons);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    const std::pair<QMessageBox::StandardButton, const char *> captions[] = {
        {QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}, {QMessageBox::Cancel, "Отмена"}};
    // button() gives null for a button the box does not have, so only those present are renamed;
    // OK keeps the text Qt gives it.
    for (const auto &[button, text] : captions)
        if (QAbstractButton *b = box.button(button))
            b->setText(QString::fromUtf8(text));
    // Set before exec(), because changing window flags hides a widget that is already visible.
    if (stayOnTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The arrow while the user reads, even under a wait cursor.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box.exec();
    QApplication::restoreOverrideCursor();
    // The value of exec() serves only when the box ended without a clicked button.
    return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::StandardButton(result);
}

}  // namespace

void ShowMessagePos(const QString &message, int x, int y)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Only -1 in both coordinates leaves the place open; (-1, 50) still moves the box.
    if (x != -1 || y != -1) {
        box.adjustSize();
        box.move(x, y);
    }
    box.exec();
}

void ShowSettingsProblemsInMessageBoxes(bool on)
{
    if (!on) {
        SetSettingsProblemHandler({});
        return;
    }
    SetSettingsProblemHandler([](const QString &text) {
        pendingSettingsProblems() << text;
        // The reporter may be in the middle of its work, so the box waits for the event loop.
        // Three problems in one event queue three calls: the first shows all three, the others
        // find the list empty.
        QMetaObject::invokeMethod(qApp, &showPendingSettingsProblems, Qt::QueuedConnection);
    });
}

}  // namespace quorvel::common
