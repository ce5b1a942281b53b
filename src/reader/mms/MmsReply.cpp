/*
 * Turns the received byte stream into whole replies and names their kind. TpktAssembler::take()
 * cuts frames, joins data TPDUs and drops stale replies; classifyReply() then descends through the
 * COTP, session and presentation layers to the MMS PDU. Each layer that does not match ends the
 * descent and leaves the kind at Other.
 */
#include "reader/mms/MmsReply.h"

#include "reader/mms/MmsBer.h"

namespace quorvel::reader {

namespace {

void classifyMms(const QByteArray &r, const BerElement &pdu, MmsReply &out)
{
  // Empty when the PDU has no content, as in a conclude response, so each use tests it first.
  const auto first = berElement(r, pdu.pos, pdu.end());
  switch (pdu.tag) {
  case 0xA1:
    out.kind = MmsReplyKind::Response;
    // A response carries its invoke ID as a plain INTEGER (0x02), while error and reject PDUs use
    // context tag 0 (0x80).
    if (first && first->tag == 0x02) {
      out.invokeId = berUnsigned32(r, *first);
      if (const auto service = berElement(r, first->end(), pdu.end())) {
        out.serviceTag = service->tag;
        out.serviceSize = service->len;
      }
    }
    break;
  case 0xA2:
    out.kind = MmsReplyKind::ErrorPdu;
    if (first && first->tag == 0x80)
      out.invokeId = berUnsigned32(r, *first);
    break;
  case 0xA4:
    out.kind = MmsReplyKind::Reject;
    if (first && first->tag == 0x80)
      out.invokeId = berUnsigned32(r, *first);
    break;
  case 0xA3: out.kind = MmsReplyKind::Unconfirmed; break;
  // The conclude tags are accepted in both primitive and constructed form, which differ only in
  // bit 0x20.
  case 0x8C:
  case 0xAC: out.kind = MmsReplyKind::ConcludeResponse; break;
  case 0x8D:
  case 0xAD: out.kind = MmsReplyKind::ErrorPdu; break;
  case 0xAA: out.kind = MmsReplyKind::Refused; break;
  default: break;
  }
}

void classifyData(const QByteArray &r, MmsReply &out)
{
  // Session: GIVE-TOKENS and DATA TRANSFER, both without parameters.
  if (r.size() < 11 || quint8(r[8]) != 0x00 || quint8(r[9]) != 0x01 || quint8(r[10]) != 0x00)
    return;
  const qsizetype limit = r.size();
  // Every element is searched only within the end of its parent, so an inner length cannot reach
  // into bytes behind the enclosing element.
  const auto user = berElement(r, 11, limit);
  if (!user || user->tag != 0x61)
    return;
  const auto pdvList = berElement(r, user->pos, user->end());
  if (!pdvList || pdvList->tag != 0x30)
    return;
  const auto context = berElement(r, pdvList->pos, pdvList->end());
  if (!context || context->tag != 0x02)
    return;
  const auto value = berElement(r, context->end(), pdvList->end());
  if (!value || value->tag != 0xA0)
    return;
  const auto pdu = berElement(r, value->pos, value->end());
  if (!pdu)
    return;
  // Context 3 carries MMS and context 1 the ACSE PDUs. An ID that does not decode equals neither,
  // and the kind stays Other.
  const auto ctx = berUnsigned32(r, *context);
  if (ctx == 3u)
    classifyMms(r, *pdu, out);
  else if (ctx == 1u && pdu->tag == 0x64)
    out.kind = MmsReplyKind::Abort;
  else if (ctx == 1u && pdu->tag == 0x63)
    out.kind = MmsReplyKind::Released;
}

}  // namespace

MmsReply classifyReply(const QByteArray &r)
{
  MmsReply out;
  out.bytes = r;
  if (r.size() < 6 || quint8(r[0]) != 0x03)
    return out;
  // Bytes 0 to 3 are the TPKT header, byte 4 the COTP length and byte 5 the TPDU code. The low
  // four bits of the code are masked off because they are not part of the type.
  switch (quint8(r[5]) & 0xF0) {
  case 0xD0: out.kind = MmsReplyKind::ConnectConfirm; return out;
  case 0x80:
  case 0x70: out.kind = MmsReplyKind::Disconnect; return out;
  case 0xF0: break;
  default: return out;
  }
  if (r.size() < 8)
    return out;
  switch (quint8(r[7])) {
  case 0x01: classifyData(r, out); break;
  case 0x0E: out.kind = MmsReplyKind::Accepted; break;
  case 0x0C: out.kind = MmsReplyKind::Refused; break;
  case 0x19:
  case 0x1A: out.kind = MmsReplyKind::Abort; break;
  case 0x0A: out.kind = MmsReplyKind::Released; break;
  default: break;
  }
  return out;
}

QString replyKindText(MmsReplyKind kind)
{
  switch (kind) {
  case MmsReplyKind::Response: return QStringLiteral("response");
  case MmsReplyKind::ErrorPdu: return QStringLiteral("MMS error PDU");
  case MmsReplyKind::Reject: return QStringLiteral("MMS reject PDU");
  case MmsReplyKind::Unconfirmed: return QStringLiteral("unconfirmed PDU");
  case MmsReplyKind::ConcludeResponse: return QStringLiteral("conclude response");
  case MmsReplyKind::ConnectConfirm: return QStringLiteral("connection confirm");
  case MmsReplyKind::Accepted: return QStringLiteral("association accepted");
  case MmsReplyKind::Refused: return QStringLiteral("association refused");
  case MmsReplyKind::Released: return QStringLiteral("release");
  case MmsReplyKind::Disconnect: return QStringLiteral("transport disconnect");
  case MmsReplyKind::Abort: return QStringLiteral("abort");
  case MmsReplyKind::Other: break;
  }
  return QStringLiteral("unrecognised reply");
}

int confirmedTpduSize(const QByteArray &cc, int proposed)
{
  // TPKT, length indicator, CC code, references, class, then the parameters (code, length, value).
  if (cc.size() < 11 || (quint8(cc[5]) & 0xF0) != 0xD0)
    return proposed;
  // The length indicator does not count itself, hence 5 + its value. The smaller bound wins if the
  // frame is shorter than announced.
  const qsizetype end = qMin<qsizetype>(cc.size(), 5 + quint8(cc[4]));
  for (qsizetype pos = 11; pos + 2 <= end;) {
    const int code = quint8(cc[pos]);
    const int len = quint8(cc[pos + 1]);
    if (code == 0xC0 && len == 1 && pos + 2 < end) {
      const int exponent = quint8(cc[pos + 2]);
      // The value is a power of two: 10 selects 1 << 10 = 1024 bytes. Exponents outside 7 to 13
      // (128 to 8192 bytes) fall back to the proposal.
      return exponent >= 7 && exponent <= 13 ? 1 << exponent : proposed;
    }
    pos += 2 + len;
  }
  return proposed;
}

std::optional<QByteArray> TpktAssembler::take()
{
  for (;;) {
    if (m_buffer.size() < 4)
      return std::nullopt;
    if (quint8(m_buffer[0]) != 0x03)
      throw MmsFramingError(QStringLiteral("MMS: данные прибора не разбиты на кадры TPKT"));
    const int len = (quint8(m_buffer[2]) << 8) | quint8(m_buffer[3]);
    // Seven bytes are the TPKT header and the smallest COTP data header, so frame[5] and frame[6]
    // below always exist.
    if (len < 7)
      throw MmsFramingError(QStringLiteral("MMS: прибор прислал кадр TPKT длиной %1 байт").arg(len));
    // Checked before waiting for the rest, so an excessive length fails at once. With 8192
    // allowed, a frame may have up to 8196 bytes.
    if (len - 4 > m_maxTpdu)
      throw MmsFramingError(QStringLiteral("MMS: прибор объявил кадр TPKT длиной %1 байт, больше размера TPDU "
                                           "соединения (%2 байт)")
                                .arg(len)
                                .arg(m_maxTpdu));
    if (m_buffer.size() < len)
      return std::nullopt;
    const QByteArray frame = m_buffer.left(len);
    // Staleness depends on where the frame starts, so it must be taken before m_offset moves on.
    const bool stale = m_offset < m_discardBefore;
    m_buffer.remove(0, len);
    m_offset += len;
    const bool data = (quint8(frame[5]) & 0xF0) == 0xF0;
    const bool last = !data || (quint8(frame[6]) & 0x80);
    if (!data) {  // CC, DR, ER: whole by themselves; a disconnect also ends a reply being joined
      m_tsdu.clear();
      m_dropTsdu = false;
      if (stale)
        continue;
      return frame;
    }
    if (m_tsdu.isEmpty()) {
      // The first fragment decides for the whole reply and keeps its headers; later ones add only
      // what follows their seven header bytes.
      m_dropTsdu = stale;
      m_tsdu = frame;
    } else {
      m_tsdu.append(frame.constData() + 7, frame.size() - 7);
    }
    if (m_tsdu.size() > kMaxTsdu)
      throw MmsFramingError(QStringLiteral("MMS: ответ прибора длиннее %1 байт").arg(kMaxTsdu));
    if (!last)
      continue;
    QByteArray reply = std::move(m_tsdu);
    m_tsdu.clear();
    // A stale reply is joined to its end before being dropped, so its remaining fragments are not
    // taken for the start of a new one.
    if (m_dropTsdu) {
      m_dropTsdu = false;
      continue;
    }
    // The header still holds the first fragment's length; it is rewritten for the joined reply,
    // capped at what 16 bits can hold.
    const int total = int(qMin<qsizetype>(reply.size(), 0xFFFF));
    reply[2] = char(total >> 8);
    reply[3] = char(total & 0xFF);
    return reply;
  }
}

void TpktAssembler::discardPending()
{
  // With offset 100 and 30 bytes buffered the limit is 130: a partial frame starting at 100 is
  // dropped even if its rest arrives later, and a frame starting at 130 is kept.
  m_discardBefore = m_offset + m_buffer.size();
  if (!m_tsdu.isEmpty())
    m_dropTsdu = true;
}

}  // namespace quorvel::reader
