/*
 * Handles lists of archive numbers written as text with semicolons, and loads the archive names of
 * one device type into the data module's shared mtArchiveNames table. ArchiveListForType joins the
 * two: it loads the type's rows, then keeps only those wanted numbers that occur among them. "0"
 * stands for an empty list throughout.
 */
#include "topology/SelectArchives.h"

#include <QStringList>

#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "topology/DataMod.h"

namespace quorvel::topology {

namespace {

QString trimBlanksAndSemicolons(const QString &text)
{
  qsizetype b = 0, e = text.size();
  const auto junk = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char(';'); };
  while (b < e && junk(text[b]))
    ++b;
  while (e > b && junk(text[e - 1]))
    --e;
  return text.mid(b, e - b);
}

}  // namespace

// Only the ends are trimmed, so "1;2; " gives 1 and 2, but a blank after an inner semicolon stays
// in its item. An empty text gives one empty item, not an empty list.
QStringList SplitArchiveList(const QString &aText) { return trimBlanksAndSemicolons(aText).split(QLatin1Char(';')); }

bool FilterArchiveNamesByType(TDataMod &dm, const QString &aDevType)
{
  try {
    if (!dm.IBDatabase1)
      return false;
    // The query is opened before the table is closed, so an exception here leaves the earlier rows
    // in place.
    auto query = common::OpenIBQuery(
        dm.IBDatabase1, QStringLiteral("select * from archive_names where DEVICE_TYPE = :p1 order by ID"), aDevType);
    TMemTable &t = dm.mtArchiveNames;
    t.DisableControls();
    t.Close();
    t.Open();
    for (; !query->eof(); query->next()) {
      // Values are fetched by field name in the table's own field order, so the column order of
      // the select does not matter.
      QVariantList values;
      for (int f = 0; f < t.FieldCount(); ++f)
        values << query->value(t.Field(f).FieldName);
      t.AppendRecord(values);
    }
    t.First();
    t.EnableControls();
    return t.RecordCount() > 0;
  } catch (const std::exception &) {
    return false;
  }
}

void ClearArchiveNamesFilter(TDataMod &dm)
{
  dm.mtArchiveNames.Close();
  dm.mtArchiveNames.Open();
}

QString NormalizeArchiveList(const QString &aText)
{
  const QString text = trimBlanksAndSemicolons(aText);
  return text.isEmpty() ? QStringLiteral("0") : text;
}

// The result follows the order of the wanted list: with rows 1, 2 and 3, a current list "3;9;1"
// becomes "3;1", and replacing all gives "1;2;3". If nothing matches, the result is "0". The
// shared table keeps the rows of this type afterwards.
QString ArchiveListForType(TDataMod &dm, const QString &aDevType, const QString &aCurrentList, bool aReplaceAll)
{
  if (!FilterArchiveNamesByType(dm, aDevType))
    return QStringLiteral("0");
  QString all;
  const TMemTable &t = dm.mtArchiveNames;
  for (int row = 0; row < t.RecordCount(); ++row)
    all += t.Value(row, QStringLiteral("ARCHIVE_NUMBER")).toString() + QLatin1Char(';');
  const QStringList valid = SplitArchiveList(all);
  const QStringList wanted = SplitArchiveList(aReplaceAll ? all : aCurrentList);
  QString result;
  for (const QString &w : wanted)
    if (valid.contains(w, Qt::CaseInsensitive))
      result += w + QLatin1Char(';');
  return NormalizeArchiveList(result);
}

}  // namespace quorvel::topology
