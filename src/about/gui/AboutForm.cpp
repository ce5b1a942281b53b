/*
 * Draws and runs the About box, one at a time and on the GUI thread. ShowAboutBox checks the
 * application and thread, builds the dialog on the stack and runs it modally; the constructor lays
 * out the widgets, showEvent fills in the text, and an event filter turns clicks into closing or
 * opening the link. openForm points to the dialog while it runs, so a call made from its nested
 * event loop finds it.
 */
#include "about/gui/AboutForm.h"

#include "about/AboutInfo.h"
#include "common/QuorvelIni.h"
#include "platform/ProcessLauncher.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel::about::gui {

namespace {

// Colours given as the BGR numbers of the original palette.
QColor bgr(quint32 value)
{
    // The lowest byte is red: 7096073 is 0x6C4709, which gives red 9, green 71, blue 108.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void setBackground(QWidget *w, const QColor &colour)
{
    // Without this a child widget paints no background of its own and the palette colour would not
    // show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

// The flame mark of the product in the rectangle.
void drawFlame(QPainter &p, const QRectF &r)
{
    QPainterPath flame;
    // Two curves share the bottom centre and the tip, so the outline closes itself. For the logo's
    // rectangle (12, 7, 20, 29) they run from (22, 36) up the left side to (22, 7) and back down
    // the right.
    flame.moveTo(r.center().x(), r.bottom());
    flame.cubicTo(r.left(), r.bottom() - r.height() * 0.2, r.left() + r.width() * 0.3, r.top() + r.height() * 0.3,
                  r.center().x(), r.top());
    flame.cubicTo(r.center().x() + r.width() * 0.1, r.top() + r.height() * 0.3, r.right(),
                  r.top() + r.height() * 0.5, r.center().x(), r.bottom());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 170, 40));
    p.drawPath(flame);
}

void fillGradient(QPainter &p, const QRectF &r, qreal radius)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, bgr(7096073).lighter(160));
    g.setColorAt(1, bgr(7096073));
    p.setBrush(g);
    // The painter keeps this brush and the missing pen afterwards, so whatever is drawn next has
    // to set its own, as drawFlame and the white text of drawLogo do.
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, radius, radius);
}

// The product logo: the name beside the flame on a blue gradient.
QPixmap drawLogo()
{
    QPixmap logo(150, 44);
    // A new pixmap has undefined content; the transparent fill lets the panel show through outside
    // the rounded corners.
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    fillGradient(p, QRectF(0.5, 0.5, 149, 43), 6);
    drawFlame(p, QRectF(12, 7, 20, 29));
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(17);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(38, 0, 110, 44), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("КВОРВЕЛ"));
    return logo;
}

// The calling program's icon, or the product's mark when it has none.
QPixmap programIcon()
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(48, 48);
    QPixmap mark(48, 48);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    fillGradient(p, QRectF(0.5, 0.5, 47, 47), 8);
    drawFlame(p, QRectF(12, 6, 24, 36));
    return mark;
}

// The box that is open, if any.
TAboutForm *openForm = nullptr;

}  // namespace

