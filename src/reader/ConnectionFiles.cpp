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

qint64 deviceNumberOf(const QString &file)
{
  try {
    return processing::_GetDevnumFromTempFile_DEPRECATED(file);
  } catch (const std::exception &) {
    return -1;
  }
}

}  // namespace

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
      options.login = &login;
      options.prompt = &prompt;
      f.ok = processing::_ProcessFile(entry, input, output, true, true, options);
      const QString folder = processing_programs::ProcessedFilesFolder(obsDir, f.ok, deviceNumberOf(output));
      QDir().mkpath(folder);
      const QString name = QFileInfo(output).fileName();
      QString target = QDir(folder).filePath(name);
      // A processed copy of that name is kept; the new file takes a free name beside it.
      if (QFileInfo::exists(target))
        target = processing::EnsureUniqueFileName(folder, name);
      events();
      if (QFile::rename(output, target))
        f.target = target;
      filed << f;
      events();
    }
  } catch (...) {
    notify();
    throw;
  }
  notify();
  return filed;
}

}  // namespace quorvel::reader
