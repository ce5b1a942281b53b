// Quorvel_RDA: the automatic reader. Started by the communication manager with four arguments:
//
//   Quorvel_RDA <manager address> <manager port> <reader name> <channel type>
//
// reads one device and ends. QUORVEL_CLOCK_SCALE (a factor > 1) makes its time-outs and pauses run
// faster (tests); QUORVEL_END_KEEP_MIN_REAL_MS then shortens the real minute its end message is kept at least.
#include "acquisition/autoreader/gui/ReaderMainForm.h"
#include "common/QuorvelIni.h"

#include <QApplication>
#include <QTimer>

#include <memory>
#include "common/ApplicationTitle.h"
#include "common/gui/RussianWindows.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

using namespace quorvel;
using namespace quorvel::acquisition::autoreader;

int main(int argc, char **argv)
{
  platform::pinLocalTimeZone();
  platform::TerminationSignals termination;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quorvel::common::InstallRussianWindows(app);
  quorvel::common::SetApplicationTitle(QStringLiteral("Quorvel_RDA"));
  QApplication::setQuitOnLastWindowClosed(false);

  TReaderProcess process;
  acquisition::ReadIni_gboDebugStructuredLogMPR(process.process, common::QuorvelIniFile());
  TAutoReader::Options options;
  const std::unique_ptr<comm::ScaledClock> scaled = comm::scaledClockFromEnvironment();
  if (scaled)
    options.clock = scaled.get();
  bool ok = false;
  const qint64 minRealKeep = qEnvironmentVariable("QUORVEL_END_KEEP_MIN_REAL_MS").toLongLong(&ok);
  if (scaled && ok && minRealKeep >= 0)
    options.minRealEndMessageKeepMs = minRealKeep;

  const QStringList arguments = app.arguments().mid(1);
  TfrmMain form(process, arguments, options);
  process.PathAndNameDataBase = common::QuorvelServerDBFileName();
  process.debug(QStringLiteral("Путь к базе данных: \"") + process.PathAndNameDataBase + u'"');
  // A stop request cancels the read-out and closes the window, as the operator's closing does.
  termination.onSignal([&form](int) { form.close(); });
  form.showMinimized();
  QTimer::singleShot(0, &form, [&] { form.reader().start(); });
  const int code = app.exec();
  return termination.exitCode(code != 0 ? code : form.exitCode());
}
