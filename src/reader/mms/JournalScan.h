// The walk over one ReadJournal reply by its BER structure (ISO 9506-2 ReadJournal-Response): each journal
// entry with its identifier, its occurrence time and the data values of its variable list, each element
// taken by its tag and length inside the entry it belongs to. Bytes of one entry are never read as another's.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel::reader {

// Which data values of an entry a journal takes, in their order.
enum class JournalValues {
  Counters,    // unsigned (QSonic counters)
  PathFloats,  // floating point (QSonic errors)
  Texts,       // MMS string or visible-string, or the entry's annotation (event and change logs)
  Fc1,         // floating point and unsigned (FC1 journals)
  Fc1Floats,   // floating point (gas quality)
};

// One value as the reply carried it.
struct JournalValue {
  bool isFloat = false;
  std::optional<qint64> raw;     // unsigned: the big-endian number (none when wider than 63 bits)
  std::optional<double> number;  // float: the IEEE 754 value (none for a form other than 64 or 32 bits)
  QString text;                  // string
};

// One journal entry of a reply.
struct JournalEntry {
  std::optional<qint32> number;   // the first four octets of the identifier, least significant first
  std::optional<QDateTime> time;  // device wall-clock time (kept as UTC)
  QString problem;                // why the entry cannot be stored (also: no value or text the journal takes)
  QList<JournalValue> values;
  std::optional<QString> text;    // the first string value of the entry, or its annotation
};

// What one reply may expand to: the entries a walk takes from it.
constexpr int kMaxReplyEntries = 1000;

struct JournalReply {
  QList<JournalEntry> entries;  // in reply order, at most kMaxReplyEntries
  bool cut = false;             // the reply held more entries than were taken
  bool moreFollows = false;
  QString broken;               // why the reply is no ReadJournal response; empty when it is one
};

JournalReply walkJournalReply(QByteArrayView reply, JournalValues values);

// The text of a log entry: what follows the first language mark "ru" (opening the text, or a word when no
// Latin letter follows it; a colon and blanks after it are dropped); without a mark the first character
// (QSonic) or the first three (FC1) are dropped.
QString journalText(const QString &text, bool fc1);

}  // namespace quorvel::reader
