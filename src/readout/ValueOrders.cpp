/*
 * Sends the read-out's value orders through the protocol driver and shapes what comes back.
 * ReadValue enlarges the receive buffer, repeats R1 until the answer holds a bracket pair or the
 * attempts run out, lets CheckReadResult turn failure codes into exceptions, then strips and
 * converts the text. Over a TCP link an answer without brackets is first rebuilt from the raw
 * bytes kept in the ReadoutContext. The two write functions send W1 once and differ in how a
 * failure reaches the caller. The cancel flag in the same context drives CheckAbort and Idle.
 */
#include "readout/ValueOrders.h"

#include "comm/CommClass.h"
#include "comm/Modem.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutErrors.h"
#include "common/Token.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace quorvel::readout {

using namespace quorvel::comm;

namespace {

// Both ends are inclusive: from 3 to 7 takes five bytes, so the brackets themselves are kept.
QString widen(const QByteArray &raw, qsizetype from, qsizetype to)
{
  return textOfBytes(raw.mid(from, to - from + 1));
}

// Last "(" before position `below` (position 0 does not count); -1 when none.
qsizetype lastOpenBelow(const QByteArray &raw, qsizetype below)
{
  // Capping at the buffer's size keeps the index in range; an empty buffer skips the loop and
  // gives -1.
  for (qsizetype i = qMin(below, raw.size()) - 1; i > 0; --i)
    if (raw.at(i) == '(')
      return i;
  return -1;
}

// First ")" above position `above` whose `gap`-th following byte is not ")"; -1 when none.
qsizetype firstCloseAbove(const QByteArray &raw, qsizetype above, int gap)
{
  // With a gap of 3, a ")" at 20 is passed over when byte 23 is also ")". A position beyond the
  // end counts as no bracket, so a final ")" qualifies.
  for (qsizetype i = above + 1; i < raw.size(); ++i)
    if (raw.at(i) == ')' && !(i + gap < raw.size() && raw.at(i + gap) == ')'))
      return i;
  return -1;
}

// A repaired archive-type answer must start with a type the archive can have; "(1)" asks again.
QString checkArchiveType(const QString &head, const QString &answer)
{
  // The entries are prefixes, so "50" also accepts "501". An answer whose head matches no key is
  // returned unchanged.
  static const struct {
    const char *key;
    QStringList starts;
  } rows[] = {
      {"1:A32", {QStringLiteral("50")}},
      {"2:A32", {QStringLiteral("34")}},
      {"3:A32", {QStringLiteral("113"), QStringLiteral("65"), QStringLiteral("16"), QStringLiteral("26"), QStringLiteral("36")}},
      {"4:A32", {QStringLiteral("3")}},
      {"5:A32", {QStringLiteral("35")}},
      {"7:A32", {QStringLiteral("20")}},
  };
  const qsizetype open = answer.indexOf(QLatin1Char('('));
  const QString value = open >= 0 ? answer.mid(open + 1) : answer;
  for (const auto &row : rows) {
    if (!head.contains(QLatin1String(row.key)))
      continue;
    const bool passes = std::any_of(row.starts.begin(), row.starts.end(),
                                    [&](const QString &s) { return value.startsWith(s); });
    if (!passes)
      return QStringLiteral("(1)");
  }
  return answer;
}

}  // namespace

int SetReceiveBufferSize(TCommClass &cc, qint64 size)
{
  QString none;
  qint64 item = 8;
  return cc.ProtDriver(fnSetSingleValue, none, item, size);
}

QString StripAnswer(const QString &answer, TStripMode mode)
{
  const qsizetype open = answer.indexOf(QLatin1Char('('));
  if (open < 0 || mode == smNothing)
    return answer;
  if (mode == smOrder)
    return answer.mid(open);
  // One closing bracket is removed, so brackets within the value survive: "1:180.0(a(b))" gives
  // "a(b)".
  QString text = answer.mid(open + 1);
  if (text.endsWith(QLatin1Char(')')))
    text.chop(1);
  return text;
}

QString RepairTcpAnswer(const QString &answer, const QByteArray &rawBuffer)
{
  // The search covers at most 4001 bytes and ends at the first zero byte, so whatever lies behind
  // it in the buffer cannot supply a bracket.
  QByteArray raw = rawBuffer.left(4001);
  if (const qsizetype zero = raw.indexOf('\0'); zero >= 0)
    raw.truncate(zero);
  const QString head = answer.left(21);
  qsizetype open = -1, close = -1;
  const bool a32 = head.contains(QLatin1String(":A32"));
  // These two addresses have their own search windows. Here "(" is looked for from position 8 down
  // to 1 and ")" from 18 on; for "2:030" the ranges are 10 down to 1 and 45 on.
  if (!a32 && head.contains(QLatin1String("1:01B"))) {
    open = lastOpenBelow(raw, 9);
    close = firstCloseAbove(raw, 17, 3);
  } else if (!a32 && head.contains(QLatin1String("2:030"))) {
    open = lastOpenBelow(raw, 11);
    close = firstCloseAbove(raw, 44, 4);
  } else {
    // Other answers take the first ")" and the nearest "(" before it, which is the innermost pair.
    close = raw.indexOf(')');
    open = close > 0 ? lastOpenBelow(raw, close) : -1;
  }
  // Without a proper pair the driver's own answer is kept rather than a fragment of the buffer.
  if (open <= 0 || close < 0 || close < open)
    return answer;
  const QString repaired = widen(raw, open, close);
  return a32 ? checkArchiveType(head, repaired) : repaired;
}

