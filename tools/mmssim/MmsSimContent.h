#pragma once

// What a simulated QSonic meter or FC1 flow computer holds: its kind, serial number, identity, journal
// handles and descriptions, named variables and journal entries. Built in code by tests or loaded from a
// small key=value content file (see parse).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace quorvel::sim {

// One named variable: its MMS type ('S' string, 'U' unsigned, 'F' floating point) and value.
struct MmsSimVariable {
  char type = 'S';
  QVariant value;
};

// One journal entry: number, time stamp and values (name, type, value) in order.
struct MmsSimEntry {
  qint32 number = 0;
  QDateTime time;  // device wall-clock time (kept as UTC, no zone shifts)
  QList<QPair<QByteArray, MmsSimVariable>> values;
};

struct MmsSimJournal {
  QByteArray name;         // full journal name as listed (prefix with "GR" + handle)
  QByteArray description;  // text of the "Arch(:" answer after the name
  QList<MmsSimEntry> entries;
};

struct MmsSimContent {
  bool isFc1 = false;
  QByteArray serialNumber = "12345678";
  QByteArray vendor = "QSM";
  QByteArray model = "QSonic-Plus";
  QByteArray revision = "3.2.1";
  QMap<QByteArray, MmsSimVariable> variables;  // "domain/item" -> variable
  QList<MmsSimJournal> journals;               // in the order the device lists them
  int entriesPerReply = 6;                     // a ReadJournal answer holds at most this many entries

  // A QSonic meter with the named variables, the six fiscal and log journals and `hourlyCount` hourly
  // entries from number `first`, one an hour from `start`.
  static MmsSimContent qsonic(int hourlyCount = 40, qint32 first = 0,
                              const QDateTime &start = QDateTime(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC));
  // An FC1 flow computer with its variables and the names and descriptions of its journals.
  static MmsSimContent fc1(const QByteArray &serial = "7654321");

  MmsSimJournal *journal(const QByteArray &name);
  const MmsSimJournal *journal(const QByteArray &name) const
  {
    return const_cast<MmsSimContent *>(this)->journal(name);
  }
  MmsSimJournal *journalByPrefix(const QByteArray &prefix);
  // Replaces the hourly journal's entries: count entries from number first, one an hour from start.
  void setHourly(int count, qint32 first, const QDateTime &start);

  // Content file lines "key = value" ('#' comments): kind = QSonic|FC1, serial, vendor, model, revision,
  // entries.per.reply, hourly.count, hourly.first, hourly.start (dd.MM.yyyy HH:mm:ss),
  // var.<domain>/<item> = S:text | U:number | F:number.
  bool parse(const QString &text, QString *error = nullptr);
  bool loadFile(const QString &path, QString *error = nullptr);
};

}  // namespace quorvel::sim
