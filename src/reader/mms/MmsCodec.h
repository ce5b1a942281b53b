// MMS requests over ISO-on-TCP (RFC 1006 TPKT, ISO 8073 class 0, ISO 8327 session, ISO 8823
// presentation, ISO 9506 MMS), built from fixed templates in which only a few bytes vary.
#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel::reader {

// A request that cannot be encoded (a name too long for the short length form, an invoke ID out of range).
class MmsEncodeError : public common::Error {
public:
  using common::Error::Error;
};

// Content bytes of an invoke ID as a positive BER INTEGER: 57 -> 39, 953 -> 03 B9, 128 -> 00 80.
QByteArray encodeInvokeId(quint32 id);
// The next invoke ID of a rising sequence kept in the one-byte form: 1..127, 127 is followed by 1.
quint32 nextOneByteInvokeId(quint32 id);
// The invoke ID of a confirmed request built on the data-message prefix (offset 22); none for other messages.
std::optional<quint32> requestInvokeId(QByteArrayView request);
// The confirmed request with another invoke ID (its lengths follow); other messages unchanged.
QByteArray withInvokeId(QByteArrayView request, quint32 invokeId);

// A whole data message: TPKT, COTP DT with end-of-TSDU, session GIVE-TOKENS + DATA TRANSFER, presentation
// user data of context 3, and the MMS PDU (tag, length, content) given. Every length is one byte.
QByteArray dataMessage(QByteArrayView mmsPdu);
// A confirmed-RequestPDU with the invoke ID and the service request (tag, length, content).
QByteArray confirmedRequest(quint32 invokeId, QByteArrayView service);

// Fixed requests of the association, the keep-alive and the release.
QByteArray cotpConnectRequest();             // 22 bytes
QByteArray associationRequest();             // 193 bytes
QByteArray getNameListProgramInvocations();  // 36 bytes, invoke ID 2, object class 10
// 36 bytes, invoke ID 5, object class 8; with continueAfter, the list goes on after that name.
QByteArray getNameListJournals(const QByteArray &continueAfter = {});
QByteArray identifyRequest(quint8 invokeId); // 27 bytes (3 in the association, 98 in the keep-alive)
QByteArray serialNumberRequest();            // 84 bytes: "Serial_Number" and "Users"/"I01$UM$AuthMode$Val"
// Start of the program invocation "PI_Info" with the argument "Arch(:" + the first 25 characters of the
// journal name + ")" (71 bytes for a 25-character name); each character goes as its low byte.
QByteArray startJournalInfoRequest(const QString &journalName);
QByteArray concludeRequest();                // 22 bytes, unconfirmed
QByteArray releaseRequest();                 // 25 bytes: A-RELEASE in a session FINISH

// Read of one domain-specific named variable (specificationWithResult FALSE). L = 42 + name bytes.
QByteArray readVariableRequest(const QByteArray &domain, const QByteArray &item, quint32 invokeId);
constexpr quint32 kQSonicReadInvokeId = 0x12;
constexpr quint32 kFc1ReadInvokeId = 0x19;
// The domain of an FC1 parameter index: "IO" up to 11, "GasQuality" for 12-18, "FlowConv" from 19.
QByteArray fc1Domain(int parameterIndex);
// Read of a QSonic variable (invoke ID 0x12) and of an FC1 variable of a parameter index (invoke ID 0x19).
QByteArray readQSonicVariable(const QByteArray &domain, const QByteArray &item);
QByteArray readFc1Variable(int parameterIndex, const QByteArray &item);
// The serial-number variable of a QSonic meter (90 bytes).
QByteArray readQSonicSerialNumber();

}  // namespace quorvel::reader
