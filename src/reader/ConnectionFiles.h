// The read-out files of a connection processed into the database and filed below the folder of processed
// files: OBSDir + "Happily" (stored without error) or "Awfully", then "№ " + the device number.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::common {
class DbConnectPrompt;
struct LoginState;
}  // namespace quorvel::common
namespace quorvel::processing {
class ProcessingEntry;
}

namespace quorvel::reader {

struct ConnectionFilesServices {
  processing::ProcessingEntry *entry = nullptr;
  const common::LoginState *login = nullptr;
  common::DbConnectPrompt *prompt = nullptr;  // tells a refused access; headless when null
  std::function<void()> postDataChanged;      // message 1125 to the analysis program
  std::function<void()> processEvents;
};

// What the processing made of a file.
enum class FileFate {
  Processed,            // stored without error
  ProcessedWithErrors,  // stored, with errors found in it
  Rejected,             // nothing of it stored
};

// One processed file and where it went.
struct FiledFile {
  QString source;
  QString target;
  bool ok = false;
  FileFate fate = FileFate::Rejected;
  QString text;  // the processing's message on the file (empty when it gave none)
};

// The log line of a filed file: "Файл <name> обработан", "... обработан с ошибками: <text>",
// "... отклонён обработкой: <text>".
QString FiledFileLine(const FiledFile &file);

// ProcessingProcess: every file in list order. On a server database only the administrator processes
// (a refusal is told, nothing is processed and nothing posted). A target name that is taken gives the
// file a free name there. The notice is posted also when the processing raised, before the error goes
// on to the caller.
QList<FiledFile> ProcessingProcess(const QStringList &files, const QString &obsDir,
                                   const ConnectionFilesServices &services);

}  // namespace quorvel::reader
