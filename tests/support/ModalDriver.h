#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace quorvel::testsupport {

// Answers the modal windows of the code under test, one handler per window in order of appearance; when
// the queue is empty the fallback (if any) answers. Texts of the message boxes are collected.
class ModalDriver
{
public:
    using Handler = std::function<void(QWidget *modal)>;

    ModalDriver()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    ModalDriver &then(Handler handler)
    {
        m_queue.push_back(std::move(handler));
        return *this;
    }
    void setFallback(Handler handler) { m_fallback = std::move(handler); }

    // Clicks a button of the message box (recorded as "caption|text").
    Handler message(QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        return [this, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr) << "expected a message box, got " << w->metaObject()->className();
            recordBox(box);
            QAbstractButton *b = box->button(button);
            ASSERT_NE(b, nullptr);
            QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
        };
    }
    // Types into the named line edits and clicks the named button of a dialog.
    static Handler fill(const QList<std::pair<QString, QString>> &fields, const QString &button)
    {
        return [fields, button](QWidget *w) {
            for (const auto &[name, text] : fields) {
                auto *edit = w->findChild<QLineEdit *>(name);
                ASSERT_NE(edit, nullptr) << name.toStdString();
                edit->setText(text);
            }
            auto *b = w->findChild<QPushButton *>(button);
            ASSERT_NE(b, nullptr) << button.toStdString();
            QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
        };
    }
    static Handler login(const QString &password) { return fill({{"lePassword", password}}, "btnOK"); }
    static Handler reject()
    {
        return [](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        };
    }

    void recordBox(QMessageBox *box)
    {
        const QString line = box->windowTitle() + "|" + box->text();
        boxes << line;
        if (echo) {
            std::printf("MESSAGE:%s\n", line.toUtf8().constData());
            std::fflush(stdout);
        }
    }

    QStringList boxes;       // "caption|text" of every message box answered
    QStringList windows;     // object names (or class names) of every modal window seen
    bool echo = false;       // also print each message box on the standard output
    int pending() const { return int(m_queue.size()); }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == m_last || !w->isVisible())
            return;
        m_last = w;
        windows << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        if (!m_queue.empty()) {
            Handler h = std::move(m_queue.front());
            m_queue.erase(m_queue.begin());
            h(w);
        } else if (m_fallback) {
            m_fallback(w);
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::vector<Handler> m_queue;
    Handler m_fallback;
};

}  // namespace quorvel::testsupport