TAboutForm::TAboutForm(const QString &moduleName, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FModuleName(moduleName)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setFixedSize(465, 233);

    // Each widget gets a Qt parent, which deletes it with the form; the member pointers own
    // nothing.
    InfoPanel = new QFrame(this);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    setBackground(InfoPanel, bgr(15461355));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(InfoPanel);

    Panel1 = new QFrame(InfoPanel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    setBackground(Panel1, QColor(192, 192, 192));
    Panel1->setFixedHeight(84);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(programIcon());
    ProgramIcon->setFixedSize(52, 52);

    lbProduct = new QLabel(Panel1);
    lbProduct->setObjectName(QStringLiteral("lbProduct"));
    QFont productFont(QStringLiteral("Tahoma"));
    productFont.setPointSize(15);
    productFont.setBold(true);
    lbProduct->setFont(productFont);
    QPalette productPalette = lbProduct->palette();
    productPalette.setColor(QPalette::WindowText, bgr(7096073));
    lbProduct->setPalette(productPalette);
    lbProduct->setAlignment(Qt::AlignCenter);
    lbProduct->setWordWrap(true);
    lbProduct->setText(FModuleName);

    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(10, 6, 10, 6);
    top->addWidget(ProgramIcon, 0, Qt::AlignVCenter);
    top->addWidget(lbProduct, 1);

    lbAbout = new QLabel(InfoPanel);
    lbAbout->setObjectName(QStringLiteral("lbAbout"));
    lbAbout->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lblInfo2 = new QLabel(InfoPanel);
    lblInfo2->setObjectName(QStringLiteral("lblInfo2"));
    QFont linkFont(QStringLiteral("Arial Narrow"));
    linkFont.setPointSize(10);
    linkFont.setUnderline(true);
    lblInfo2->setFont(linkFont);
    QPalette linkPalette = lblInfo2->palette();
    linkPalette.setColor(QPalette::WindowText, bgr(8550500));
    lblInfo2->setPalette(linkPalette);
    lblInfo2->setCursor(Qt::PointingHandCursor);
    lblInfo2->setText(common::QuorvelSiteAddress());
    lblInfo2->setAttribute(Qt::WA_NoMousePropagation);
    // Stays hidden until showEvent shows it.
    lblInfo2->hide();

    imgLogo = new QLabel(InfoPanel);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(drawLogo());
    // The logo has no event filter. Without this attribute its unhandled clicks would pass up to
    // InfoPanel, whose filter would close the box.
    imgLogo->setAttribute(Qt::WA_NoMousePropagation);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblInfo2, 1, Qt::AlignBottom | Qt::AlignLeft);
    bottom->addWidget(imgLogo, 0, Qt::AlignBottom | Qt::AlignRight);

    auto *body = new QVBoxLayout(InfoPanel);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(Panel1);
    auto *lower = new QVBoxLayout;
    lower->setContentsMargins(16, 12, 12, 10);
    lower->addWidget(lbAbout, 1);
    lower->addLayout(bottom);
    body->addLayout(lower, 1);

    // The casts give the list one element type. imgLogo is left out on purpose, as a click on it
    // must do nothing; a widget added to the form closes it on a click only if it is listed here
    // or lets its mouse events through to a listed parent.
    for (QWidget *w : {static_cast<QWidget *>(InfoPanel), static_cast<QWidget *>(Panel1),
                       static_cast<QWidget *>(lbProduct), static_cast<QWidget *>(ProgramIcon),
                       static_cast<QWidget *>(lbAbout), static_cast<QWidget *>(lblInfo2)})
        w->installEventFilter(this);

    // Without a primary screen the position is left to the window system.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAboutForm::showEvent(QShowEvent *event)
{
    // Filled at show time, so building the form does not yet look up the version or the file date.
    lbAbout->setText(AboutTextOfRunningProgram());
    lblInfo2->show();
    QDialog::showEvent(event);
}

void TAboutForm::keyPressEvent(QKeyEvent *event)
{
    // QDialog itself would answer Esc with reject; taking the key here makes the result Accepted.
    // Other keys keep the dialog's usual handling.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on the release of whichever mouse button. Of the watched widgets only the link does not
    // close the box.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == lblInfo2)
            platform::openWithDesktop(QUrl::fromUserInput(lblInfo2->text()));
        else
            accept();
        // Consumes the release, so it does not travel on to a parent panel that is watched as
        // well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool ShowAboutBox(const QString &moduleName)
{
    // The cast gives null both without an application object and for one that is not a
    // QApplication, where widgets cannot be used.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return false;
    // exec runs a nested event loop, so a second call can arrive on this same thread while the
    // first still waits. It returns at once and does not wait for the box to close. As only the
    // GUI thread gets this far, openForm needs no lock.
    if (openForm) {
        openForm->raise();
        openForm->activateWindow();
        return true;
    }
    try {
        TAboutForm form(moduleName);
        openForm = &form;
        // Declared after the form and therefore destroyed before it: openForm is cleared while the
        // form still exists, also when exec throws.
        struct Forget
        {
            ~Forget() { openForm = nullptr; }
        } forget;
        form.exec();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace quorvel::about::gui
