/*
 * Steps down the nested BER elements of a reply, each search bounded by the element around it, so
 * an inner length cannot reach past its parent. An element holds offsets, not bytes, and has
 * meaning only together with the array it was read from.
 */
#include "reader/mms/MmsBer.h"

namespace quorvel::reader {

std::optional<BerElement> berElement(QByteArrayView r, qsizetype pos, qsizetype limit)
{
  limit = qMin(limit, r.size());
  if (pos < 0 || pos >= limit)
    return std::nullopt;
  BerElement e;
  e.tag = quint8(r[pos++]);
  if ((e.tag & 0x1F) == 0x1F) {  // high tag number: one more byte, numbers below 128 only
    if (pos >= limit || (quint8(r[pos]) & 0x80))
      return std::nullopt;
    e.tag = (e.tag << 8) | quint8(r[pos++]);
  }
  if (pos >= limit)
    return std::nullopt;
  const quint8 first = quint8(r[pos++]);
  if (first < 0x80) {
    e.len = first;
  } else {
    // The low seven bits count the length bytes that follow: 82 01 00 gives n = 2 and a length of
    // 256.
    const int n = first & 0x7F;
    if (n == 0 || n > 4 || pos + n > limit)  // no indefinite lengths
      return std::nullopt;
    for (int i = 0; i < n; ++i)
      e.len = (e.len << 8) | quint8(r[pos++]);
  }
  e.pos = pos;
  if (e.len > limit - pos)
    return std::nullopt;
  return e;
}

std::optional<BerElement> confirmedResponseService(QByteArrayView r)
{
  if (r.size() <= 11 || quint8(r[7]) != 0x01 || quint8(r[9]) != 0x01)
    return std::nullopt;
  const auto user = berElement(r, 11, r.size());
  const auto pdv = user && user->tag == 0x61 ? berElement(r, user->pos, user->end()) : std::nullopt;
  const auto context = pdv && pdv->tag == 0x30 ? berElement(r, pdv->pos, pdv->end()) : std::nullopt;
  // Searching on from context->end() steps over the context identifier; its value is not compared.
  // The invoke ID is passed over the same way below.
  const auto value = context && context->tag == 0x02 ? berElement(r, context->end(), pdv->end()) : std::nullopt;
  const auto pdu = value && value->tag == 0xA0 ? berElement(r, value->pos, value->end()) : std::nullopt;
  const auto invoke = pdu && pdu->tag == 0xA1 ? berElement(r, pdu->pos, pdu->end()) : std::nullopt;
  return invoke && invoke->tag == 0x02 ? berElement(r, invoke->end(), pdu->end()) : std::nullopt;
}

std::optional<quint32> berUnsigned32(QByteArrayView r, const BerElement &e)
{
  // Five bytes leave room for a sign byte: 00 FF FF FF FF is 4294967295, while 01 00 00 00 00
  // fails the range check below.
  if (e.len < 1 || e.len > 5)
    return std::nullopt;
  quint64 v = 0;
  for (qsizetype i = e.pos; i < e.end(); ++i)
    v = (v << 8) | quint8(r[i]);
  if (v > 0xFFFFFFFFull)
    return std::nullopt;
  return quint32(v);
}

}  // namespace quorvel::reader
