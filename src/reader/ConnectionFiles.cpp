/*
 * Runs read-out files through the processing entry one after another, then moves each result into
 * a folder chosen by its success and device number. Access to the database is checked once before
 * the loop, and a refusal returns an empty list. Each file leaves a FiledFile record, which
 * FiledFileLine turns into a log line. Event handling is pumped around the move so that a long
 * list does not block the caller's interface.
 */
#include "reader/ConnectionFiles.h"

#include "common/DbConnectPrompt.h"
#include "common/ServerLogin.h"
#include "processing-programs/ManualProcessing.h"
#include "processing/DevNumFromFile.h"
#include "processing/ProcessedFileNames.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::reader {

namespace {

// Turns a failed lookup into -1, so a file whose number cannot be read is still filed and does not
// end the loop.
qint64 deviceNumberOf(const QString &file)
{
  try {
    return processing::_GetDevnumFromTempFile_DEPRECATED(file);
  } catch (const std::exception &) {
    return -1;
  }
}

}  // namespace

QString FiledFileLine(const FiledFile &file)
{
  // An empty target means the file was not moved, so the source name is shown instead.
  const QString name = QFileInfo(file.target.isEmpty() ? file.source : file.target).fileName();
  const QString detail = file.text.isEmpty() ? QString() : QStringLiteral(": ") + file.text;
  switch (file.fate) {
  case FileFate::Processed: return QStringLiteral("Файл %1 обработан").arg(name);
  case FileFate::ProcessedWithErrors: return QStringLiteral("Файл %1 обработан с ошибками").arg(name) + detail;
  case FileFate::Rejected: break;
  }
  return QStringLiteral("Файл %1 отклонён обработкой").arg(name) + detail;
}

QList<FiledFile> ProcessingProcess(const QStringList &files, const QString &obsDir,
                                   const ConnectionFilesServices &services)
{
  QList<FiledFile> filed;
  processing::ProcessingEntry &entry = *services.entry;
  common::HeadlessDbConnectPrompt headless;
  common::DbConnectPrompt &prompt = services.prompt ? *services.prompt : headless;
  static const common::LoginState noLogin;
  const common::LoginState &login = services.login ? *services.login : noLogin;
  try {
    common::AbortIfServerAccessDenied(entry.The_PRC_DB().connection(), login, prompt);
  } catch (const common::SilentAbort &) {
    return filed;
  }
  auto events = [&services] {
    if (services.processEvents)
      services.processEvents();
  };
  auto notify = [&] {
    if (services.postDataChanged)
      services.postDataChanged();
    events();
  };
  try {
    for (const QString &input : files) {
      FiledFile f;
      f.source = input;
      QString output = input;
      processing::ProcessOptions options;
      options.checkSecurity = true;
      options.renameFiles = true;
      options.login = &login;
      options.prompt = &prompt;
      const processing::ProcessResult r = entry.processFile(input, options);
      // The processing may rename the file, so the number lookup and the move below must use this
      // path and not the input.
      output = r.outFileName;
      f.ok = r.ok;
      // Codes 0 and 7 keep what the reader stored; any other code rolled it back.
      f.fate = r.ok                                                                             ? FileFate::Processed
               : r.outcome == processing::FileOutcome::ProcessedWithErrors && (r.code == 0 || r.code == 7)
                   ? FileFate::ProcessedWithErrors
                   : FileFate::Rejected;
      if (r.code > 0)
        f.text = processing::LookUpResultCode(r.kind, r.code, input).message;
      // The result code's message comes first; the raw error text is used only when that gave
      // nothing.
      if (f.text.isEmpty())
        f.text = r.error;
      // The folder follows ok and not fate, so a file stored with errors lands beside the rejected
      // ones.
      const QString folder = processing_programs::ProcessedFilesFolder(obsDir, f.ok, deviceNumberOf(output));
      QDir().mkpath(folder);
      const QString name = QFileInfo(output).fileName();
      QString target = QDir(folder).filePath(name);
      // A processed copy of that name is kept; the new file takes a free name beside it.
      if (QFileInfo::exists(target))
        target = processing::EnsureUniqueFileName(folder, name);
      events();
      // When the move fails the file stays where it was and the target stays empty; the loop
      // carries on.
      if (QFile::rename(output, target))
        f.target = target;
      filed << f;
      events();
    }
  } catch (...) {
    // Files before the failing one may already be stored, so the data change is announced before
    // the error goes on.
    notify();
    throw;
  }
  notify();
  return filed;
}

}  // namespace quorvel::reader
