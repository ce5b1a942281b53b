// buspeer listen <class> <caption>         registers a window, prints "id <id>", then one line per message:
//                                          "msg <code> <w> <l>" or "raise"; ends when its input closes
// buspeer post <class> <code> <w> <l>      posts to every window of the class, prints the number reached
// buspeer guard <program path> <max>       registers a window "TGuard", prints "first <id>" when counted or
//                                          "previous" when the maximum already runs (and ends); a counted
//                                          instance then listens as above
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "platform/InstanceGuard.h"
#include "platform/MessageBus.h"

using namespace quorvel::platform;

namespace {

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int listen(QCoreApplication &app, BusWindow &window)
{
    QObject::connect(&window, &BusWindow::messageReceived, [](int code, qint64 w, qint64 l) {
        say("msg " + QByteArray::number(code) + ' ' + QByteArray::number(w) + ' ' + QByteArray::number(l));
    });
    QObject::connect(&window, &BusWindow::raiseRequested, [] { say("raise"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("listen") && args.size() == 4) {
        BusWindow window(args[2], args[3]);
        say("id " + QByteArray::number(window.id()));
        return listen(app, window);
    }
    if (mode == QLatin1String("post") && args.size() == 6) {
        say(QByteArray::number(postToBusClass(args[2], args[3].toInt(), args[4].toLongLong(), args[5].toLongLong())));
        return 0;
    }
    if (mode == QLatin1String("guard") && args.size() == 4) {
        BusWindow window(QStringLiteral("TGuard"), QStringLiteral("guard"));
        if (CheckPreviousInstance(window.id(), args[3].toInt(), args[2])) {
            say("previous");
            return 0;
        }
        say("first " + QByteArray::number(window.id()));
        return listen(app, window);
    }
    std::fprintf(stderr, "usage: buspeer listen|post|guard ...\n");
    return 2;
}
