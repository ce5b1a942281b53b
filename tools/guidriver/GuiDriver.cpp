// Loaded into a window program by the tests, it works the program's commands in the order of the steps in
// QUORVEL_GUI_STEPS, separated by ';':
//
//   press <name>          clicks the enabled button or triggers the enabled command of that object name
//   click <name>          clicks the shown widget of that name with the mouse, near its top edge (a header)
//   text <name> <value>   types the value into the line edit of that name
//   pick <name> <text>    chooses the item of that text in the combo box of that name
//   choose <path>         answers the open file dialog shown with that file (or folder)
//   shown <name>          does nothing: done once the widget of that name is shown
//   shows <name> <text>   does nothing: done once the shown label or text box of that name holds the text
//   title <text>          does nothing: done once a window with that caption is shown
//   box <button>          notes the text of the message box shown ("text " + its lines joined by " | ") and
//                         answers it with that standard button (ok, cancel, yes, no)
//   pause <ms>            does nothing: done that many milliseconds after the step before it (a look from outside)
//
// Each step waits until its object exists, is enabled and its window is shown. The steps done are appended, one
// line each, to the file QUORVEL_GUI_STEPS_LOG when it is set, so that a test knows how far the program came.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

struct Step
{
    QString verb, name, value;
};

QList<Step> parseSteps(const QString &text)
{
    QList<Step> steps;
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const QString line = part.trimmed();
        const qsizetype first = line.indexOf(u' ');
        if (first < 0)
            continue;
        Step s;
        s.verb = line.left(first);
        const QString rest = line.mid(first + 1).trimmed();
        const qsizetype second = rest.indexOf(u' ');
        s.name = second < 0 ? rest : rest.left(second);
        s.value = s.verb == u"title" || s.verb == u"choose" ? rest : second < 0 ? QString() : rest.mid(second + 1);
        steps << s;
    }
    return steps;
}

// Appends a line to the steps log, when there is one.
void note(const QString &line)
{
    const QString path = qEnvironmentVariable("QUORVEL_GUI_STEPS_LOG");
    QFile log(path);
    if (!path.isEmpty() && log.open(QIODevice::Append))
        log.write((line + u'\n').toUtf8());
}

bool shown(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled();
}

// What the step does once its object is ready, else nothing.
std::function<void()> actionOf(const Step &s)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (s.verb == u"press") {
            for (QAbstractButton *b : top->findChildren<QAbstractButton *>(s.name))
                if (shown(b))
                    return [b] { b->click(); };
            for (QAction *a : top->findChildren<QAction *>(s.name))
                if (a->isEnabled())
                    return [a] { a->trigger(); };
        } else if (s.verb == u"title") {
            if (top->windowTitle() == s.value)
                return [] {};
        } else if (s.verb == u"shown") {
            if (top->objectName() == s.name || shown(top->findChild<QWidget *>(s.name)))
                return [] {};
        } else if (s.verb == u"shows") {
            for (QWidget *w : top->findChildren<QWidget *>(s.name)) {
                if (!w->isVisible())
                    continue;
                QString text;
                if (auto *label = qobject_cast<QLabel *>(w))
                    text = label->text();
                else if (auto *edit = qobject_cast<QTextEdit *>(w))
                    text = edit->toPlainText();
                else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
                    text = plain->toPlainText();
                if (text.contains(s.value))
                    return [] {};
            }
        } else if (s.verb == u"text") {
            for (QLineEdit *e : top->findChildren<QLineEdit *>(s.name))
                if (shown(e))
                    return [e, value = s.value] { e->setText(value); };
        } else if (s.verb == u"click") {
            for (QWidget *w : top->findChildren<QWidget *>(s.name))
                if (shown(w))
                    return [w] {
                        const QPointF at(w->width() / 2.0, 5);
                        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                            QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                              Qt::NoModifier);
                            QCoreApplication::sendEvent(w, &event);
                        }
                    };
        } else if (s.verb == u"pick") {
            for (QComboBox *c : top->findChildren<QComboBox *>(s.name))
                if (shown(c) && c->findText(s.value) >= 0)
                    return [c, value = s.value] { c->setCurrentIndex(c->findText(value)); };
        } else if (s.verb == u"box") {
            static const QHash<QString, QMessageBox::StandardButton> kButtons = {
                {QStringLiteral("ok"), QMessageBox::Ok},
                {QStringLiteral("cancel"), QMessageBox::Cancel},
                {QStringLiteral("yes"), QMessageBox::Yes},
                {QStringLiteral("no"), QMessageBox::No}};
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->button(kButtons.value(s.name)))
                return [box, button = kButtons.value(s.name)] {
                    note(QStringLiteral("text ") + box->text().split(u'\n').join(QStringLiteral(" | ")));
                    box->button(button)->click();
                };
        } else if (s.verb == u"choose") {
            if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isEnabled())
                return [dialog, path = s.value] {
                    // Typed into the name box, as a person does (a choice made otherwise leaves a focused box).
                    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        name->setText(path);
                    else
                        dialog->selectFile(path);
                    static_cast<QDialog *>(dialog)->accept();  // the file dialog checks the choice
                };
        }
    }
    return {};
}

class GuiDriver : public QObject
{
public:
    explicit GuiDriver(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &GuiDriver::next);
        m_timer.start(50);
    }

private:
    // Runs on the timer, also inside the loops of the commands and dialogs that an earlier step opened.
    void next()
    {
        if (m_steps.isEmpty()) {
            m_timer.stop();
            return;
        }
        const Step &first = m_steps.first();
        std::function<void()> action;
        if (first.verb == u"pause") {
            if (!m_pause.isValid())
                m_pause.start();
            if (m_pause.elapsed() >= first.name.toLongLong())
                action = [] {};
        } else {
            action = actionOf(first);
        }
        if (!action)
            return;
        m_pause.invalidate();
        const Step s = m_steps.takeFirst();
        // Noted before it runs: its command may not return before the program ends.
        note(s.verb + u' ' + s.name);
        // Run after this slot returns: a timer does not fire again inside its own slot, so a dialog the action
        // opens would otherwise never see the next step.
        QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
    }

    QList<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_pause;  // since the pause step became the next one
};

class GuiDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "guidriver.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        return new GuiDriver(parseSteps(qEnvironmentVariable("QUORVEL_GUI_STEPS")));
    }
};

}  // namespace

#include "GuiDriver.moc"
