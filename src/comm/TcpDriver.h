// TCP connection driver: an IPv4 client link to a device with a LAN or WiFi interface. Received bytes go
// into the shared receive buffer of the job (CommContext::buferByte).
#pragma once

#include "comm/Clock.h"
#include "comm/CommContext.h"
#include "comm/DriverContract.h"

#include <QString>

namespace quorvel::comm {

class TTcpDriver : public TDriver {
public:
  // The job context supplies the shared receive buffer, the multi-block flags and the clock.
  explicit TTcpDriver(CommContext *ctx = nullptr);
  ~TTcpDriver() override;

  // The driver of the process.
  static TTcpDriver &instance();
  void setContext(CommContext *ctx);

  static constexpr int kVersion = 10;
  static constexpr int kSendBuffer = 256;
  static constexpr int kMaxAddress = 20;
  static constexpr int kMaxOption = 32;

  // Views for tests.
  qint64 timeOut() const { return mwo_TimeOut; }
  qint64 internalTimeOut() const { return min_InternalTO; }
  bool clearParity() const { return mbo_ClearParity; }
  int lastError() const { return mca_Error; }

protected:
  int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) override;

private:
  bool isOpenState() const;
  int doOpen(const QString &text);
  void closeSocket();
  int doSend(const QString &Str, qint64 P1, qint64 &P2);
  int doReceive(QString &Str, qint64 &P1, qint64 &P2);
  int receiveMultiBlock(QString &Str, const QString &request, qint64 P1, qint64 &P2, qint64 deadline);
  int bytesWaiting(int &count);
  bool applySocketTimeouts();
  void pumpMessages();
  Clock &clock() const;

  CommContext *m_ctx;
  CommContext m_ownContext;
  int mca_Error = 0;
  TIdleCallback mpf_Idle;
  TInternalStates mse_State = 0;
  qint64 mwo_TimeOut = 6000;
  qint64 min_InternalTO = 100;
  bool mbo_ClearParity = false;
  int mhd_socket = -1;
};

}  // namespace quorvel::comm
