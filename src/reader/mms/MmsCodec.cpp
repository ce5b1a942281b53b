/*
 * Builds each request from the inside out: the service fields go through tlv, confirmedRequest
 * puts the invoke ID in front, and dataMessage adds the presentation, session and transport
 * wrapping. Every length is computed from finished content, so a longer name or ID needs no other
 * change until a field exceeds 127 bytes and MmsEncodeError is raised. The connection, association
 * and release messages are written out byte by byte instead, with their lengths counted by hand.
 * Nothing is sent here and no state is kept; invoke IDs come from the caller or are fixed per
 * request.
 */
#include "reader/mms/MmsCodec.h"

#include <initializer_list>

namespace quorvel::reader {

namespace {

// Takes quint8 values because codes above 0x7F in a braced list would not convert to a signed char
// without a narrowing error.
QByteArray bytes(std::initializer_list<quint8> list)
{
  QByteArray out;
  out.reserve(qsizetype(list.size()));
  for (quint8 b : list)
    out.append(char(b));
  return out;
}

// Tag, one-byte length, content.
QByteArray tlv(quint8 tag, QByteArrayView content)
{
  // A length byte of 128 or more would announce the long form, so larger content must stop here.
  if (content.size() > 127)
    throw MmsEncodeError(QStringLiteral("MMS: a field of %1 bytes does not fit the short length form")
                             .arg(content.size()));
  QByteArray out;
  out.reserve(content.size() + 2);
  out.append(char(tag)).append(char(content.size())).append(content.data(), content.size());
  return out;
}

QByteArray tlv(quint8 tag, quint8 tag2, QByteArrayView content)
{
  // The length byte belongs after both tag bytes and counts neither, hence the first tag byte is
  // put in front of a finished field.
  QByteArray out = tlv(tag2, content);
  out.prepend(char(tag));
  return out;
}

}  // namespace

QByteArray encodeInvokeId(quint32 id)
{
  QByteArray out;
  quint32 v = id;
  // The loop runs at least once, so ID 0 still gives one content byte, 00.
  do {
    out.prepend(char(v & 0xFF));
    v >>= 8;
  } while (v);
  if (quint8(out.at(0)) & 0x80)
    out.prepend('\0');  // keep it positive
  return out;
}

quint32 nextOneByteInvokeId(quint32 id) { return (id >= 127 || id == 0) ? 1 : id + 1; }

std::optional<quint32> requestInvokeId(QByteArrayView r)
{
  // These offsets hold because dataMessage writes one-byte lengths only: 11 bytes of transport and
  // session, 9 of presentation, then the PDU tag at 20, the ID tag at 22, its length at 23 and its
  // content from 24.
  if (r.size() < 25 || quint8(r[7]) != 0x01 || quint8(r[20]) != 0xA0 || quint8(r[22]) != 0x02)
    return std::nullopt;
  const int k = quint8(r[23]);
  if (k < 1 || k > 4 || r.size() < 24 + k)
    return std::nullopt;
  quint32 id = 0;
  for (int i = 0; i < k; ++i)
    id = (id << 8) | quint8(r[24 + i]);
  return id;
}

QByteArray withInvokeId(QByteArrayView request, quint32 invokeId)
{
  if (!requestInvokeId(request))
    return request.toByteArray();
  // Only the service bytes after the old ID are kept, and the message is built anew around them.
  // Going from 57 to 953 makes the ID one byte longer, and all six enclosing or own lengths rise
  // by one; a request already at the size limit raises MmsEncodeError.
  const int k = quint8(request[23]);
  return confirmedRequest(invokeId, request.sliced(24 + k));
}

QByteArray dataMessage(QByteArrayView mmsPdu)
{
  // Seven bytes are added before the outer 0x61 field is closed, so mmsPdu may have at most 120
  // bytes. The context number 3 must stay the one that associationRequest proposes for MMS.
  const QByteArray pdv = tlv(0x30, bytes({0x02, 0x01, 0x03}) + tlv(0xA0, mmsPdu));
  const QByteArray user = tlv(0x61, pdv);
  const qsizetype total = 4 + 3 + 4 + user.size();
  if (total > 255)
    throw MmsEncodeError(QStringLiteral("MMS: a request of %1 bytes is too long").arg(total));
  return bytes({0x03, 0x00, 0x00, quint8(total), 0x02, 0xF0, 0x80, 0x01, 0x00, 0x01, 0x00}) + user;
}

QByteArray confirmedRequest(quint32 invokeId, QByteArrayView service)
{
  return dataMessage(tlv(0xA0, tlv(0x02, encodeInvokeId(invokeId)) + service.toByteArray()));
}

QByteArray cotpConnectRequest()
{
  // Both lengths are counted by hand: 0x16 covers all 22 bytes, 0x11 the 17 that follow it.
  return bytes({0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x10, 0x00, 0xC1, 0x02, 0x00, 0x01,
                0xC2, 0x02, 0x00, 0x01, 0xC0, 0x01, 0x0D});
}

QByteArray associationRequest()
{
  // The lengths are nested and fixed, so a field that changes size changes each length around it:
  // 0xC1 is the whole message of 193 bytes, 0xB8 the 184 after the session header, 0xA2 the 162 of
  // session user data. The presentation part is longer than 127 bytes and uses the long form (81
  // 9F), which tlv does not write.
  return bytes({
      0x03, 0x00, 0x00, 0xC1, 0x02, 0xF0, 0x80,                    // TPKT, COTP DT
      0x0D, 0xB8,                                                  // session CONNECT
      0x05, 0x06, 0x13, 0x01, 0x00, 0x16, 0x01, 0x02,              // protocol options, version 2
      0x14, 0x02, 0x00, 0x02,                                      // user requirements: duplex
      0x33, 0x02, 0x00, 0x01, 0x34, 0x02, 0x00, 0x01,              // calling and called session selector
      0xC1, 0xA2,                                                  // session user data
      0x31, 0x81, 0x9F,                                            // presentation CP-type
      0xA0, 0x03, 0x80, 0x01, 0x01,                                // mode: normal
      0xA2, 0x81, 0x97,                                            // normal-mode parameters
      0x81, 0x04, 0x00, 0x00, 0x00, 0x01, 0x82, 0x04, 0x00, 0x00, 0x00, 0x01,  // presentation selectors
      0xA4, 0x23,                                                  // context definition list
      0x30, 0x0F, 0x02, 0x01, 0x01, 0x06, 0x04, 0x52, 0x01, 0x00, 0x01, 0x30, 0x04, 0x06, 0x02, 0x51, 0x01,
      0x30, 0x10, 0x02, 0x01, 0x03, 0x06, 0x05, 0x28, 0xCA, 0x22, 0x02, 0x01, 0x30, 0x04, 0x06, 0x02, 0x51,
      0x01,
      0x88, 0x02, 0x06, 0x00,                                      // presentation requirements
      0x61, 0x60, 0x30, 0x5E, 0x02, 0x01, 0x01, 0xA0, 0x59,        // user data, ACSE context
      0x60, 0x57,                                                  // AARQ
      0x80, 0x02, 0x07, 0x80,                                      // protocol version 1
      0xA1, 0x07, 0x06, 0x05, 0x28, 0xCA, 0x22, 0x02, 0x03,        // application context 1.0.9506.2.3
      0xA2, 0x06, 0x06, 0x04, 0x2B, 0xCE, 0x0F, 0x6A,              // called AP title
      0xA4, 0x03, 0x02, 0x01, 0x21,                                // called AP invocation 33
      0xA6, 0x06, 0x06, 0x04, 0x2B, 0xCE, 0x0F, 0x69,              // calling AP title
      0xA8, 0x03, 0x02, 0x01, 0x21,                                // calling AP invocation 33
      0xBE, 0x2E, 0x28, 0x2C, 0x02, 0x01, 0x03, 0xA0, 0x27,        // user information, EXTERNAL
      0xA8, 0x25,                                                  // MMS Initiate-RequestPDU
      0x80, 0x02, 0x20, 0x00, 0x81, 0x01, 0x0A, 0x82, 0x01, 0x0A, 0x83, 0x01, 0x05,
      0xA4, 0x16, 0x80, 0x01, 0x01, 0x81, 0x03, 0x05, 0xF1, 0x00,
      0x82, 0x0C, 0x03, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE1, 0x00,
  });
}

QByteArray getNameListProgramInvocations()
{
  return confirmedRequest(2, bytes({0xA1, 0x09, 0xA0, 0x03, 0x80, 0x01, 0x0A, 0xA1, 0x02, 0x80, 0x00}));
}

QByteArray getNameListJournals(const QByteArray &continueAfter)
{
  // objectClass [0] journal, objectScope [1] vmdSpecific, continueAfter [2] Identifier
  QByteArray body = bytes({0xA0, 0x03, 0x80, 0x01, 0x08, 0xA1, 0x02, 0x80, 0x00});
  // Without a name the field is left out altogether and the list starts at its beginning. A
  // 25-character name adds 27 bytes, making 63; names over 102 bytes raise MmsEncodeError.
  if (!continueAfter.isEmpty())
    body += tlv(0x82, continueAfter);
  return confirmedRequest(5, tlv(0xA1, body));
}

// An ID from 128 up takes a second content byte and makes the message 28 bytes long.
QByteArray identifyRequest(quint8 invokeId) { return confirmedRequest(invokeId, bytes({0x82, 0x00})); }

QByteArray serialNumberRequest()
{
  // One Read asks for two variables: the first by a name of the whole device (0x80), the second by
  // a domain and an item (0xA1). Their order here sets the order of the results in the reply.
  const QByteArray serial = tlv(0x30, tlv(0xA0, tlv(0x80, "Serial_Number")));
  const QByteArray auth =
      tlv(0x30, tlv(0xA0, tlv(0xA1, tlv(0x1A, "Users") + tlv(0x1A, "I01$UM$AuthMode$Val"))));
  return confirmedRequest(4, tlv(0xA4, tlv(0xA1, tlv(0xA0, serial + auth))));
}

QByteArray startJournalInfoRequest(const QString &journalName)
{
  QByteArray argument = "Arch(:";
  // A shorter name is not padded; the closing bracket follows its last character.
  for (QChar c : QStringView(journalName).left(25))
    argument.append(char(c.unicode() & 0xFF));
  argument.append(')');
  return confirmedRequest(0x51, tlv(0xBF, 0x28, tlv(0x80, "PI_Info") + tlv(0x81, argument)));
}

// Has no invoke ID, so requestInvokeId finds none and withInvokeId returns it unchanged.
QByteArray concludeRequest() { return dataMessage(bytes({0x8B, 0x00})); }

QByteArray releaseRequest()
{
  // Goes out in presentation context 1, the ACSE one, and under a session header of its own, which
  // is why dataMessage cannot build it.
  return bytes({0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x09, 0x10, 0xC1, 0x0E, 0x61, 0x0C,
                0x30, 0x0A, 0x02, 0x01, 0x01, 0xA0, 0x05, 0x62, 0x03, 0x80, 0x01, 0x00});
}

QByteArray readVariableRequest(const QByteArray &domain, const QByteArray &item, quint32 invokeId)
{
  // Domain and item share the room left by the wrapping: with a one-byte invoke ID they may have
  // 96 bytes together.
  const QByteArray name = tlv(0xA1, tlv(0x1A, domain) + tlv(0x1A, item));
  const QByteArray list = tlv(0xA1, tlv(0xA0, tlv(0x30, tlv(0xA0, name))));
  return confirmedRequest(invokeId, tlv(0xA4, bytes({0x80, 0x01, 0x00}) + list));
}

QByteArray fc1Domain(int parameterIndex)
{
  if (parameterIndex <= 11)
    return "IO";
  if (parameterIndex <= 18)
    return "GasQuality";
  return "FlowConv";
}

QByteArray readQSonicVariable(const QByteArray &domain, const QByteArray &item)
{
  // Every QSonic read carries the same ID; withInvokeId can replace it in the finished request.
  return readVariableRequest(domain, item, kQSonicReadInvokeId);
}

QByteArray readFc1Variable(int parameterIndex, const QByteArray &item)
{
  return readVariableRequest(fc1Domain(parameterIndex), item, kFc1ReadInvokeId);
}

QByteArray readQSonicSerialNumber()
{
  return readQSonicVariable("MeasAppl", "I01$Parameter$General$SerialNumber$Val");
}

}  // namespace quorvel::reader
