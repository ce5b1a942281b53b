// lis100sim [c=value ...]: serves a LIS-100 device on a new pty pair and prints the path to open.
#include "lis100sim/Lis100Simulator.h"
#include "pty/StopSignals.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
  const quorvel::tools::StopSignals stop;
  QCoreApplication app(argc, argv);
  quorvel::sim::Lis100Simulator sim;
  const QStringList args = app.arguments().mid(1);
  sim.withDevice([&](quorvel::sim::Lis100Device &d) {
    for (const QString &a : args)
      if (a.size() >= 2 && a.at(1) == QLatin1Char('='))
        d.values[a.at(0).toLatin1()] = a.mid(2).toLatin1();
    return 0;
  });
  const QString path = sim.start();
  if (path.isEmpty()) {
    QTextStream(stderr) << "lis100sim: no pty pair\n";
    return 1;
  }
  QTextStream(stdout) << path << Qt::endl;
  stop.wait();
  return 0;
}
