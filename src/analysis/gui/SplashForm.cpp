/*
 * Shows the splash window and takes it off the screen while a dialog is open. An application-wide
 * event filter watches windows being shown and hidden and schedules stepAside, which compares the
 * open dialogs with the splash's own visibility. m_wanted records whether the program wants the
 * splash, and m_steppingAside keeps the form's own hiding and showing from changing that wish.
 */
#include "analysis/gui/SplashForm.h"

#include "analysis/AnalysisTree.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvel::analysis::gui {

TSplashForm::TSplashForm() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("SplashForm"));
    setWindowOpacity(180.0 / 255.0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, QColor(63, 89, 115));
    setPalette(p);
    auto *layout = new QVBoxLayout(this);
    Image1 = new QLabel(kAnalysisTitle, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    QFont big = font();
    big.setPointSize(20);
    big.setBold(true);
    Image1->setFont(big);
    SplashLabel = new QLabel(QStringLiteral("Выполняется сжатие локальной базы данных…"), this);
    SplashLabel->setObjectName(QStringLiteral("SplashLabel"));
    SplashLabel->setAlignment(Qt::AlignCenter);
    SplashLabel->hide();
    BottomLabel = new QLabel(QStringLiteral("© %1").arg(QDate::currentDate().year()), this);
    BottomLabel->setObjectName(QStringLiteral("BottomLabel"));
    BottomLabel->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(Image1);
    layout->addWidget(SplashLabel);
    layout->addStretch();
    layout->addWidget(BottomLabel);
    resize(480, 260);
    // Centres by subtracting the window's middle from the screen's: on a 1920x1080 screen at the
    // origin, (959,539) - (239,129) gives (720,410).
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    qApp->installEventFilter(this);
}

bool TSplashForm::dialogOpen() const
{
    // Counts visible dialogs and other modal windows; the splash itself is left out.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && (qobject_cast<QDialog *>(w) || w->isModal()))
            return true;
    return false;
}

bool TSplashForm::eventFilter(QObject *watched, QEvent *event)
{
    const bool shown = event->type() == QEvent::Show, hidden = event->type() == QEvent::Hide;
    if (!shown && !hidden)
        return false;
    if (watched == this) {
        // Skips the events caused by stepAside itself; otherwise stepping aside would clear
        // m_wanted and the splash would not return.
        if (!m_steppingAside) {
            m_wanted = shown;
            if (shown)
                QTimer::singleShot(0, this, [this] { stepAside(); });
        }
    } else if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow()) {
        // Delayed until the event loop runs again, so the check sees the window's visibility after
        // the show or hide has finished.
        QTimer::singleShot(0, this, [this] { stepAside(); });
    }
    // Events are only observed, so each one goes on to its receiver.
    return false;
}

void TSplashForm::stepAside()
{
    // Out of the way while any dialog is open, back when the last has gone.
    const bool open = dialogOpen();
    // Equal values mean a change is due: dialog open and splash visible, hide it; no dialog and
    // splash hidden, show it. The other two combinations are already right.
    if (!m_wanted || open != isVisible())
        return;
    m_steppingAside = true;
    setVisible(!open);
    m_steppingAside = false;
}

}  // namespace quorvel::analysis::gui
