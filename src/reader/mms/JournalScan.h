// The walk over one ReadJournal reply: entry identifiers, time stamps and the values of the journal kind
// are found by their byte patterns (the reply is not parsed as a structure), and the pieces are joined
// into entries. Every look-up is bounded by the reply: bytes before or after it read as 0.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel::reader {

// How the values of a journal are recognised.
enum class JournalValues {
  Counters,    // 0x86 unsigned, length below 10, no 0x86 in the five bytes before (QSonic counters)
  PathFloats,  // 0x87 floating point after byte 40, no 0x87 in the five bytes before (QSonic errors)
  Texts,       // 0x90 string (event and change logs)
  Fc1,         // 0x87 after the tag letters "CH", or 0x86 whose tag bytes recur after it (FC1 journals)
  Fc1Floats,   // the FC1 floating-point test alone (gas quality)
};

struct JournalScanRules {
  JournalValues values = JournalValues::Counters;
  bool numberTagFiveBack = false;  // the entry's 0x30 also five bytes before the identifier
  bool timeTagA0 = false;          // time stamp also as A0 06, its 0x21 four or five bytes before only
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
  qint32 number = 0;
  std::optional<QDateTime> time;  // device wall-clock time (kept as UTC); none when the stamp was bad
  bool badTime = false;           // the stamp held no valid time of day: the entry is dropped
  QList<JournalValue> values;
  std::optional<QString> text;    // the first string value of the entry
};

// The entries of one reply in reply order; values before the first identifier are dropped.
QList<JournalEntry> scanJournalReply(QByteArrayView reply, const JournalScanRules &rules);

// Decodes a log text: UTF-8, the language mark "ru" (QSonic) or "ru" with the two characters after it
// (FC1) taken off where it opens the text.
QString journalText(QString text, bool fc1);

}  // namespace quorvel::reader
