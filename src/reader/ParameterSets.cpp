/*
 * Stores named parameter sets in two database tables, GROUP_PARAM_NAME for the name, period and
 * protocol key and GROUP_PARAM for the parameters, and reads or erases sections of an ini file. A
 * set is addressed by its name, which idOf turns into the ID that links the two tables. The saving
 * methods check the name first and then write both tables in one transaction. Names and parameters
 * are trimmed on the way in and rows on the way out, so padding does not affect comparisons.
 */
#include "reader/ParameterSets.h"

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"

#include <QDir>

namespace quorvel::reader {

QString NaborParamPath(const QString &programFolder)
{
  return QDir(programFolder).filePath(QStringLiteral("NaborParam.ini"));
}

// An empty section name or a missing file gives an empty list, the same answer as a section
// without values.
QStringList NaborSectionParameters(const QString &iniFile, const QString &section)
{
  const common::IniFile ini(iniFile);
  if (section.isEmpty() || !ini.exists())
    return {};
  return ini.sectionValues(section);
}

// An empty section name or a missing file returns false before any erasing is tried.
bool EraseNaborSection(const QString &iniFile, const QString &section)
{
  common::IniFile ini(iniFile);
  if (section.isEmpty() || !ini.exists())
    return false;
  return ini.eraseSection(section);
}

namespace {

// Gives an empty list when the query delivers no result, so callers cannot tell that from a query
// with no rows.
QStringList trimmedRows(common::FirebirdDatabase &db, const QString &sql, const QVariant &param)
{
  QStringList out;
  const auto rows = common::GetQuerySingleFieldValuesAsStringList(db, sql, param);
  if (rows)
    for (const QString &r : *rows)
      out << r.trimmed();
  return out;
}

// Blank entries are dropped before they count, so they use up none of the kMaxSetParameters
// places. Entries beyond the limit are left out without a message; order and duplicates are kept.
QStringList storedParameters(const QStringList &parameters)
{
  QStringList out;
  for (const QString &p : parameters) {
    if (out.size() == kMaxSetParameters)
      break;
    if (!p.trimmed().isEmpty())
      out << p.trimmed();
  }
  return out;
}

// Opens no transaction itself. It has to run inside the caller's, so that a set is not left with
// part of its parameters.
void insertParameters(common::FirebirdDatabase &db, qint64 id, const QStringList &parameters)
{
  for (const QString &p : parameters)
    common::ExecIBQuery(db, QStringLiteral("INSERT INTO GROUP_PARAM (GROUPID,PARAMNAME) VALUES (:p1,:p2)"),
                        QVariantList{id, p});
}

}  // namespace

QStringList ParameterSetStore::namesOf(const QString &protocolKey) const
{
  return trimmedRows(m_db, QStringLiteral("SELECT name FROM Group_Param_Name where paramprotocol=:p4 order by ID"),
                     protocolKey.trimmed());
}

// Looks by name alone, without the protocol key, which is why nameUsed must keep names unique
// across all protocols. periodOf sorts by ID in the same way, so both refer to the same row.
std::optional<qint64> ParameterSetStore::idOf(const QString &name) const
{
  const QVariant id = common::GetQueryAloneFieldValue(
      m_db, QStringLiteral("SELECT ID FROM Group_Param_name where Name = :p2 order by ID"), name.trimmed(), QVariant());
  if (id.isNull() || !id.isValid())
    return std::nullopt;
  return id.toLongLong();
}

QStringList ParameterSetStore::parametersOf(const QString &name) const
{
  const auto id = idOf(name);
  if (!id)
    return {};
  // Rows in the order they were stored.
  return trimmedRows(m_db, QStringLiteral("SELECT paramname FROM Group_Param where GROUPID = :p1"),
                     *id);
}

// An unknown name and a set without a period both come back as 00:00.
QTime ParameterSetStore::periodOf(const QString &name) const
{
  const QVariant v = common::GetQueryAloneFieldValue(
      m_db, QStringLiteral("SELECT Period FROM Group_Param_name where Name = :p2 order by ID"), name.trimmed(),
      QVariant());
  return v.isNull() || !v.isValid() ? QTime(0, 0) : v.toTime();
}

bool ParameterSetStore::nameUsed(const QString &name) const
{
  return common::RecordExists(m_db, QStringLiteral("GROUP_PARAM_NAME"), QStringLiteral("Name = :p1"),
                              name.trimmed());
}

ParameterSetStore::SaveResult ParameterSetStore::saveNew(const QString &name, const QTime &period,
                                                         const QString &protocolKey, const QStringList &parameters)
{
  const QString n = name.trimmed();
  if (nameUsed(n))
    return SaveResult::NameUsed;
  const QStringList params = storedParameters(parameters);
  common::RunInTransaction(m_db, [&] {
    common::ExecIBQuery(m_db,
                        QStringLiteral("INSERT INTO GROUP_PARAM_NAME (NAME,PERIOD,PARAMPROTOCOL) VALUES (:p2,:p3,:p4)"),
                        QVariantList{n, period, protocolKey});
    // The insert supplies no ID, so the new row's ID is read back by name. That finds the right
    // row because the name was checked as unused above.
    const auto id = idOf(n);
    if (!id)
      throw common::FirebirdError(QStringLiteral("GROUP_PARAM_NAME: no row for ") + n);
    insertParameters(m_db, *id, params);
  });
  return SaveResult::Saved;
}

ParameterSetStore::SaveResult ParameterSetStore::saveExisting(const QString &oldName, const QString &newName,
                                                              const std::optional<QTime> &period,
                                                              const QStringList &parameters)
{
  const QString from = oldName.trimmed(), to = newName.trimmed();
  // The name is checked only when it changes, since an unchanged one would find the set's own row
  // and be refused.
  if (to != from && nameUsed(to))
    return SaveResult::NameUsed;
  const QStringList params = storedParameters(parameters);
  common::RunInTransaction(m_db, [&] {
    // The ID is fetched under the old name before the rename; the statements below go by ID and so
    // do not depend on which name is current.
    const auto id = idOf(from);
    if (!id)
      throw common::FirebirdError(QStringLiteral("GROUP_PARAM_NAME: no row for ") + from);
    // Without a given period the stored one stays as it is.
    if (period)
      common::ExecIBQuery(m_db, QStringLiteral("UPDATE GROUP_PARAM_NAME SET PERIOD = :p3 WHERE id = :p1"),
                          QVariantList{*period, *id});
    if (to != from)
      common::ExecIBQuery(m_db, QStringLiteral("UPDATE GROUP_PARAM_NAME SET Name = :p2 WHERE id = :p1"),
                          QVariantList{to, *id});
    // The parameters are replaced as a whole, not compared: the old rows must go before the new
    // ones are inserted, or the delete would take both.
    common::ExecIBQuery(m_db, QStringLiteral("DELETE FROM GROUP_PARAM WHERE :p1 = GroupID"), *id);
    insertParameters(m_db, *id, params);
  });
  return SaveResult::Saved;
}

void ParameterSetStore::remove(const QString &name)
{
  // Read before the delete, because afterwards the name no longer leads to an ID and the parameter
  // rows could not be found. For an unknown name nothing is deleted.
  const auto id = idOf(name);
  common::RunInTransaction(m_db, [&] {
    common::ExecIBQuery(m_db, QStringLiteral("DELETE FROM GROUP_PARAM_NAME where :p2 = Name"), name.trimmed());
    if (id)
      common::ExecIBQuery(m_db, QStringLiteral("DELETE FROM GROUP_PARAM WHERE :p1 = GroupID"), *id);
  });
}

}  // namespace quorvel::reader
