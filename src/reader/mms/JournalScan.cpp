#include "reader/mms/JournalScan.h"

#include "reader/mms/MmsDecode.h"

#include <cstring>

namespace quorvel::reader {

namespace {

constexpr qint64 kMsPerDay = 86400000;

class Reply {
public:
  explicit Reply(QByteArrayView bytes) : m_bytes(bytes) {}
  int size() const { return int(m_bytes.size()); }
  int at(qint64 i) const { return i < 0 || i >= m_bytes.size() ? 0 : quint8(m_bytes[i]); }
  bool anyOf(qint64 from, qint64 to, int value) const
  {
    for (qint64 i = from; i <= to; ++i)
      if (at(i) == value)
        return true;
    return false;
  }
  quint64 bigEndian(qint64 from, int count) const
  {
    quint64 v = 0;
    for (int i = 0; i < count; ++i)
      v = (v << 8) | quint64(at(from + i));
    return v;
  }
  QByteArrayView slice(qint64 from, qint64 count) const
  {
    from = qBound<qint64>(0, from, m_bytes.size());
    return m_bytes.sliced(from, qBound<qint64>(0, count, m_bytes.size() - from));
  }

private:
  QByteArrayView m_bytes;
};

std::optional<double> floatValue(const Reply &r, qint64 j, int length)
{
  // Exponent width, then the number bytes most significant first.
  if (length == 9 && r.at(j + 2) == 11) {
    const quint64 bits = r.bigEndian(j + 3, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  if (length == 5 && r.at(j + 2) == 8) {
    const quint32 bits = quint32(r.bigEndian(j + 3, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return double(f);
  }
  return std::nullopt;
}

bool fc1FloatTag(const Reply &r, qint64 j)
{
  const int length = r.at(j + 1);
  return r.at(j) == 0x87 && length >= 1 && length <= 9 && !r.anyOf(j - 5, j - 1, 0x87) && r.at(j - 6) == 0x48 &&
         r.at(j - 7) == 0x43;
}

bool fc1UnsignedTag(const Reply &r, qint64 j)
{
  const int length = r.at(j + 1);
  return r.at(j) == 0x86 && length >= 1 && length <= 9 && !r.anyOf(j - 5, j - 1, 0x86) &&
         r.at(j - 5) == r.at(j + length + 8) && r.at(j - 4) == r.at(j + length + 9);
}

// The value at j, if the kind's test holds there; `end` is the index after it.
std::optional<JournalValue> valueAt(const Reply &r, qint64 j, JournalValues kind, qint64 &end)
{
  const int tag = r.at(j);
  const int length = r.at(j + 1);
  JournalValue v;
  switch (kind) {
  case JournalValues::Counters:
    if (j <= 30 || tag != 0x86 || length < 1 || length >= 10 || r.anyOf(j - 5, j - 1, 0x86))
      return std::nullopt;
    break;
  case JournalValues::PathFloats:
    if (j <= 40 || tag != 0x87 || length < 1 || r.anyOf(j - 5, j - 1, 0x87))
      return std::nullopt;
    v.isFloat = true;
    break;
  case JournalValues::Fc1:
  case JournalValues::Fc1Floats:
    if (j <= 30)
      return std::nullopt;
    if (fc1FloatTag(r, j))
      v.isFloat = true;
    else if (kind != JournalValues::Fc1 || !fc1UnsignedTag(r, j))
      return std::nullopt;
    break;
  case JournalValues::Texts: {
    if (j <= 30 || tag != 0x90 || length == 0xA1 || length == 0xD0 || length == 0xD1)
      return std::nullopt;
    qint64 textLength = length;
    qint64 first = j + 2;
    if (length == 0x82) {
      textLength = r.at(j + 2) * 256 + r.at(j + 3);
      first = j + 4;
    } else if (length == 0x81) {
      textLength = r.at(j + 2);
      first = j + 3;
    }
    const QByteArrayView bytes = r.slice(first, textLength);
    v.text = QString::fromUtf8(bytes.data(), bytes.size());
    end = first + bytes.size();
    return v;
  }
  }
  end = j + 2 + length;
  if (end > r.size())
    return v;  // cut off by the reply's end: no value
  if (v.isFloat)
    v.number = floatValue(r, j, length);
  else
    v.raw = bigEndianValue(r.slice(j + 2, length));
  return v;
}

}  // namespace

QList<JournalEntry> scanJournalReply(QByteArrayView bytes, const JournalScanRules &rules)
{
  const Reply r(bytes);
  QList<JournalEntry> entries;
  qint64 covered = 0;  // positions before this belong to an identifier, time stamp or value already read
  bool stop = false;
  for (qint64 j = 0; j < r.size() && !stop; ++j) {
    if (j < covered)
      continue;
    bool matched = false;
    // The entry's SEQUENCE has a long-form length: 30 81 n, 30 82 n n or 30 83 n n n before the identifier.
    auto sequenceAt = [&](int back) { return r.at(j - back) == 0x30 && r.at(j - back + 1) == 0x80 + back - 2; };
    if (r.at(j) == 0x80 && r.at(j + 1) == 0x06 &&
        (sequenceAt(3) || sequenceAt(4) || (rules.numberTagFiveBack && sequenceAt(5)))) {
      JournalEntry e;
      e.number = qint32(quint32(r.at(j + 2)) | quint32(r.at(j + 3)) << 8 | quint32(r.at(j + 4)) << 16 |
                        quint32(r.at(j + 5)) << 24);
      entries.append(e);
      matched = true;
    }
    const bool timeTag = r.at(j) == 0x80 || (rules.timeTagA0 && r.at(j) == 0xA0);
    const bool timeMark = rules.timeTagA0 ? (r.at(j - 4) == 0x21 || r.at(j - 5) == 0x21)
                                          : r.anyOf(j - 5, j - 3, 0x21);
    if (timeTag && r.at(j + 1) == 0x06 && timeMark && !entries.isEmpty() && !entries.last().time &&
        !entries.last().badTime) {
      JournalEntry &e = entries.last();
      const qint64 ms = qint64(r.bigEndian(j + 2, 4));
      const qint32 days = qint32(r.bigEndian(j + 6, 2));
      if (ms >= kMsPerDay) {
        e.badTime = true;
        e.time.reset();
        if (j < 48 && r.at(j - 4) == 0x21)
          stop = true;
      } else {
        e.time = daysToDate(days).addSecs(ms / 1000);
      }
      matched = true;
    }
    if (matched) {
      covered = j + 8;
      continue;
    }
    qint64 end = j + 1;
    if (std::optional<JournalValue> v = valueAt(r, j, rules.values, end)) {
      covered = end;
      if (entries.isEmpty())
        continue;
      JournalEntry &e = entries.last();
      if (rules.values == JournalValues::Texts && !e.text)
        e.text = v->text;
      e.values.append(*v);
    }
  }
  return entries;
}

QString journalText(QString text, bool fc1)
{
  if (text.startsWith(QStringLiteral("ru")))
    text.remove(0, fc1 ? 4 : 2);
  return text;
}

}  // namespace quorvel::reader
