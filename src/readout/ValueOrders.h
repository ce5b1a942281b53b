// Value read and write orders of the read-out: every value goes through ReadValue (IEC order R1 with
// retries, error mapping, stripping, character conversion); values are written with W1.
#pragma once

#include "readout/ReadoutTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

struct ReadoutContext;

constexpr int kReadAttempts = 11;
constexpr int kReadBufferSize = 8192;
constexpr int kDefaultBufferSize = 1024;

// Reads one address ("1:180.0(1)") with R1 through the protocol driver of `cc`. Raises
// EModemNoCarrier, EModemNotReady, EUserAbort or EReadOutErr by the driver's result (codes 0, 67,
// 18 and 19 are answers). `answer`, when given, receives the stripped answer also when an exception
// leaves the read.
QString ReadValue(ReadoutContext &ctx, comm::TCommClass &cc, const QString &address, TStripMode mode,
                  QString *answer = nullptr);

// Sets the protocol driver's receive buffer size (item 8 of its single values).
int SetReceiveBufferSize(comm::TCommClass &cc, qint64 size);

// Raises the exception a read result stands for; returns for accepted results (and, in the Modbus
// mode of the read-out, for any result not naming the modem or an abort).
void CheckReadResult(const ReadoutContext &ctx, int result);

// Stripping of an answer: smAll the text inside the brackets, smOrder from the first "(" on,
// smNothing all of it; an answer without "(" stays whole.
QString StripAnswer(const QString &answer, TStripMode mode);

// The answer of a TCP link taken from the raw receive buffer (see the rules in the source); the
// answer unchanged when no bracket pair qualifies.
QString RepairTcpAnswer(const QString &answer, const QByteArray &raw);

// W1 of "order(data)"; the driver's result, exceptions swallowed (result then 0).
int WriteValue(comm::TCommClass &cc, const QString &order, const QString &data);
// W1 of "order(value)"; a non-zero result raises EReadOutErr with its job-message text.
void WriteValueOrRaise(comm::TCommClass &cc, const QString &order, const QString &value);

// Raises EUserAbort "Прервано пользователем!" when the user cancelled.
void CheckAbort(const ReadoutContext &ctx);
// Idle callback of the drivers: runs the event loop once; 1 when the user cancelled.
int Idle(const ReadoutContext &ctx);

// "yyyy-mm-dd,hh:nn:ss" <-> date-time; a malformed text raises common::ConversionError.
QDateTime IECToDateTime(const QString &text);
QString DateTimeToIEC(const QDateTime &value);

// The code unchanged (the message is dropped).
inline int SetMessAndResult(const QString &, int code)
{
  return code;
}

}  // namespace quorvel::readout
