// Quorvel_RDM: the multifunction reader.
#include <QApplication>

#include "common/QuorvelIni.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/ReaderProgram.h"
#include "common/gui/RussianWindows.h"
#include "platform/LocalTimeZone.h"
#include "platform/TerminationSignals.h"

int main(int argc, char *argv[])
{
  quorvel::platform::pinLocalTimeZone();
  quorvel::platform::TerminationSignals termination;
  quorvel::common::LibraryLifetime library;
  QApplication app(argc, argv);
  quorvel::common::InstallRussianWindows(app);
  quorvel::reader::ReaderProgram reader;
  // A stop request ends a running read-out as the operator's stop does, then the program; before the main
  // window exists it ends the program's loops.
  termination.onSignal([&reader](int) {
    if (reader.FormReadOut)
      reader.FormReadOut->stopOnSignal();
    else
      quorvel::platform::quitEveryEventLoop();
  });
  reader.lang.LoadLangDLL(QCoreApplication::applicationFilePath(), reader.state.gst_IniFile);
  reader.ConnectDatabases();
  reader.CreateForms();
  reader.FormReadOut->show();
  return termination.exitCode(app.exec());
}
