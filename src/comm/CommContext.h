// State of one job shared by the drivers, the communication class and the read-out, plus the small
// interfaces through which the lower layers talk to whatever window (or headless host) runs the job.
#pragma once

#include "comm/Clock.h"
#include "comm/ModbusRecords.h"
#include "comm/ModbusState.h"
#include "comm/Settings.h"

#include <QString>

#include <array>
#include <memory>

namespace quorvel::comm {

// Log of the current job: kinds "M" message, "E" error, "D" question put to the user.
class LogSink {
public:
  virtual ~LogSink() = default;
  virtual void Write2Log(const QString &kind, const QString &message) = 0;
};

// Modal questions and messages. Results follow the modal-result numbering of the suite.
class UserPrompt {
public:
  enum DlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
  enum Button { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
  enum Result { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };
  virtual ~UserPrompt() = default;
  // The message box centred on the active form.
  virtual int MessageDlgCenter(const QString &message, DlgType type, int buttons) = 0;
};

// A prompt that answers every question with a fixed result (unattended programs and tests).
class DefaultPrompt : public UserPrompt {
public:
  explicit DefaultPrompt(int answer = mrOk) : m_answer(answer) {}
  int MessageDlgCenter(const QString &message, DlgType, int) override
  {
    lastMessage = message;
    ++count;
    return m_answer;
  }
  QString lastMessage;
  int count = 0;

private:
  int m_answer;
};

// Raw receive buffer of the multi-block mode: 4000 bytes and a terminating zero.
using TBuferByte = std::array<quint8, 4001>;

struct CommContext {
  virtual ~CommContext() = default;

  // Services.
  Clock *clock = &Clock::system();
  LogSink *log = nullptr;        // job log; nothing is logged when null
  UserPrompt *prompt = nullptr;  // questions; the default answer is taken when null

  // Settings of the current device.
  TSettings gre_Settings;

  // Current device.
  QString gst_Path;     // program folder (ends with a separator)
  QString gst_LogFile;  // current job log
  QString TypeDevice;   // e.g. "EK280"
  QString ProtocolDev;  // "Lis200", "Modbus", "MMS"
  qint32 ModbusTip = 0; // 1 RTU, 2 ASCII, 3 archive read-out
  QChar gch_TimeRequest; // DS command character asking a LIS-100 device for its time

  // Modes set by the pages.
  bool paramMOdbusChaked = false;  // Modbus mode
  bool bReadAndWriteZnach = false; // single-value panel reads or writes
  bool gbo_UsrCancel = false;      // the user cancelled the job
  // Unattended build: a modem failure is logged (kind "W"); a failed dial ends on its missing CONNECT; the
  // hang-up empties the receive buffer before "+++" and does not wait for the answer to ATH.
  bool modemFailuresLogged = false;

  // Multi-block archive read over TCP.
  bool bReadArchiveMoreBlokRead = false;
  TBuferByte buferByte{};
  qint32 iCountLenAnswer = 0;
  qint32 iCountTelegrammInAnswer = 0;
  bool bReadParamArc = false;

  // RDT mode and the last answer block's framing characters.
  bool gbo_WriteArcTxt = false;
  QString gstr_BegChar;
  QString gstr_EndChar;
  QString gstr_ch_BCC;

  // KPRG adapter.
  bool gbo_UseKPRG = false;
  QString gst_ErrKPRG;
  bool gbo_ErrKPRG = false;

  // Modbus mode: the poll's prepared requests (RTU or archive read request of 8 bytes, ASCII read
  // request of 17 characters, write request of its own length) and the reader state the Modbus driver
  // and the decoders share.
  QByteArray lcha_Buffer;
  QByteArray lcha_BufferASCII;
  QByteArray lcha_Bufferzap;
  bool stop = false;               // the poll stopped: replies are no longer decoded
  bool boolQS = false;             // a QSonic or FC1 device is selected ...
  QString nameQS;                  // ... and its caption holds "QSonic" or "FC1"
  bool boolEK = false;
  QString nameEK;
  bool WriteParam = false;         // a write request is pending
  bool SaveInFile = false;         // dump mode: QSonic and FC1 values go to "1.txt"
  qint32 numcol = 0;               // row and column cursor of the Modbus page's grids
  qint32 numrow = 0;
  bool EnableConnectModbus = false;
  qint32 iCountAnswerZero = 0;     // consecutive empty Modbus answers
  qint64 ModbusAnswers = 0;        // Modbus answers taken (not exceptions) since the program started
  QString ModbusLastMiss;          // what the last request that got no answer met instead
  QString ModbusReplyRefused;      // a decoder refused the reply it was handed (not what was asked): why
  bool ModbusNoAnswer = false;     // the Modbus receive closed the connection for lack of answers
  QString ModbusNoAnswerCause;     // ... and why, when more than that no answer came (empty otherwise)
  int ModbusPortError = 0;         // system error of the port that failed a Modbus read or write (errno)
  QString ModbusArchiveFailure;    // why the Modbus archive read-out stopped short (empty: it did not)
  // A frame more than the asks came (a repeated answer, a line a frame behind): the values of the reading
  // under way may answer other registers; the poll reads it again.
  bool ModbusShifted = false;
  // The request (without check bytes) that checks the step of the line once the reading's last register has
  // answered; the poll sets it before sending that register, the driver asks it.
  QByteArray ModbusCheckRequest;
  // Requests whose answers had not come when the port's last session closed (on `clock`): the next
  // session on that port watches for them, so that a stale answer never answers its first requests.
  struct ModbusOwedRequest {
    QByteArray frame, request;
    qint32 tip = 0;
    qint64 sentAt = 0;
  };
  QString ModbusOwedPort;
  QList<ModbusOwedRequest> ModbusOwed;
  qint32 Logiclevel = 0;           // 1: register numbers are 1-based ("Логический")
  qint32 AdrParamInt = 0;          // register number of the request being answered
  std::array<std::array<qint32, 8>, 6> ParamPathInteger{};
  std::array<std::array<double, 8>, 6> ParamPathDouble{};
  TModbusOptions modbusOptions;
  // Records of the connection, created by the Modbus page when it connects.
  std::shared_ptr<TEKModbusParam> EKMP;
  std::shared_ptr<TQSonicParam> QSMP;
  std::shared_ptr<TQsonicParamPath> QSPP;
  std::shared_ptr<TFC1ModbusParam> FCMP;
  TModbusDecoders *modbusDecoders = nullptr;  // the default decoders when null

  // The Modbus page's connect/disconnect button (pressed after a failed port open in Modbus mode and
  // after four empty answers), and a cell of its online grid. Nothing and empty without a page.
  virtual void btnConnectModbusClick() {}
  virtual QString modbusGridCell(int row, int col) const
  {
    Q_UNUSED(row);
    Q_UNUSED(col);
    return {};
  }

  // Helpers for the services above.
  void logLine(const QString &kind, const QString &message) const
  {
    if (log)
      log->Write2Log(kind, message);
  }
  // A line of the Modbus exchange: the job log and, where there is one, the Modbus page's log.
  virtual void modbusLogLine(const QString &kind, const QString &message) { logLine(kind, message); }
  int ask(const QString &message, UserPrompt::DlgType type, int buttons, int defaultResult) const
  {
    return prompt ? prompt->MessageDlgCenter(message, type, buttons) : defaultResult;
  }
};

}  // namespace quorvel::comm
