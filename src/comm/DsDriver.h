// LIS-100 "DS" character protocol driver (also used for protocol "WN") over a bound connection driver.
#pragma once

#include "comm/Clock.h"
#include "comm/DriverContract.h"

namespace quorvel::comm {

// Protocol errors of the DS driver (positive results).
constexpr int dsEchoError = 2;
constexpr int dsChecksumError = 3;
constexpr int dsNoPlus = 4;
constexpr int dsPlusEchoError = 6;
constexpr int dsXYError = 7;

// Text of a non-negative result of the DS driver: its protocol errors and its wrong-state results (the
// internal status), which share numbers with the read-out's job codes but mean something else.
QString DsResultText(int code);

// Position of a character in "0123456789ABCDEF"; -1 for any other character.
int Char2Hex(QChar c);
// Sum of the characters' codes modulo 256 as two upper-case hex digits.
QString DsChecksum(const QString &data);

class TDsDriver : public TDriver {
public:
  explicit TDsDriver(Clock *clock = &Clock::system());

  static TDsDriver &instance();

  static constexpr int kVersion = 200;
  static constexpr int kMaxAttempts = 3;  // attempt counter limit: at most 4 attempts
  // Longest answer a read takes when the call names no buffer size in P1.
  static constexpr int kDefaultAnswerSize = 256;

  int InternalStatus() const;

protected:
  // fnReceive: P2 command character (low 7 bits), P1 answer buffer size (kDefaultAnswerSize when not
  // positive); Str receives the data. fnSend/fnSend2Dkm: P1 data characters of Str, P2 command.
  int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) override;

private:
  int dispatch(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr);
  int read(QString &Str, qint64 capacity, QChar cmd);
  int readAttempt(QString &answer, qint64 capacity, QChar cmd);
  int write(const QString &Str, qint64 count, QChar cmd, QChar lead, bool dkm);
  int nextChannel(qint64 pause);
  int connSend(const QString &text);
  int connReceiveChar(QChar &c);
  int connClear(qint64 what);
  int closeLink();

  Clock *m_clock;
  bool mbo_Initialized = false;
  bool mbo_Used = false;
  bool mbo_IsOpen = false;
  int min_Error = 0;
  TDriver *mpf_ConnDriver = nullptr;
};

}  // namespace quorvel::comm
