// IEC 62056-21 mode C protocol driver: sign-on, identification, mode selection with baud switch,
// P/W/E orders through fnSend and R orders through fnReceive, partial blocks with a callback,
// sign-off. Runs on a bound connection driver (serial or TCP).
#pragma once

#include "comm/CommContext.h"
#include "comm/DriverContract.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace quorvel::comm {

// Control characters of the protocol.
constexpr char kSOH = 1, kSTX = 2, kETX = 3, kEOT = 4, kACK = 6, kLF = 10, kCR = 13, kNAK = 21;

// Time-outs of the driver in ms (reader settings file, section "CONNECT").
struct TIecTimeouts {
  qint32 min_FirstSignTO = 6000;       // first character of a telegram answer
  qint32 min_NextSignTO = 5000;        // further characters, and the mode selection's answer
  qint32 min_IdentFirstSignTO = 20000; // first character of the identification
  qint32 min_IdentNextSignTO = 1500;   // further characters of the identification

  // Keys "FirstSignTO", "NextSignTO", "IdentFirstSignTO", "IdentNextSignTO" of [CONNECT] of the
  // given file; missing keys or file keep the defaults.
  static TIecTimeouts fromFile(const QString &iniPath);
};

// A block callback of an R order: called as callback(6, block text, P1 = text length, P2); a
// non-zero result ends the read with that status. Passed to fnReceive in TDriverPtr::driver.
class TBlockCallback : public TDriver {
public:
  using Fn = std::function<int(int funcNo, QString &block, qint64 &P1, qint64 &P2)>;
  explicit TBlockCallback(Fn fn) : m_fn(std::move(fn)) {}

protected:
  int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &) override
  {
    return m_fn ? m_fn(fn, Str, P1, P2) : 0;
  }

private:
  Fn m_fn;
};

class TIecDriver : public TDriver {
public:
  explicit TIecDriver(CommContext &ctx, const TIecTimeouts &timeouts = {});

  static constexpr int kVersion = 207;
  static constexpr int kIdentSize = 128;
  static constexpr int kRequestSize = 256;
  static constexpr int kInternalAnswerSize = 2048;

  // --- Pure helpers of the wire format ---
  // Exclusive OR of all the bytes (from the order letter or first data byte up to and including ETX).
  static char BCC(const QByteArray &bytes);
  // SOH, letter, '0' + low 4 bits of the number, STX, data, ETX, BCC.
  static QByteArray buildTelegram(char letter, int number, const QByteArray &data);
  // SOH "B0" ETX BCC.
  static QByteArray signOffFrame();
  // Device type of an identification ("EK270", "ЭK270", "ОРН-TK12"); empty when not recognised.
  static bool recognise(const QByteArray &ident, QString *devType);
  // "(#0012)" -> true, 12; "(#0X12)" -> true, 0; anything not starting with "(#" -> false.
  static bool deviceError(const QString &answer, int *code);
  // Baud rate of an identification's baud character '0'..'7'; 0 for any other character.
  static int baudOfChar(QChar c);

  // --- Unit values ---
  QString gst_DevType;     // device type recognised at the last sign-on
  TIecTimeouts timeouts;

  // Answer numbering of the archive read-out (the read-out binds its own counters; by default the
  // driver keeps them itself).
  void bindAnswerNumbers(qint32 &number, qint32 &globalNumber, qint32 &recording);
  // Device type of the job's archive definitions (the answer-number check depends on it).
  std::function<QString()> archivDeviceType;
  // Evaluates the five characters of a KPRG adapter error ("err.."), when set.
  std::function<void(const QString &)> GetErrKPRG;

  // --- Read-only views (tests, trace) ---
  TInternalStates state() const { return mse_State; }
  QChar baudId() const { return mch_BaudID; }
  int mode() const { return min_Mode; }
  qint64 timeOut() const { return mlo_TimeOut; }
  int attempts() const { return min_Attempts; }
  int receiveBufferSize() const { return mdw_ReceiveBufferSize; }

protected:
  int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) override;

private:
  bool has(TInternalState s) const { return (mse_State & s) != 0; }
  int conn(int fn, QString &Str, qint64 p1, qint64 p2);
  int conn(int fn, qint64 p1 = 0, qint64 p2 = 0);
  int setConn(int item, qint64 value);
  int sendBytes(const QByteArray &bytes);
  int receiveChar(QChar &c);
  // Waits, giving the idle function its turn; true when the idle function asked to abort.
  bool pause(qint64 ms);

  int signOn(QString &Str, qint64 P2);
  int readIdentification(QByteArray &ident, int *stop);
  int modeSelection(QString &Str, qint64 P1, qint64 P2);
  int telegram(char letter, int number, QString &Str, bool isReceive, TDriver *callback);
  // After `first`, a character that is no telegram: raises ECarrierLost when the modem reports NO CARRIER.
  void carrierCheck(QChar first);
  // The message of a lost carrier, then ECarrierLost.
  [[noreturn]] void carrierLost();
  // Raises ECarrierLost when the modem's NO CARRIER stands in the text.
  void carrierLostIfReported(const QString &text);
  // Reads up to `count` characters after those `seen`, each within `charMs`, until the modem's NO CARRIER
  // ends them (then raises ECarrierLost).
  void scanForNoCarrier(QByteArray seen, int count, qint64 charMs);
  // Takes in what came since the last answer (at most kPendingChars characters) before it is dropped:
  // raises ECarrierLost when the modem reported NO CARRIER there.
  void pendingCarrierCheck();
  static constexpr int kPendingChars = 512;
  int readAnswer(char begin, QString &buf, int size, QChar *endChar);
  int readTcpAnswer(char begin, QString &buf, int size, QChar *endChar);
  int skipEcho();
  void recordFrame(char begin, QChar end, char check);
  bool answerSeenBefore(const QString &block);
  int signOff();
  bool sharedBufferEndsWith(char c) const;
  QString sharedBufferText() const;
  QByteArray sharedBufferBytes() const;

  CommContext &m_ctx;

  // Driver record.
  TInternalStates mse_State = 0;
  int min_Error = 0;
  TDriver *mpf_ConnDriver = nullptr;
  TIdleCallback mpf_Idle;
  qint64 mlo_MaxBaud = 0;
  qint64 mlo_StartBaud = 0;
  QChar mch_BaudID = QLatin1Char(' ');
  int min_Mode = -1;
  qint64 mlo_TimeOut;
  int min_Attempts = 3;
  int mdw_ReceiveBufferSize = 1024;

  QByteArray m_lastRequest;  // the telegram last sent (a line may echo it)

  qint32 m_ownNumbers[3] = {0, 0, 0};
  qint32 *m_answerNumber = &m_ownNumbers[0];
  qint32 *m_answerGlobal = &m_ownNumbers[1];
  qint32 *m_answerRecording = &m_ownNumbers[2];
};

}  // namespace quorvel::comm
