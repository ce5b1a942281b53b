// The IEC driver with Modbus pass-through: in Modbus mode it stands where the IEC driver stands, signs
// on without an exchange and passes the prepared Modbus requests on to the Modbus serial driver.
#pragma once

#include "comm/IecDriver.h"

namespace quorvel::comm {

class TIecModbusDriver : public TIecDriver {
public:
  explicit TIecModbusDriver(CommContext &ctx, const TIecTimeouts &timeouts = {});

  static constexpr qint64 kSignOnPause = 1500;

  bool isOpenForModbus() const { return m_open; }

protected:
  int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) override;
  bool allowsNestedCalls() const override { return true; }

private:
  int signOn(QString &Str);
  int passThrough(int fn);
  void pause(qint64 ms);

  CommContext &m_ctx;
  TDriver *m_conn = nullptr;
  TIdleCallback m_idle;
  bool m_open = false;
};

}  // namespace quorvel::comm
