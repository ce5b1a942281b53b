// AT modem (Hayes command set, GSM modems included) driven through a connection driver: initialisation,
// GSM operator and signal check, dialling with result codes, cause query and hang-up.
#pragma once

#include "comm/CommContext.h"
#include "comm/DriverContract.h"
#include "common/Error.h"

#include <QString>

#include <functional>
#include <stdexcept>

namespace quorvel::comm {

// Statuses of the modem besides the driver statuses.
constexpr int stErrBusy = -100;
constexpr int stErrNoCarrier = -101;
constexpr int stErrNoDialtone = -102;
// The modem answered a command with ERROR (or +CME/+CMS ERROR); the answer is the line handed back.
constexpr int stErrAnswer = -103;

class EModemError : public common::Error {
public:
  using Error::Error;
};

#define QUORVEL_MODEM_ERROR(Name)            \
  class Name : public EModemError {          \
  public:                                    \
    using EModemError::EModemError;          \
  };
QUORVEL_MODEM_ERROR(EModemTimeout)
QUORVEL_MODEM_ERROR(EModemNAK)
QUORVEL_MODEM_ERROR(EModemAbort)
QUORVEL_MODEM_ERROR(EModemNotReady)
QUORVEL_MODEM_ERROR(EModemInitError)
QUORVEL_MODEM_ERROR(EModemDialing)
QUORVEL_MODEM_ERROR(EModemNoConnect)
QUORVEL_MODEM_ERROR(EModemNoCarrier)
#undef QUORVEL_MODEM_ERROR

// Declared for completeness of the modem's error classes; nothing raises it.
class TConnInfoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum TModemState { msNotInitialized = 0, msOffLine = 1, msDialing = 2, msConnected = 3 };

class TModem {
public:
  // Decoding of the modem's extended error answer (AT+CEER): the cause number of an answer (may throw
  // on an answer it cannot read) and the text of a cause. The read-out supplies its decoders.
  struct Decoders {
    std::function<int(const QString &answer)> causeCode;
    std::function<QString(int cause)> causeText;
  };

  // Talks through the connection driver `conDriver` (serial); log and clock come from the job context.
  TModem(TDriver *conDriver, CommContext *ctx, Decoders decoders = {});

  void Init(const QString &initString);
  void Dial(const QString &number);
  void Hangup();

  int ReceiveLine(QString &line, int firstCharTimeOut);
  int SendLine(QString &line, const QString &command, const QString &expected);
  [[noreturn]] static void ThrowErr(int status);
  // ThrowErr, or in the unattended build a log line "W" (and no error for a failed dial result).
  void Fail(int status);

  // Characters a dial string may hold: digits and + * # , W P T ! @ ^.
  static bool isDialText(const QString &text);

  TModemState CurrState() const { return men_State; }
  bool IsExtension = false;
  QString ExtensionStr;
  QString DialStr;
  int StdTO = 100;
  int DialTO = 30000;
  int CmdTO = 0;

private:
  int send(const QString &text);
  // ReceiveLine; with `quietCheck` any character, a line end too, is followed by the pause inside a line
  // only (a drain that waits for the line to fall quiet).
  int readLine(QString &line, int firstCharTimeOut, bool quietCheck);
  int setReceiveTimeOut(int ms);
  void drain(int timeOut, bool abortIsError);
  // Reads lines until the reply to `command`: its echo and unsolicited result codes are dropped, an
  // ERROR ends the wait with stErrAnswer. Bounded by a count of lines and about twice `timeOut`.
  int awaitReply(QString &line, const QString &command, const QString &expected, int timeOut);
  // Reads lines until a result code of a call (CONNECT.., BUSY, NO CARRIER, NO DIALTONE, NO ANSWER,
  // ERROR), for `timeOut` at most; other lines are passed over.
  int awaitDialResult(QString &line, const QString &command, int timeOut);
  void askCause();
  int waitForOk(qint64 budgetMs);
  void log(const QString &message);

  TDriver *m_con;
  CommContext *m_ctx;
  Decoders m_decoders;
  TModemState men_State = msNotInitialized;
};

}  // namespace quorvel::comm
