/*
 * Works out the language library's path from the program's file name and the INI's language code,
 * loads it and holds it until release or destruction, with the handle itself showing whether
 * loading worked.
 */
#include "reader/LangSupport.h"

#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>

#include "common/IniFile.h"
#include "platform/AppFolder.h"

namespace quorvel::reader {

QString LanguageCode(const QString &iniFile)
{
  static const QRegularExpression letters(QStringLiteral("^\\p{L}+$"));
  const QString code =
      common::ReadIni(iniFile, QStringLiteral("COMMON"), QStringLiteral("LANGUAGE"), QStringLiteral("DE")).trimmed();
  return letters.match(code).hasMatch() ? code : QStringLiteral("DE");
}

QString LangLibraryPath(const QString &programFile, const QString &languageCode)
{
  const QFileInfo info(programFile);
  QString name = info.fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0)
    name = name.left(dot);
  QString folder = info.absolutePath();
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  // For C:/App/Reader200.exe and DE this gives C:/App/ReaderDE.DLL.
  return folder + name.left(6) + languageCode + QStringLiteral(".DLL");
}

TLangSupport::TLangSupport() = default;

TLangSupport::~TLangSupport() { ReleaseLangDLL(); }

void TLangSupport::LoadLangDLL(const QString &programFile, const QString &iniName)
{
  ReleaseLangDLL();
  m_path = LangLibraryPath(programFile, LanguageCode(platform::appFolder() + QFileInfo(iniName).fileName()));
  if (!QFileInfo::exists(m_path))
    return;
  auto library = std::make_unique<QLibrary>(m_path);
  // A library that fails to load is dropped here, so loaded() stays false although m_path keeps
  // the path tried.
  if (library->load())
    ghnd_LangDLL = std::move(library);
}

void TLangSupport::ReleaseLangDLL()
{
  // Destroying a QLibrary does not unload it, so this has to be called first.
  if (ghnd_LangDLL)
    ghnd_LangDLL->unload();
  ghnd_LangDLL.reset();
}

bool TLangSupport::loaded() const { return ghnd_LangDLL != nullptr; }

}  // namespace quorvel::reader