void CheckReadResult(const ReadoutContext &ctx, int result)
{
  switch (result) {
  case 0:
  case 67:
  case 18:
  case 19:
    return;
  case stErrNoDCD:
    throw EModemNoCarrier(QStringLiteral("Модем не готов"));
  case stErrNoDSR:
  case stErrNoCTS:
    throw EModemNotReady(QStringLiteral("Модем не готов"));
  case stAbort:
    throw EUserAbort(QStringLiteral("Прервано пользователем"));
  default:
    // Reached after the modem and abort codes, so those raise in Modbus mode too, while other
    // results are let through.
    if (ctx.paramMOdbusChaked)
      return;
    // The message is a status text, not the "#<code>" form that the single-value console parses.
    throw EReadOutErr(DriverStatusText(result));
  }
}

// A repeat happens when the result was accepted but the text lacks a bracket pair; an error result
// leaves at once through CheckReadResult. After the last attempt the text is returned as it
// stands, without an exception.
QString ReadValue(ReadoutContext &ctx, TCommClass &cc, const QString &address, TStripMode mode, QString *answerOut)
{
  SetReceiveBufferSize(cc, kReadBufferSize);
  QString buffer;
  // Stays false until the driver has returned once, so a throw from the first call leaves
  // `answerOut` untouched instead of reporting the request as an answer.
  bool received = false;
  // Works on the buffer as it is at the time of the call, so the normal and the failing way out
  // shape the answer alike. With gbo_WriteArcTxt set the escapes stay undecoded.
  const auto result = [&] {
    QString text = StripAnswer(buffer, mode);
    if (!ctx.gbo_WriteArcTxt)
      Hex2Cyr(text);
    return text;
  };
  try {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      // Set anew for each attempt, because the previous call has replaced the address with its
      // answer.
      buffer = address;
      qint64 p1 = 'R', p2 = 1;
      const int rc = cc.ProtDriver(fnReceive, buffer, p1, p2);
      received = true;
      // A checked answer over TCP is whole, as over a serial line: it keeps its address and all its
      // brackets (an archive type still has to be one its archive can have). The raw bytes stand in
      // only for an answer that holds no bracket pair at all.
      const bool bracketed = buffer.contains(QLatin1Char('(')) && buffer.contains(QLatin1Char(')'));
      // Limited to result 0: the raw bytes are not consulted for the other accepted codes, nor
      // while bReadArchiveMoreBlokRead is set.
      if (ctx.gre_Settings.mbo_UseWiFi && !ctx.bReadArchiveMoreBlokRead && rc == 0) {
        if (!bracketed)
          buffer = RepairTcpAnswer(buffer, QByteArray(reinterpret_cast<const char *>(ctx.buferByte.data()),
                                                      qsizetype(ctx.buferByte.size())));
        else if (buffer.left(21).contains(QLatin1String(":A32")))
          buffer = checkArchiveType(buffer.left(21), buffer);
      }
      CheckReadResult(ctx, rc);
      if (buffer.contains(QLatin1Char('(')) && buffer.contains(QLatin1Char(')')))
        break;
    }
  } catch (...) {
    SetReceiveBufferSize(cc, kDefaultBufferSize);
    if (answerOut && received)
      *answerOut = result();
    throw;
  }
  SetReceiveBufferSize(cc, kDefaultBufferSize);
  const QString text = result();
  if (answerOut)
    *answerOut = text;
  return text;
}

// 0 stands for a successful write as well as for a swallowed exception; WriteValueOrRaise lets
// both kinds of failure surface.
int WriteValue(TCommClass &cc, const QString &order, const QString &data)
{
  try {
    QString text = QStringLiteral("%1(%2)").arg(order, data);
    qint64 p1 = 'W', p2 = 1;
    return cc.ProtDriver(fnSend, text, p1, p2);
  } catch (...) {
    return 0;
  }
}

void WriteValueOrRaise(TCommClass &cc, const QString &order, const QString &value)
{
  QString text = QStringLiteral("%1(%2)").arg(order, value);
  qint64 p1 = 'W', p2 = 1;
  const int rc = cc.ProtDriver(fnSend, text, p1, p2);
  if (rc != 0)
    throw EReadOutErr(DriverStatusText(rc));
}

void CheckAbort(const ReadoutContext &ctx)
{
  if (ctx.gbo_UsrCancel)
    throw EUserAbort(QStringLiteral("Прервано пользователем!"));
}

int Idle(const ReadoutContext &ctx)
{
  // Events are run before the flag is read, so a cancel click handled here is already reported by
  // this call. Without an application object there are no events to run.
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
  return ctx.gbo_UsrCancel ? 1 : 0;
}

QDateTime IECToDateTime(const QString &text)
{
  // The pattern checks just the shape and allows single digits; QDate and QTime check the ranges.
  // "2024-02-30,10:00:00" matches but is refused as a date.
  static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)-(\\d+)-(\\d+),(\\d+):(\\d+):(\\d+)\\s*$"));
  const auto m = re.match(text);
  const QDate date = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
  const QTime time = m.hasMatch() ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()) : QTime();
  if (!date.isValid() || !time.isValid())
    throw common::ConversionError(QStringLiteral("'%1' is not a valid date and time").arg(text));
  return QDateTime(date, time);
}

QString DateTimeToIEC(const QDateTime &value)
{
  // Case matters in the pattern: MM is the month and mm the minutes. Milliseconds are dropped, and
  // an invalid value gives an empty text.
  return value.toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
}

}  // namespace quorvel::readout
