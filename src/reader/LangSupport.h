// The language resource library beside the program file, loaded once for the whole run.
#pragma once

#include <QString>

#include <memory>

class QLibrary;

namespace quorvel::reader {

// [COMMON] LANGUAGE of the IEC 1107 INI (in the program folder): "DE" when missing, empty or not made of
// letters.
QString LanguageCode(const QString &iniFile);

// Folder of the program + at most the first six characters of the program's file name before its first
// "." + the language code + ".DLL".
QString LangLibraryPath(const QString &programFile, const QString &languageCode);

// Holds the loaded library; a missing or unloadable library leaves the handle empty, silently.
class TLangSupport {
public:
  TLangSupport();
  ~TLangSupport();
  TLangSupport(const TLangSupport &) = delete;
  TLangSupport &operator=(const TLangSupport &) = delete;

  // Chooses the library for the program file and the INI's bare name (looked up in the program folder).
  void LoadLangDLL(const QString &programFile, const QString &iniName);
  void ReleaseLangDLL();
  bool loaded() const;
  QString libraryPath() const { return m_path; }

private:
  std::unique_ptr<QLibrary> ghnd_LangDLL;
  QString m_path;
};

}  // namespace quorvel::reader
