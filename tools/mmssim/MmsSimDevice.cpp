/*
 * Turns one request frame into the bytes a simulated device sends back, with its own BER reader
 * and writer. answer() finds the transport and session kind at fixed offsets, unwraps the
 * presentation layer and picks a service. The service helpers return just the encoded service
 * part, which is then wrapped in an MMS PDU, the session and presentation envelope, data TPDUs and
 * TPKT frames. An empty service part ends in an error or reject PDU. No connection state is kept:
 * between calls only the content, the public switches and the countdown in startText() persist.
 */
#include "mmssim/MmsSimDevice.h"

#include <QtEndian>

#include <algorithm>

#include <cstring>

namespace quorvel::sim {

namespace {

// The device's own BER reader: tag (one byte, or two for a high tag number), length (short or long form).
struct Tlv {
  int tag = 0;  // 0xBF41 for [65] constructed
  // Offset of the first content byte, behind tag and length. It is valid only for the buffer the
  // element was read from, so buffer and Tlv must be passed on together.
  int start = 0;
  int len = 0;
  // One past the content, which is also where the next sibling starts.
  int end() const { return start + len; }
};

// Reads one element header at pos and leaves the content in place. On failure t may be partly
// overwritten, so use it only after a true result.
bool readTlv(const QByteArray &b, int pos, int end, Tlv &t)
{
  if (pos >= end)
    return false;
  t.tag = quint8(b[pos++]);
  // Five set low bits announce a second tag byte; both are kept in one number, so the bytes BF 28
  // become 0xBF28.
  if ((t.tag & 0x1F) == 0x1F) {
    if (pos >= end || (quint8(b[pos]) & 0x80))
      return false;  // tag numbers above 127 are not used here
    t.tag = (t.tag << 8) | quint8(b[pos++]);
  }
  if (pos >= end)
    return false;
  int l = quint8(b[pos++]);
  if (l & 0x80) {
    const int n = l & 0x7F;
    // The indefinite form (0x80, n = 0) is refused, and three length octets at most keep the value
    // below 2^24, so the sum in end() cannot overflow for a real buffer.
    if (n < 1 || n > 3 || pos + n > end)
      return false;
    l = 0;
    for (int i = 0; i < n; ++i)
      l = (l << 8) | quint8(b[pos++]);
  }
  t.start = pos;
  t.len = l;
  // Content that runs past the enclosing element is refused, so a nested element never reaches
  // outside its parent.
  return t.end() <= end;
}

// Lists the direct children and stops quietly at the first malformed one, keeping those before it.
// Callers therefore check how many they got before indexing.
QList<Tlv> children(const QByteArray &b, const Tlv &parent)
{
  QList<Tlv> out;
  int pos = parent.start;
  Tlv t;
  while (pos < parent.end() && readTlv(b, pos, parent.end(), t)) {
    out.append(t);
    pos = t.end();
  }
  return out;
}

QByteArray contentOf(const QByteArray &b, const Tlv &t) { return b.mid(t.start, t.len); }

// A signed BER INTEGER.
qint64 integerOf(const QByteArray &b, const Tlv &t)
{
  if (t.len == 0)
    return 0;
  // The first octet carries the sign: FF gives -1, while 00 FF gives 255. Octets after the eighth
  // are ignored.
  qint64 v = qint8(b[t.start]);
  for (int i = 1; i < t.len && i < 8; ++i)
    v = (v << 8) | quint8(b[t.start + i]);
  return v;
}

QByteArray lengthBytes(int len, bool forceLong)
{
  if (len < 128 && !forceLong)
    return QByteArray(1, char(len));
  // The long form: 0x80 + the number of length octets, then the length most significant first.
  QByteArray octets;
  for (quint32 v = quint32(len); v; v >>= 8)
    octets.prepend(char(v & 0xFF));
  // Reached only for a forced long form of length 0, which becomes 81 00. Other examples: 5 forced
  // gives 81 05, 300 gives 82 01 2C.
  if (octets.isEmpty())
    octets = QByteArray(1, '\0');
  return char(0x80 | octets.size()) + octets;
}

// Writes one element; tags above 0xFF go out as two bytes, the same notation readTlv() produces.
QByteArray enc(int tag, const QByteArray &content, bool forceLong = false)
{
  QByteArray out;
  if (tag > 0xFF)
    out.append(char(tag >> 8));
  out.append(char(tag & 0xFF));
  return out + lengthBytes(int(content.size()), forceLong) + content;
}

QByteArray unsignedContent(quint64 v)
{
  QByteArray out;
  // The loop runs at least once so that 0 still gets one octet.
  do {
    out.prepend(char(v & 0xFF));
    v >>= 8;
  } while (v);
  // BER integers are signed, so a set top bit needs a zero octet in front: 128 is sent as 00 80,
  // not as 80, which would read as -128.
  if (quint8(out[0]) & 0x80)
    out.prepend('\0');
  return out;
}

QByteArray tpkt(const QByteArray &body)
{
  // The TPKT length counts its own four header bytes and has 16 bits, so a body must not exceed
  // 65531 bytes.
  const int len = int(body.size()) + 4;
  return QByteArray("\x03\x00", 2) + char(len >> 8) + char(len & 0xFF) + body;
}

// Session GIVE-TOKENS + DATA TRANSFER and presentation user data of the MMS context around a PDU.
QByteArray mmsTsdu(const QByteArray &pdu)
{
  // The integer 3 is the presentation context ID of the MMS data. withOtherInvokeId() looks for
  // the same three bytes, so both must change together.
  const QByteArray pdv = enc(0x30, QByteArray("\x02\x01\x03", 3) + enc(0xA0, pdu));
  return QByteArray("\x01\x00\x01\x00", 4) + enc(0x61, pdv);
}

QDateTime rangeDate(const QByteArray &digits)
{
  QDateTime dt = QDateTime::fromString(QString::fromLatin1(digits), QStringLiteral("yyMMddHHmmss"));
  if (!dt.isValid())
    return dt;
  // Qt reads a two-digit year as 19yy: 24 becomes 1924 and is moved to 2024, while 70 to 99 stay
  // in the 1900s.
  if (dt.date().year() < 1970)
    dt = dt.addYears(100);
  // Relabels the clock time as UTC without shifting it. Entry times are kept as UTC too; left as
  // local time, the range limits would be off by the host's zone offset.
  dt.setTimeSpec(Qt::UTC);
  return dt;
}

}  // namespace

MmsSimDevice::MmsSimDevice(MmsSimContent content) : m_content(std::move(content)) {}

QByteArray MmsSimDevice::dataTpdus(const QByteArray &tsdu, int tpduSize)
{
  // Seven bytes of each frame are headers: four of TPKT and three of the data TPDU. A size of 8192
  // leaves 8185, so 10000 bytes go out as 8185 and 1815. The minimum of 16 keeps the loop
  // advancing for tiny sizes.
  const int chunk = qMax(16, tpduSize - 7);
  QByteArray out;
  // The test for position 0 gives an empty TSDU one frame as well.
  for (int pos = 0; pos < tsdu.size() || pos == 0; pos += chunk) {
    const bool last = pos + chunk >= tsdu.size();
    out += tpkt(QByteArray("\x02\xF0", 2) + char(last ? 0x80 : 0x00) + tsdu.mid(pos, chunk));
    if (last)
      break;
  }
  return out;
}

QByteArray MmsSimDevice::withOtherInvokeId(QByteArray answer)
{
  // The headers from the presentation user data to the invoke ID, all inside the first data TPDU (their
  // content may go on in later ones).
  int pos = 11;
  // Steps from a header into its content if the tag is one of those given. Only the header is
  // skipped: two bytes, plus the extra length octets of the long form, so 82 01 2C moves pos by
  // four in all.
  auto enter = [&](std::initializer_list<int> tags) {
    if (pos + 2 > answer.size() || std::find(tags.begin(), tags.end(), quint8(answer[pos])) == tags.end())
      return false;
    const int l = quint8(answer[pos + 1]);
    pos += 2 + (l & 0x80 ? l & 0x7F : 0);
    return true;
  };
  if (!enter({0x61}) || !enter({0x30}) || answer.mid(pos, 3) != QByteArray("\x02\x01\x03", 3))
    return answer;
  pos += 3;
  // The accepted PDUs are confirmed response (A1), error (A2) and reject (A4). Others, such as an
  // information report, come back unchanged.
  if (!enter({0xA0}) || !enter({0xA1, 0xA2, 0xA4}) || pos + 2 > answer.size())
    return answer;
  const int tag = quint8(answer[pos]), len = quint8(answer[pos + 1]);
  // The invoke ID is a plain INTEGER (02) in a response and tagged 80 in an error or reject. A
  // reject without an ID starts with 81 and is left alone here.
  if ((tag != 0x02 && tag != 0x80) || len < 1 || len > 4 || pos + 2 + len > answer.size())
    return answer;
  // Flipping the lowest bit always gives a different ID of the same length, so no enclosing length
  // needs correcting: 7 becomes 6.
  answer[pos + 1 + len] = char(answer[pos + 1 + len] ^ 0x01);
  return answer;
}

QByteArray MmsSimDevice::confirmedResponse(quint32 invokeId, const QByteArray &service) const
{
  return dataTpdus(mmsTsdu(enc(0xA1, enc(0x02, unsignedContent(invokeId)) + service)), tpduSize);
}

// Being static, this cannot see tpduSize and uses a fixed 8192; the PDU is short enough for one
// frame.
QByteArray MmsSimDevice::errorPdu(quint32 invokeId)
{
  const QByteArray serviceError = enc(0xA2, enc(0xA0, QByteArray("\x87\x01\x02", 3)));
  return dataTpdus(mmsTsdu(enc(0xA2, enc(0x80, unsignedContent(invokeId)) + serviceError)), 8192);
}

QByteArray MmsSimDevice::reject(std::optional<quint32> invokeId) const
{
  // confirmed-requestPDU problem: invalid argument, or invalid invoke ID when the request's cannot be read
  const QByteArray original = invokeId ? enc(0x80, unsignedContent(*invokeId)) : QByteArray();
  return dataTpdus(mmsTsdu(enc(0xA4, original + QByteArray("\x81\x01", 2) + char(invokeId ? 4 : 3))),
                   tpduSize);
}

// Built from the inside out: MMS initiate response, association response, presentation accept,
// session accept. The request is not consulted, so the same parameters are returned whatever the
// client proposed.
QByteArray MmsSimDevice::associationAccept() const
{
  const QByteArray initiate =
      enc(0xA9, QByteArray("\x80\x02\x20\x00\x81\x01\x0A\x82\x01\x0A\x83\x01\x05", 13) +
                    enc(0xA4, QByteArray("\x80\x01\x01\x81\x03\x05\xF1\x00", 8) +
                                  enc(0x82, QByteArray("\x03\x20\x00\x00\x00\x00\x00\x00\x00\x00\xE1\x00", 12))));
  const QByteArray aare =
      enc(0x61, QByteArray("\xA1\x07\x06\x05\x28\xCA\x22\x02\x03", 9) + QByteArray("\xA2\x03\x02\x01\x00", 5) +
                    QByteArray("\xA3\x05\xA1\x03\x02\x01\x00", 7) +
                    enc(0xBE, enc(0x28, QByteArray("\x02\x01\x03", 3) + enc(0xA0, initiate))));
  const QByteArray userData = enc(0x61, enc(0x30, QByteArray("\x02\x01\x01", 3) + enc(0xA0, aare)));
  // The same acceptance is sent twice, one for each of two presentation contexts. The code then
  // uses context 1 for association and release and context 3 for MMS data.
  const QByteArray result = QByteArray("\x30\x07\x80\x01\x00\x81\x02\x51\x01", 9);
  const QByteArray cpa =
      enc(0x31, QByteArray("\xA0\x03\x80\x01\x01", 5) +
                    enc(0xA2, QByteArray("\x83\x04\x00\x00\x00\x01", 6) + enc(0xA5, result + result) + userData));
  QByteArray params = QByteArray("\x05\x06\x13\x01\x00\x16\x01\x02\x14\x02\x00\x02", 12);
  // Session lengths are not BER: up to 254 takes one byte, anything longer takes FF and two bytes,
  // so 300 is FF 01 2C. lengthBytes() cannot be used here.
  params += QByteArray("\xC1", 1) + (cpa.size() < 255 ? QByteArray(1, char(cpa.size()))
                                                       : QByteArray("\xFF", 1) + char(cpa.size() >> 8) +
                                                             char(cpa.size() & 0xFF)) + cpa;
  const QByteArray spdu = QByteArray("\x0E", 1) +
                          (params.size() < 255 ? QByteArray(1, char(params.size()))
                                               : QByteArray("\xFF", 1) + char(params.size() >> 8) +
                                                     char(params.size() & 0xFF)) + params;
  return dataTpdus(spdu, tpduSize);
}

// An object class other than 8 or 10 yields an empty, complete list rather than an error.
QByteArray MmsSimDevice::nameList(int objectClass, const QByteArray &continueAfter) const
{
  QList<QByteArray> all;
  if (objectClass == 10) {
    all.append("PI_Info");
  } else if (objectClass == 8) {
    // Splitting into two groups moves the log journals as a block while each group keeps the order
    // of the content.
    QList<QByteArray> logs, others;
    for (const MmsSimJournal &j : m_content.journals)
      (j.name.startsWith("LogArchive_") ? logs : others).append(j.name);
    all = logJournalsFirst ? logs + others : others + logs;
  }
  // The names after continueAfter (all of them when it names none of the list), at most namesPerReply.
  qsizetype from = continueAfter.isEmpty() || ignoreContinueAfter ? 0 : all.indexOf(continueAfter) + 1;
  QByteArray names;
  qsizetype taken = 0;
  // With 8 names and namesPerReply 3, successive requests get 3, 3 and 2 names, and moreFollows is
  // TRUE, TRUE, FALSE. Afterwards from stands at the first name not sent, which is what the flag
  // tests.
  for (; from < all.size() && (namesPerReply <= 0 || taken < namesPerReply); ++from, ++taken)
    names += enc(0x1A, all[from]);
  const bool more = from < all.size();
  return enc(0xA1, enc(0xA0, names) + QByteArray("\x81\x01", 2) + char(more ? 0xFF : 0x00));
}

QByteArray MmsSimDevice::dataValue(const MmsSimVariable &v, int stringTag) const
{
  switch (v.type) {
  case 'U': return enc(0x86, unsignedContent(v.value.toULongLong()));
  case 'F': {
    const double d = v.value.toDouble();
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    // The leading 11 is the exponent width that marks a double; the eight bytes follow most
    // significant first whatever the host's byte order.
    QByteArray content(1, char(11));
    for (int i = 7; i >= 0; --i)
      content.append(char((bits >> (8 * i)) & 0xFF));
    return enc(0x87, content);
  }
  // Any type letter other than U or F is sent as UTF-8 text under the tag the caller chose.
  default: return enc(stringTag, v.value.toString().toUtf8());
  }
}

// Adds one result per requested variable, in request order, because a client matches results by
// position. A variable that cannot be read gets a failure element instead of being left out.
QByteArray MmsSimDevice::readAnswer(const QByteArray &b, MmsSimRequest &req) const
{
  // Read: [0] specificationWithResult (optional), [1] variableAccessSpecification { [0] listOfVariable }.
  Tlv service;
  QByteArray results;
  // The bytes start at the service tag and answer() has already parsed this header, so the result
  // needs no check.
  readTlv(b, 0, int(b.size()), service);
  for (const Tlv &part : children(b, service)) {
    if (part.tag != 0xA1)
      continue;
    for (const Tlv &list : children(b, part))
      for (const Tlv &element : children(b, list)) {
        const QList<Tlv> spec = children(b, element);
        const QList<Tlv> names = spec.isEmpty() ? QList<Tlv>() : children(b, spec[0]);
        if (names.isEmpty()) {
          results += QByteArray("\x80\x01\x0B", 3);  // type-unsupported
          continue;
        }
        QByteArray key;
        if (names[0].tag == 0x80) {
          key = contentOf(b, names[0]);
        } else if (names[0].tag == 0xA1) {
          const QList<Tlv> parts = children(b, names[0]);
          // A domain-specific name becomes "domain/item", the form of the keys in the variables
          // map.
          if (parts.size() == 2)
            key = contentOf(b, parts[0]) + '/' + contentOf(b, parts[1]);
        }
        req.detail += (req.detail.isEmpty() ? "" : ";") + key;
        // The two serial number names are tested before the map, so a variable stored under the
        // same key is not used.
        if (key == "Serial_Number") {
          const QByteArray text = m_content.isFc1 ? "SN: FC1 " + m_content.serialNumber : m_content.serialNumber;
          results += enc(0x8A, text);
        } else if (key == "MeasAppl/I01$Parameter$General$SerialNumber$Val") {
          results += enc(0x90, m_content.serialNumber);
        } else if (m_content.variables.contains(key)) {
          results += dataValue(m_content.variables.value(key));
        } else {
          results += QByteArray("\x80\x01\x0A", 3);  // object-non-existent
        }
      }
  }
  return enc(0xA4, enc(0xA1, results));
}

// Returns the text for a Start argument, or nothing when it is not understood, which answer()
// turns into an error PDU. Not const, because the replies without "=" are counted down here.
QByteArray MmsSimDevice::startText(const QByteArray &argument)
{
  QByteArray text;
  if (argument.startsWith("Arch(:") && argument.endsWith(')')) {
    // Cuts off the six characters of "Arch(:" and the closing bracket. The name may be just the
    // beginning of a journal name; if several match, the last one listed supplies the text.
    const QByteArray name = argument.mid(6, argument.size() - 7);
    for (const MmsSimJournal &j : m_content.journals)
      if (!name.isEmpty() && j.name.startsWith(name))
        text = j.name + ' ' + j.description;
  } else if (argument.startsWith("ArchRange(:") && argument.endsWith(')')) {
    const QList<QByteArray> parts = argument.mid(11, argument.size() - 12).split(',');
    const MmsSimJournal *j = parts.size() == 3 ? m_content.journal(parts[0]) : nullptr;
    if (j) {
      const QDateTime from = rangeDate(parts[1]), to = rangeDate(parts[2]);
      // The countdown comes first, so rangeAnswer takes effect only once the replies without "="
      // are used up.
      if (rangeRepliesWithoutEquals > 0) {
        --rangeRepliesWithoutEquals;
        text = j->name + " busy\n";
      } else if (!rangeAnswer.isEmpty()) {
        text = j->name + rangeAnswer;
      } else {
        qint64 first = 0, last = 0;
        bool any = false;
        // Both limits are inclusive. With hourly entries numbered from 0 at 00:00, a range from
        // 02:00 to 05:00 gives "=2", line feed, "5", line feed. A range without entries gives 0
        // for both numbers.
        for (const MmsSimEntry &e : j->entries)
          if (e.time >= from && e.time <= to) {
            if (!any)
              first = e.number;
            last = e.number;
            any = true;
          }
        text = j->name + '=' + QByteArray::number(first) + '\n' + QByteArray::number(last) + '\n';
      }
    }
  }
  return text;
}

QByteArray MmsSimDevice::informationReport(const QByteArray &text) const
{
  // unconfirmed-PDU { informationReport { variableListName "PI_Info", listOfAccessResult { MMS string } } }
  const QByteArray report = enc(0xA1, enc(0x80, "PI_Info")) + enc(0xA0, enc(0x90, text));
  return dataTpdus(mmsTsdu(enc(0xA3, enc(0xA0, report))), tpduSize);
}

QByteArray MmsSimDevice::journalEntry(const MmsSimEntry &e) const
{
  QByteArray id(6, '\0');
  // The entry number fills the first four octets, lowest first: entry 300 is 2C 01 00 00 00 00.
  // readJournalAnswer() decodes the start entry the same way.
  qToLittleEndian<qint32>(e.number, id.data());
  if (identifierLastOctet >= 0)
    id[5] = char(identifierLastOctet);
  const qint64 ms = e.timeOfDayMs ? qint64(*e.timeOfDayMs) : e.time.time().msecsSinceStartOfDay();
  // MMS counts days from 1 January 1984, so 1 December 2024 is day 14945.
  const qint64 days = QDate(1984, 1, 1).daysTo(e.time.date());
  QByteArray tod(6, '\0');
  // Unlike the identifier, the time is big-endian: four octets of milliseconds since midnight,
  // then two octets of days.
  qToBigEndian<quint32>(quint32(ms), tod.data());
  qToBigEndian<quint16>(quint16(days), tod.data() + 4);
  // originatingApplication: ApplicationReference { ap-invocation-id 33 }
  const QByteArray origin = enc(0xA1, enc(0x30, QByteArray("\xA1\x03\x02\x01\x21", 5)));
  // A log entry: one text value.
  const bool text = e.values.size() == 1 && e.values[0].second.type == 'S';
  // Works on a copy, so the bilingual prefix never gets into the stored content.
  QList<QPair<QByteArray, MmsSimVariable>> values = e.values;
  if (text && bilingualTexts)
    values[0].second.value = QStringLiteral("en Entry %1 running; ").arg(e.number) + values[0].second.value.toString();
  if (text && textForm == TextForm::Annotation) {
    // entryContent { occurrenceTime, annotation }
    const QByteArray content = enc(0x80, tod) + enc(0x83, values[0].second.value.toString().toUtf8());
    return enc(0x30, enc(0x80, id) + origin + enc(0xA2, content, true), true);
  }
  const int stringTag = textForm == TextForm::VisibleString ? 0x8A : 0x90;
  // Encodes the entry with that many underscores in front of the first variable's tag, the one
  // part that varies between calls.
  auto build = [&](int padding) {
    QByteArray vars;
    for (qsizetype k = 0; k < values.size(); ++k) {
      const QByteArray tag = (k == 0 ? QByteArray(padding, '_') : QByteArray()) + values[k].first;
      vars += enc(0x30, enc(0x80, tag) + enc(0xA1, dataValue(values[k].second, stringTag)));
    }
    // entryContent { occurrenceTime, data { listOfVariables } }
    const QByteArray content = enc(0x80, tod) + enc(0xA2, enc(0xA1, vars));
    return enc(0x80, id) + origin + enc(0xA2, content, true);
  };
  QByteArray body = build(0);
  // Each try rebuilds the entry, because an inner length field may itself gain an octet and make
  // the size jump. If that does not happen, a body of 300 bytes (low octet 2C) with 0x30 wanted
  // ends at four underscores and 304 bytes. If no padding up to 1023 fits, the last build is sent.
  for (int padding = 1; entryLengthLowOctet >= 0 && !values.isEmpty() && padding < 1024 &&
                        (body.size() & 0xFF) != entryLengthLowOctet;
       ++padding)
    body = build(padding);
  return enc(0x30, body, true);
}

// Collects journal name, start entry and count from the request, then encodes the matching
// entries. Returns nothing for an unusable request, which answer() turns into a reject.
QByteArray MmsSimDevice::readJournalAnswer(const QByteArray &b, MmsSimRequest &req) const
{
  Tlv service;
  readTlv(b, 0, int(b.size()), service);
  QByteArray name;
  QByteArray start;
  bool haveCount = false;
  for (const Tlv &part : children(b, service)) {
    const QList<Tlv> inner = children(b, part);
    if (inner.isEmpty())
      continue;
    if (part.tag == 0xA0 && inner[0].tag == 0x80)
      name = contentOf(b, inner[0]);
    else if (part.tag == 0xA1 && inner[0].tag == 0x81)
      start = contentOf(b, inner[0]);
    else if (part.tag == 0xA2 && inner[0].tag == 0x81) {
      req.count = integerOf(b, inner[0]);
      haveCount = true;
    }
  }
  req.detail = name;
  const MmsSimJournal *j = m_content.journal(name);
  // The minimum of four octets also guards the decoding of the start entry below. A count of 0 is
  // accepted and yields no entries.
  if (!j || start.size() < 4 || start.size() > 6 || !haveCount || req.count < 0)
    return {};
  req.startEntry = qFromLittleEndian<qint32>(start.constData());
  // Placed after the checks, so an invalid request is still rejected when this switch is on.
  if (emptyEntriesPerAnswer > 0)
    return enc(0xBF41, enc(0xA0, QByteArray("\x30\x00", 2).repeated(emptyEntriesPerAnswer)) + QByteArray("\x81\x01\x00", 3));
  QByteArray entries;
  int taken = 0;
  bool more = false;
  for (const MmsSimEntry &e : j->entries) {
    if (e.number < req.startEntry && !ignoreStartEntry)
      continue;
    // The flag is set only when a further entry really exists. With entries 0 to 39 and six per
    // reply, start 30 and count 10 gives 30 to 35 and TRUE, while start 36 gives 36 to 39 and
    // FALSE. A satisfied count also reports TRUE if the journal goes on.
    if (taken >= m_content.entriesPerReply || (taken >= req.count && !ignoreCount)) {
      more = true;
      break;
    }
    ++taken;
    entries += journalEntry(e);
  }
  return enc(0xBF41, enc(0xA0, entries) + QByteArray("\x81\x01", 2) + char(more ? 0xFF : 0x00));
}

// Expects one complete frame: byte 5 is the transport code and byte 7 the session type. Whatever
// matches no branch gets no answer and keeps the service "unknown".
QByteArray MmsSimDevice::answer(const QByteArray &r, MmsSimRequest *understood)
{
  MmsSimRequest req;
  req.bytes = r;
  req.service = "unknown";
  QByteArray out;
  const int end = int(r.size());
  if (end >= 7 && quint8(r[5]) == 0xE0) {
    req.service = "CR";
    // Connection confirm: references, class 0, the TSAPs and the proposed TPDU size of 8192 accepted.
    out = QByteArray::fromHex("0300001611D00010000100C1020001C2020001C0010D");
  } else if (end >= 8 && quint8(r[5]) == 0xF0 && quint8(r[7]) == 0x0D) {
    req.service = "associate";
    out = associationAccept();
  } else if (end >= 8 && quint8(r[5]) == 0xF0 && quint8(r[7]) == 0x09) {
    req.service = "Release";
    const QByteArray rlre = enc(0x61, enc(0x30, QByteArray("\x02\x01\x01", 3) +
                                                    enc(0xA0, QByteArray("\x63\x03\x80\x01\x00", 5))));
    // The release response has 14 bytes and its user data 16, so one length byte is enough for
    // each.
    const QByteArray ud = QByteArray("\xC1", 1) + char(rlre.size()) + rlre;
    out = dataTpdus(QByteArray("\x0A", 1) + char(ud.size()) + ud, tpduSize);
  } else if (end >= 11 && quint8(r[5]) == 0xF0 && quint8(r[7]) == 0x01) {
    Tlv user, list, ctx, value, pdu;
    // Offset 11 lies behind four TPKT, three data TPDU and four session bytes. Each element is
    // read within the limits of the one before, and a failure anywhere leaves the request
    // unanswered.
    if (readTlv(r, 11, end, user) && user.tag == 0x61 && readTlv(r, user.start, user.end(), list) &&
        list.tag == 0x30 && readTlv(r, list.start, list.end(), ctx) && ctx.tag == 0x02 &&
        readTlv(r, ctx.end(), list.end(), value) && value.tag == 0xA0 &&
        readTlv(r, value.start, value.end(), pdu)) {
      if (pdu.tag == 0x8B) {
        req.service = "Conclude";
        out = dataTpdus(mmsTsdu(QByteArray("\x8C\x00", 2)), tpduSize);
      } else if (pdu.tag == 0xA0) {
        const QList<Tlv> parts = children(r, pdu);
        if (parts.size() >= 2 && parts[0].tag == 0x02) {
          const qint64 id = integerOf(r, parts[0]);
          // A negative ID is not stored, and the request is later rejected without one.
          if (id >= 0)
            req.invokeId = quint32(id);
          const Tlv &s = parts[1];
          // A separate copy beginning at the service tag, so the helpers can read from offset 0.
          // The loops below use offsets into r instead; the two must not be mixed.
          const QByteArray serviceBytes = r.mid(parts[0].end(), s.end() - parts[0].end());
          // A branch fills either reply, which is wrapped once at the end, or out with finished
          // frames. If both stay empty, as for an unsupported service, the request is rejected.
          QByteArray reply;
          if (id < 0) {
            req.service = "bad invoke ID";
          } else if (s.tag == 0xA1) {
            req.service = "GetNameList";
            // objectClass [0], objectScope [1], continueAfter [2] Identifier OPTIONAL
            int objectClass = -1;
            for (const Tlv &c : children(r, s)) {
              if (c.tag == 0xA0)
                for (const Tlv &cc : children(r, c))
                  if (cc.tag == 0x80)
                    objectClass = int(integerOf(r, cc));
              if (c.tag == 0x82)
                req.continueAfter = contentOf(r, c);
            }
            req.detail = QByteArray::number(objectClass);
            reply = nameList(objectClass, req.continueAfter);
          } else if (s.tag == 0x82) {
            req.service = "Identify";
            reply = enc(0xA2, enc(0x80, m_content.vendor) + enc(0x81, m_content.model) +
                                  enc(0x82, m_content.revision));
          } else if (s.tag == 0xA4) {
            req.service = "Read";
            reply = readAnswer(serviceBytes, req);
          } else if (s.tag == 0xBF28) {
            req.service = "Start";
            QByteArray argument;
            for (const Tlv &c : children(r, s))
              if (c.tag == 0x81)
                argument = contentOf(r, c);
            req.detail = argument;
            const QByteArray text = startText(argument);
            // Only description requests are refused; a range request for the same journal is still
            // answered.
            const bool refused = !refusedDescriptionOf.isEmpty() &&
                                 argument.startsWith("Arch(:" + refusedDescriptionOf);
            if (text.isEmpty() || refused)
              out = errorPdu(quint32(id));
            else if (infoAsReport) {
              req.answerService = QByteArray("\x9F\x28\x00", 3);
              out = confirmedResponse(quint32(id), req.answerService);
              // Recorded before the report is appended, so a caller can split the answer and
              // deliver the null response and the report separately.
              req.reportAt = int(out.size());
              out += informationReport(text);
            } else
              reply = enc(0xBF28, enc(0x1A, text));
          } else if (s.tag == 0xBF41) {
            req.service = "ReadJournal";
            reply = readJournalAnswer(serviceBytes, req);
          }
          if (!reply.isEmpty()) {
            req.answerService = reply;
            out = confirmedResponse(quint32(id), reply);
          }
          else if (out.isEmpty())
            out = reject(id < 0 ? std::nullopt : std::optional<quint32>(quint32(id)));
        }
      }
    }
  }
  // Filled in even when there is no answer, so a caller can still see what arrived.
  if (understood)
    *understood = req;
  return out;
}

}  // namespace quorvel::sim
