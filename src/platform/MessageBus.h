#pragma once

// Messages between the suite's programs: a window registers under its class name and caption and gets an
// id; other programs post a code with two integers to a class, a caption or an id, or ask the window to come
// to the front. Each registered window listens on a local socket in the bus folder beside a small entry file
// that names it; the entries of a program that died are dropped by the next reader.

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace quorvel::platform {

// The folder of the bus: $QUORVEL_BUS_DIR when set (tests), else quorvel-bus under the user's runtime folder.
QString busFolder();

// A registered window as other programs see it.
struct BusWindowInfo
{
    qint32 id = -1;
    qint64 pid = 0;
    QString className;
    QString caption;
    QRect geometry;  // on the screen; empty when the window did not publish it
};

// The registration of one window of this process. Messages arrive on the thread that owns the object
// (through its event loop). The entry disappears when the object is destroyed or the process ends.
class BusWindow : public QObject
{
    Q_OBJECT
public:
    BusWindow(const QString &className, const QString &caption, QObject *parent = nullptr);
    ~BusWindow() override;

    // The id other programs address the window by ("LeadHandle=<id>"); -1 when registering failed.
    qint32 id() const { return m_info.id; }
    bool isRegistered() const { return m_info.id >= 0; }
    const BusWindowInfo &info() const { return m_info; }

    void setCaption(const QString &caption);
    void setGeometry(const QRect &geometry);

signals:
    void messageReceived(int code, qint64 wParam, qint64 lParam);
    // Another program asks the window to come to the front (restored when minimised).
    void raiseRequested();

private:
    void onConnection();
    void readFrom(QLocalSocket *socket);
    void writeEntry();

    BusWindowInfo m_info;
    QLocalServer *m_server = nullptr;
};

// The local socket of a registered window. Besides posts, a window answers the line "A" with "alive" from its
// event loop, so a program whose loop stands still stays silent (liveness probe).
QString busWindowSocketPath(qint32 id);

// Every live registered window, in the order of their ids. Entries of dead programs are removed.
QList<BusWindowInfo> busWindows();
std::optional<BusWindowInfo> findBusWindow(qint32 id);
bool busWindowExists(qint32 id);
bool busWindowWithCaptionExists(const QString &caption);

// Posting: returns at once; a missing receiver is no error. The counts say how many windows were reached.
bool postToBusWindow(qint32 id, int code, qint64 wParam = 0, qint64 lParam = 0);
int postToBusClass(const QString &className, int code, qint64 wParam = 0, qint64 lParam = 0);
int postToBusCaption(const QString &caption, int code, qint64 wParam = 0, qint64 lParam = 0);

// Asks the window(s) to come to the front.
bool raiseBusWindow(qint32 id);
bool raiseBusWindowByCaption(const QString &caption);
// Asks every window of the process to come to the front; false when it has none on the bus (yet).
bool raiseBusWindowsOfProcess(qint64 pid);

}  // namespace quorvel::platform
