/*
 * Reads and writes single device values through the protocol driver, turning its result codes into
 * exceptions with readable text.
 */
#include "reader/Lis200Console.h"

#include "comm/CommClass.h"
#include "reader/DeviceErrorTexts.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"
#include "readout/ValueOrders.h"

namespace quorvel::reader {

using namespace quorvel::comm;

QString Lis200ErrorText(int code)
{
  // Stands as the result when the decoder has no text for the code.
  QString text = QStringLiteral("#%1").arg(code);
  DevErrMsgDecoder(code, text);
  return text;
}

QString Lis200ReadValue(TCommClass &cc, const QString &request, readout::TStripMode mode)
{
  readout::SetReceiveBufferSize(cc, readout::kReadBufferSize);
  QString buffer;
  try {
    for (int attempt = 0; attempt < readout::kReadAttempts; ++attempt) {
      // The driver puts the answer into the same buffer, so each attempt must set the request
      // again.
      buffer = request;
      qint64 p1 = 'R', p2 = 1;
      const int rc = cc.ProtDriver(fnReceive, buffer, p1, p2);
      if (rc != 0 && rc != 67)
        throw readout::EReadOutErr(Lis200ErrorText(rc));
      if (buffer.contains(u'(') && buffer.contains(u')'))
        break;
    }
  } catch (...) {
    // The default receive buffer size is restored on failure as well as on success, so later
    // traffic does not keep the read size.
    readout::SetReceiveBufferSize(cc, readout::kDefaultBufferSize);
    throw;
  }
  readout::SetReceiveBufferSize(cc, readout::kDefaultBufferSize);
  QString text = readout::StripAnswer(buffer, mode);
  readout::Hex2Cyr(text);
  return text;
}

void Lis200WriteValue(TCommClass &cc, const QString &order, const QString &value)
{
  QString text = QStringLiteral("%1(%2)").arg(order, value);
  qint64 p1 = 'W', p2 = 1;
  const int rc = cc.ProtDriver(fnSend, text, p1, p2);
  if (rc != 0)
    throw readout::EReadOutErr(Lis200ErrorText(rc));
}

}  // namespace quorvel::reader
