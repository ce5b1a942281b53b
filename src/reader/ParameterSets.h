// Named parameter sets: the sections of NaborParam.ini and the sets stored in the database with their
// daily reading time (virtual archives), and the interfaces between the read-out pages and the set pages.
#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::reader {

// The most parameters a set holds.
inline constexpr int kMaxSetParameters = 118;

// NaborParam.ini in the program folder (given with or without its closing separator).
QString NaborParamPath(const QString &programFolder);
// The parameters of a section: every line's text after its first "=", in file order; empty for a missing
// file or section.
QStringList NaborSectionParameters(const QString &iniFile, const QString &section);
// Erases the section with all its keys; false when there was none.
bool EraseNaborSection(const QString &iniFile, const QString &section);

// The sets of GROUP_PARAM_NAME and GROUP_PARAM. Names are compared and returned trimmed.
class ParameterSetStore {
public:
  explicit ParameterSetStore(common::FirebirdDatabase &db) : m_db(db) {}

  // The names stored under the protocol key, in stored order.
  QStringList namesOf(const QString &protocolKey) const;
  std::optional<qint64> idOf(const QString &name) const;
  // The parameters of the named set in stored order; empty when there is no such set.
  QStringList parametersOf(const QString &name) const;
  // The daily reading time; 00:00:00 when the set is missing or has none.
  QTime periodOf(const QString &name) const;
  // A set of that name exists for some protocol.
  bool nameUsed(const QString &name) const;

  enum class SaveResult { Saved, NameUsed };
  // A new set; at most kMaxSetParameters of the non-empty parameters (trimmed, in order).
  SaveResult saveNew(const QString &name, const QTime &period, const QString &protocolKey,
                     const QStringList &parameters);
  // Replaces the parameters of the set `oldName`, renames it to `newName` when they differ and stores the
  // time when one is given; all or nothing. A rename to a name used by another set is refused.
  SaveResult saveExisting(const QString &oldName, const QString &newName, const std::optional<QTime> &period,
                          const QStringList &parameters);
  // Removes the set's name row and its parameters in one transaction; a missing name removes nothing.
  void remove(const QString &name);

private:
  common::FirebirdDatabase &m_db;
};

// A read-out page with a list of NaborParam.ini sets and a list of virtual archives, refreshed by the
// parameter-set page.
class SetListPage {
public:
  virtual ~SetListPage() = default;
  // "Lis200", "MMS" or "Modbus".
  virtual QString setListProtocol() const = 0;
  virtual void fillSetList(const QStringList &sets) = 0;
  virtual void fillVirtualArchiveList(const QStringList &virtualArchives) = 0;
};

// The parameter-set page as the read-out pages reach it.
class ParameterSetPageAccess {
public:
  virtual ~ParameterSetPageAccess() = default;
  // Lists the NaborParam.ini sets of the current protocol and the virtual archives stored under
  // `virtualArchiveKey`, puts `deviceCaption` on the page's device button when given and slides the page in.
  virtual void ShowParameterSetPage(const QString &virtualArchiveKey,
                                    const std::optional<QString> &deviceCaption) = 0;
  // The parameters of the set a read-out page chose, in the page's parameter list (empty: cleared).
  virtual void ShowChosenSetParameters(const QStringList &parameters) = 0;
  // A read-out page whose lists are refreshed when the set editor closes.
  virtual void RegisterSetListPage(SetListPage *page) = 0;
  virtual void UnregisterSetListPage(SetListPage *page) = 0;
};

}  // namespace quorvel::reader
