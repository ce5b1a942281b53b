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

#include <optional>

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
  std::optional<quint32> timeOfDayMs;  // sent instead of the time's milliseconds (a faulty 25:00)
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
  // Fills a journal kind ("daily", "errors", "interval", "monthly", "gq", "events", "sysparam",
  // "metrology"; FC1 stream journals both streams) with count entries from number 0 on.
  void fillJournal(const QString &kind, int count, const QDateTime &start);
  // Replaces the entries of the journal whose name starts with prefix (false when there is none).
  bool setEntries(const QByteArray &prefix, QList<MmsSimEntry> entries);

  // Journal entries as the devices keep them, numbered from first, `stepSecs` apart from start:
  // counters: 8 unsigned values (forward, reverse and disturbed volumes in 1e-6 m3 with their error
  // counters), the volumes rising by `rise` per entry;
  static QList<MmsSimEntry> counterEntries(int count, qint32 first, const QDateTime &start, qint64 stepSecs,
                                           qint64 rise = 1250000);
  // error journal: 25 floats (diagnostics, link quality, VOG and VOS of six paths, operating mode);
  static QList<MmsSimEntry> errorEntries(int count, qint32 first, const QDateTime &start);
  // text logs: one UTF-8 string each, behind the language mark ("ru" on a QSonic, "ru: " on an FC1);
  static QList<MmsSimEntry> textEntries(const QStringList &texts, qint32 first, const QDateTime &start,
                                        bool fc1);
  // FC1 journals: one value per letter of `layout` ('F' float, 'U' unsigned in 1e-6 units), named so that
  // the variable tags carry "CH" four and five places before each value.
  static QList<MmsSimEntry> fc1Entries(const QByteArray &layout, int count, qint32 first,
                                       const QDateTime &start, qint64 stepSecs, int stream = 1);

  // Content file lines "key = value" ('#' comments): kind = QSonic|FC1, serial, vendor, model, revision,
  // entries.per.reply, hourly.count, hourly.first, hourly.start (dd.MM.yyyy HH:mm:ss; also the start of
  // the other journals), daily.count, errors.count, interval.count, monthly.count, gq.count, events.count,
  // sysparam.count, metrology.count,
  // var.<domain>/<item> = S:text | U:number | F:number.
  bool parse(const QString &text, QString *error = nullptr);
  bool loadFile(const QString &path, QString *error = nullptr);
};

}  // namespace quorvel::sim
