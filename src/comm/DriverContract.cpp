/*
 * Runs each driver call through one guarded entry and converts between raw bytes and the
 * one-byte-per-character text the drivers exchange.
 */
#include "comm/DriverContract.h"

namespace quorvel::comm {

int TDriver::DriverProc(int funcNo, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr)
{
  const int fn = funcNo & 0xFF;
  if (mbo_Busy && !allowsNestedCalls())
    return stDriverBusy;
  const TCallMark busy(mbo_Busy);  // a lost carrier ends the call by an exception
  return handle(fn, Str, P1, P2, ptr);
}

// Values the driver writes back to p1 and p2 are lost here; callers that need them use DriverProc.
int TDriver::call(int funcNo, qint64 p1, qint64 p2)
{
  QString s;
  return DriverProc(funcNo, s, p1, p2);
}

int TDriver::call(int funcNo, QString &Str, qint64 p1, qint64 p2)
{
  return DriverProc(funcNo, Str, p1, p2);
}

QByteArray bytesOfText(const QString &text, qsizetype count)
{
  // A negative or too large count means the whole text.
  if (count < 0 || count > text.size())
    count = text.size();
  QByteArray out(count, '\0');
  for (qsizetype i = 0; i < count; ++i)
    out[i] = char(text.at(i).unicode() & 0xFF);
  return out;
}

QString textOfBytes(const QByteArray &bytes)
{
  QString out(bytes.size(), QChar(0));
  for (qsizetype i = 0; i < bytes.size(); ++i)
    out[i] = QChar(ushort(uchar(bytes.at(i))));
  return out;
}

}  // namespace quorvel::comm
