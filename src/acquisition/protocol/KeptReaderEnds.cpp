/*
 * Keeps each reader's end in an ini section named after the reader, with the code under Code and
 * the body spread over Line1, Line2 and so on. KeepReaderEnd writes that form and endIn rebuilds
 * the end from it, both for TakeKeptReaderEnd, which removes the section, and for KeptReaderEnds,
 * which only reads. Standard exceptions stop here and become false, no end, or the list gathered
 * so far.
 */
#include "acquisition/protocol/KeptReaderEnds.h"

#include "common/IniFile.h"

#include <QDir>

namespace quorvel::acquisition {

namespace {

const QString kCode = QStringLiteral("Code");
const QString kLine = QStringLiteral("Line%1");

std::optional<KeptReaderEnd> endIn(const common::IniDocument &doc, const QString &readerName)
{
  bool ok = false;
  const int code = doc.value(readerName, kCode).toInt(&ok);
  if (!ok)
    return std::nullopt;
  QStringList lines;
  // Reading stops at the first missing number. Blank body lines have a key of their own, so they
  // do not end the loop.
  for (int i = 1; doc.hasKey(readerName, kLine.arg(i)); ++i)
    lines.append(doc.value(readerName, kLine.arg(i)));
  return KeptReaderEnd{code, lines.join(QStringLiteral("\r\n"))};
}

}  // namespace

QString KeptReaderEndsFile(const QString &programFolder)
{
  return QDir(programFolder).filePath(QStringLiteral("QuorvelReaderEnds.ini"));
}

bool KeepReaderEnd(const QString &file, const QString &readerName, const KeptReaderEnd &end)
{
  try {
    common::IniFile(file).update([&](common::IniDocument &doc) {
      // Without this, a two-line body stored over a three-line one would keep the old Line3, and
      // endIn would append it.
      doc.removeSection(readerName);
      doc.setValue(readerName, kCode, QString::number(end.code));
      // One key per line of the body: a value holds no line break.
      const QStringList lines = end.body.split(QStringLiteral("\r\n"));
      for (qsizetype i = 0; i < lines.size(); ++i)
        doc.setValue(readerName, kLine.arg(i + 1), lines[i]);
    });
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

std::optional<KeptReaderEnd> TakeKeptReaderEnd(const QString &file, const QString &readerName)
{
  std::optional<KeptReaderEnd> out;
  try {
    common::IniFile ini(file);
    if (!ini.exists() || !ini.sectionExists(readerName))
      return std::nullopt;
    // Reading and removing share one update. A section whose Code is no number is removed too, and
    // gives no end.
    ini.update([&](common::IniDocument &doc) {
      out = endIn(doc, readerName);
      doc.removeSection(readerName);
    });
  } catch (const std::exception &) {
    return std::nullopt;
  }
  return out;
}

QList<std::pair<QString, KeptReaderEnd>> KeptReaderEnds(const QString &file)
{
  QList<std::pair<QString, KeptReaderEnd>> out;
  try {
    common::IniFile ini(file);
    if (!ini.exists())
      return out;
    const common::IniDocument doc = ini.load();
    for (const QString &name : doc.sectionNames())
      if (std::optional<KeptReaderEnd> end = endIn(doc, name))
        out.append({name, *end});
  } catch (const std::exception &) {
  }
  return out;
}

}  // namespace quorvel::acquisition
