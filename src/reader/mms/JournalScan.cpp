/*
 * Turns the bytes of one ReadJournal reply into entries with number, time and values, and strips
 * the language mark from log texts. walkJournalReply checks the service and the entry list, then
 * hands the entries one by one to walkEntry, which descends through nested BER elements and lets
 * dataValue filter by the value types the journal takes. Trouble is reported on two levels: a bad
 * entry carries its own problem text and the walk goes on, while a bad reply sets broken. Nothing
 * is kept between calls.
 */
#include "reader/mms/JournalScan.h"

#include "reader/mms/MmsBer.h"
#include "reader/mms/MmsDecode.h"

#include <cstring>

namespace quorvel::reader {

namespace {

constexpr qint64 kMsPerDay = 86400000;
// No journal keeps more values of an entry than this; further ones are not kept.
constexpr int kMaxEntryValues = 64;

// Lists the direct children of an element, stopping at the first one that cannot be read. whole
// tells whether they filled the parent exactly; an empty parent gives an empty list and true.
QList<BerElement> children(QByteArrayView r, const BerElement &parent, bool *whole = nullptr)
{
  QList<BerElement> out;
  qsizetype pos = parent.pos;
  while (pos < parent.end()) {
    const auto e = berElement(r, pos, parent.end());
    if (!e)
      break;
    out.append(*e);
    pos = e->end();
  }
  if (whole)
    *whole = pos == parent.end();
  return out;
}

// Takes the first child with the tag; one that lies behind an unreadable element is not found.
std::optional<BerElement> child(QByteArrayView r, const BerElement &parent, int tag)
{
  for (const BerElement &e : children(r, parent))
    if (e.tag == tag)
      return e;
  return std::nullopt;
}

std::optional<double> floatContent(QByteArrayView c)
{
  // Exponent width, then the number octets most significant first.
  quint64 bits = 0;
  // Starts at 1 to skip the exponent width. Longer content merely shifts bits out here and is
  // turned down by the size checks below.
  for (qsizetype i = 1; i < c.size(); ++i)
    bits = (bits << 8) | quint8(c[i]);
  if (c.size() == 9 && quint8(c[0]) == 11) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // The four number octets sit in the low half of bits, hence the narrowing before the copy: 08 3F
  // 80 00 00 gives 0x3F800000, which is 1.0.
  if (c.size() == 5 && quint8(c[0]) == 8) {
    const quint32 b32 = quint32(bits);
    float f;
    std::memcpy(&f, &b32, sizeof f);
    return double(f);
  }
  return std::nullopt;
}

// A data value the journal takes; none for another type.
std::optional<JournalValue> dataValue(QByteArrayView r, const BerElement &data, JournalValues kind)
{
  const QByteArrayView c = r.sliced(data.pos, data.len);
  JournalValue v;
  switch (data.tag) {
  case 0x86:  // unsigned
    if (kind != JournalValues::Counters && kind != JournalValues::Fc1)
      return std::nullopt;
    // A number too wide for raw still yields a value, with raw empty, so the values after it keep
    // their positions in the entry.
    v.raw = bigEndianValue(c);
    return v;
  case 0x87:  // floating point
    if (kind == JournalValues::Counters || kind == JournalValues::Texts)
      return std::nullopt;
    v.isFloat = true;
    // As with raw, an unsupported float form keeps its place with number empty; a type the journal
    // does not take leaves no place at all.
    v.number = floatContent(c);
    return v;
  case 0x8A:  // visible-string
  case 0x90:  // MMS string
    if (kind != JournalValues::Texts)
      return std::nullopt;
    v.text = QString::fromUtf8(c.data(), c.size());
    return v;
  default: return std::nullopt;
  }
}

// Fills the entry step by step and returns at the first problem, so the number, and later the
// time, are already set when a later part turns out bad.
JournalEntry walkEntry(QByteArrayView r, const BerElement &entry, JournalValues kind)
{
  JournalEntry e;
  if (entry.tag != 0x30) {
    e.problem = QStringLiteral("не запись журнала (тег %1)").arg(entry.tag, 2, 16, QLatin1Char('0'));
    return e;
  }
  bool whole = false;
  const QList<BerElement> parts = children(r, entry, &whole);
  // At least four identifier octets are needed because the number is read from the first four;
  // further ones are ignored.
  if (parts.isEmpty() || parts[0].tag != 0x80 || parts[0].len < 4) {
    e.problem = QStringLiteral("нет идентификатора записи");
    return e;
  }
  e.number = entryNumber(r.sliced(parts[0].pos, 4));
  std::optional<BerElement> content;
  for (const BerElement &p : parts)
    if (p.tag == 0xA2)
      content = p;
  if (!whole || !content) {
    e.problem = QStringLiteral("запись без содержимого");
    return e;
  }
  // Reuses whole for the content level. Its result is looked at after the time is read, so an
  // entry with damaged content still gets its time.
  const QList<BerElement> items = children(r, *content, &whole);
  // occurrenceTime: a TimeOfDay of 6 octets, milliseconds since midnight and days since 01.01.1984.
  if (items.isEmpty() || (items[0].tag != 0x80 && items[0].tag != 0xA0)) {
    e.problem = QStringLiteral("нет времени записи");
    return e;
  }
  const BerElement &stamp = items[0];
  // The four-octet form of TimeOfDay carries no day count, so such an entry cannot be dated.
  if (stamp.len != 6) {
    e.problem = QStringLiteral("время записи без даты");
    return e;
  }
  quint64 ms = 0;
  for (int i = 0; i < 4; ++i)
    ms = (ms << 8) | quint8(r[stamp.pos + i]);
  const int days = (quint8(r[stamp.pos + 4]) << 8) | quint8(r[stamp.pos + 5]);
  // Four octets can hold far more than a day; 86400000 itself is already refused, since it would
  // belong to the next day.
  if (qint64(ms) >= kMsPerDay) {
    e.problem = QStringLiteral("неверное время записи (%1 мс от начала суток)").arg(ms);
    return e;
  }
  // The division drops the milliseconds: 45296789 ms becomes 45296 s, which is 12:34:56.
  e.time = daysToDate(days).addSecs(qint64(ms) / 1000);
  if (!whole) {
    e.problem = QStringLiteral("содержимое записи не разобрано");
    return e;
  }
  // entryForm: data [2] { event [0] OPTIONAL, listOfVariables [1] { { variableTag, valueSpecification } } },
  // or annotation [3], a text of its own.
  for (const BerElement &item : items) {
    if (item.tag == 0x83 && kind == JournalValues::Texts && !e.text) {
      e.text = QString::fromUtf8(r.data() + item.pos, item.len);
      continue;
    }
    if (item.tag != 0xA2)
      continue;
    const auto variables = child(r, item, 0xA1);
    if (!variables)
      continue;
    for (const BerElement &variable : children(r, *variables)) {
      // A variable is a sequence whose A1 child wraps the data, and the first element inside that
      // wrapper is the value. A variable built otherwise is skipped without marking the entry as
      // bad.
      const auto value = variable.tag == 0x30 ? child(r, variable, 0xA1) : std::nullopt;
      const auto data = value ? berElement(r, value->pos, value->end()) : std::nullopt;
      if (!data)
        continue;
      if (auto v = dataValue(r, *data, kind)) {
        // The first string becomes the entry's text; later strings are still found in values.
        if (kind == JournalValues::Texts && !e.text)
          e.text = v->text;
        if (e.values.size() < kMaxEntryValues)
          e.values.append(*v);
      }
    }
  }
  // The test is for presence, not length: an empty string counts as text. An entry with just an
  // annotation passes although its values are empty.
  if (kind == JournalValues::Texts ? !e.text : e.values.isEmpty())
    e.problem = kind == JournalValues::Texts ? QStringLiteral("в ней нет текста") : QStringLiteral("в ней нет значений");
  return e;
}

}  // namespace

JournalReply walkJournalReply(QByteArrayView r, JournalValues kind)
{
  JournalReply out;
  const auto service = confirmedResponseService(r);
  if (!service || service->tag != 0xBF41) {
    out.broken = QStringLiteral("ответ не является ответом ReadJournal");
    return out;
  }
  const auto list = berElement(r, service->pos, service->end());
  if (!list || list->tag != 0xA0) {
    out.broken = QStringLiteral("в ответе нет списка записей");
    return out;
  }
  if (const auto more = berElement(r, list->end(), service->end()); more && more->tag == 0x81 && more->len == 1)
    out.moreFollows = quint8(r[more->pos]) != 0;
  // Entries one at a time, at most kMaxReplyEntries of them: the rest is asked again from the last taken on.
  qsizetype pos = list->pos;
  while (pos < list->end()) {
    // Tested before the next entry is read, so a reply with exactly 1000 entries is not marked as
    // cut. A cut reply returns without checking the end of the list.
    if (out.entries.size() >= kMaxReplyEntries) {
      out.cut = true;
      return out;
    }
    const auto entry = berElement(r, pos, list->end());
    if (!entry)
      break;
    // Entries with a problem are appended too, which keeps reply order and lets the caller see
    // them.
    out.entries.append(walkEntry(r, *entry, kind));
    pos = entry->end();
  }
  // The entries read before the break stay in the result, so a caller has to look at broken as
  // well as at the list.
  if (pos != list->end())
    out.broken = QStringLiteral("список записей обрывается");
  return out;
}

QString journalText(const QString &text, bool fc1)
{
  // The mark opens the text, or a word without a Latin letter after it ("ru Включение", not "running").
  auto letter = [&](qsizetype i) { return i >= 0 && i < text.size() && text.at(i).isLetter(); };
  auto latin = [&](qsizetype i) { return letter(i) && text.at(i).unicode() < 0x80; };
  for (qsizetype at = text.indexOf(QLatin1String("ru")); at >= 0; at = text.indexOf(QLatin1String("ru"), at + 1)) {
    // Inside the text the mark needs a non-letter before it and no Latin letter after it. In "1:
    // ru:Ввод" it is found at 3, the colon is skipped and "Ввод" is left.
    if (at > 0 && (letter(at - 1) || latin(at + 2)))
      continue;
    qsizetype from = at + 2;
    if (from < text.size() && text.at(from) == u':')
      ++from;
    while (from < text.size() && text.at(from).isSpace())
      ++from;
    return text.mid(from);
  }
  // A text shorter than the dropped part gives an empty string, as mid does past the end.
  return text.mid(fc1 ? 3 : 1);
}

}  // namespace quorvel::reader
