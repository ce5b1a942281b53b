// A small BER reader for the replies: one element at a time (tag of one or two bytes, short or long definite
// length), always inside given bounds; hostile or cut input gives no element, never a read past the end.
#pragma once

#include <QByteArrayView>

#include <optional>

namespace quorvel::reader {

struct BerElement {
  int tag = 0;        // the tag bytes: 0x30, 0x80, 0xA1 ... or 0xBF41 for a high tag number below 128
  qsizetype pos = 0;  // content start
  qsizetype len = 0;
  qsizetype end() const { return pos + len; }
  int firstTagByte() const { return tag > 0xFF ? tag >> 8 : tag; }
};

// The element at pos that ends at or before limit.
std::optional<BerElement> berElement(QByteArrayView data, qsizetype pos, qsizetype limit);

// The service element of a whole reply that is a confirmed-ResponsePDU (TPKT, COTP DT, session GIVE-TOKENS
// and DATA TRANSFER, presentation user data, then { invokeID, service }); none for any other reply.
std::optional<BerElement> confirmedResponseService(QByteArrayView reply);

// The content of an INTEGER or Unsigned of at most four bytes as an unsigned number.
std::optional<quint32> berUnsigned32(QByteArrayView data, const BerElement &e);

}  // namespace quorvel::reader
