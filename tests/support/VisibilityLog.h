#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quorvel::testsupport {

// The show and hide events of chosen widgets, in order, with the time since the log began: a test follows a
// window or panel that is up for a moment through its own events instead of looking at it in time. `describe`
// names a widget to follow (an empty name: not followed).
class VisibilityLog : public QObject
{
public:
    using Describe = std::function<QString(QWidget *)>;
    struct Step {
        QString name;
        bool shown = false;
        qint64 atMs = 0;
    };

    explicit VisibilityLog(Describe describe) : m_describe(std::move(describe))
    {
        m_clock.start();
        qApp->installEventFilter(this);
    }
    ~VisibilityLog() override { qApp->removeEventFilter(this); }

    // "show <name>" and "hide <name>" in order.
    QStringList lines() const
    {
        QStringList out;
        for (const Step &s : steps)
            out << (s.shown ? QStringLiteral("show ") : QStringLiteral("hide ")) + s.name;
        return out;
    }

    QList<Step> steps;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool shown = event->type() == QEvent::Show;
        if ((shown || event->type() == QEvent::Hide) && watched->isWidgetType()) {
            const QString name = m_describe(static_cast<QWidget *>(watched));
            if (!name.isEmpty())
                steps.append({name, shown, m_clock.elapsed()});
        }
        return false;
    }

private:
    Describe m_describe;
    QElapsedTimer m_clock;
};

}  // namespace quorvel::testsupport
