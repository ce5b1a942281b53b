// Serial connection driver: moves bytes over a COM port for the protocol drivers and the modem.
#pragma once

#include "comm/Clock.h"
#include "comm/DriverContract.h"
#include "comm/TraceLog.h"

#include <QString>

#include <optional>

namespace quorvel::comm {

// Port error mask bits (as the port's error query reports them).
constexpr quint32 CE_RXOVER = 0x0001;
constexpr quint32 CE_OVERRUN = 0x0002;
constexpr quint32 CE_RXPARITY = 0x0004;
constexpr quint32 CE_FRAME = 0x0008;
constexpr quint32 CE_BREAK = 0x0010;

// Result of a port that refuses its settings.
constexpr int ERROR_INVALID_PARAMETER = 87;

// Control lines to watch while receiving (fnSetSingleValue item 6).
constexpr unsigned msCheckCTS = 1;
constexpr unsigned msCheckDSR = 2;
constexpr unsigned msCheckDCD = 4;

// Parity codes: N none, O odd, E even, M mark, S space.
enum TParityCode : int { pcNone = 0, pcOdd = 1, pcEven = 2, pcMark = 3, pcSpace = 4, pcUnknown = 255 };

// The settings of the open port.
struct TPortSettings {
  int baud = 9600;
  int byteSize = 8;
  int parity = pcNone;
  int stopBits = 0;  // 0 one, 1 one and a half, 2 two
  bool checkParity = true;
};

// The parameter text of fnOpen, e.g. "COM3:9600,E,7,1,IGP0,TO700". Missing parts are empty.
struct TOpenText {
  QString port;
  std::optional<int> baud;
  std::optional<int> parity;
  std::optional<int> byteSize;
  std::optional<int> stopBits;  // port code: number of stop bits minus one
  bool ignoreParity = false;    // IGP
  std::optional<int> timeOut;   // TO<n>
  bool bad = false;             // a part that is no number
};
TOpenText parseOpenText(const QString &text);

class TSerialDriver : public TDriver {
public:
  // `programDir`: the folder of Quorvel.ini (COM port map) and "TRRS232.TXT"; the program's folder
  // when empty.
  explicit TSerialDriver(Clock *clock = &Clock::system(), const QString &programDir = QString(),
                         TTraceLog *trace = &TTraceLog::instance());
  ~TSerialDriver() override;

  // The driver of the process.
  static TSerialDriver &instance();

  static constexpr int kVersion = 204;
  // Largest receive asked of one call.
  static constexpr qint64 kMaxReceive = 65536;

  // Read-only views for tests and the trace.
  const TPortSettings &portSettings() const { return m_dcb; }
  int receiveTimeOut() const { return int(mwo_TimeOut); }
  int internalTimeOut() const { return int(mwo_InternalTO); }
  bool testParity() const { return mbo_TestParity; }
  QString devicePath() const { return m_devicePath; }
  bool traceOn() const { return gbo_TraceLog; }

protected:
  int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) override;

  // Error mask of the port since the previous query (the query resets it).
  virtual quint32 queryCommErrors();
  // Modem status lines (bits msCheckCTS, msCheckDSR, msCheckDCD when up); false when unknown.
  virtual bool modemLines(unsigned &lines);
  // Bytes received and not read yet.
  int bytesWaiting() const;

private:
  bool isOpenState() const;
  int doOpen(const QString &text);
  void doClose();
  int doSend(QString &Str, qint64 &P1, qint64 &P2);
  int doReceive(QString &Str, qint64 &P1, qint64 &P2);
  int doClear(qint64 what);
  int doSetSingleValue(quint32 item, qint64 value, const TDriverPtr &ptr);
  int changeFormat(quint32 item, qint64 value);
  int checkLines();
  int errorStatus(quint32 mask) const;
  bool writeSettings();
  void raiseLines(bool up);
  void trace(const QString &text);
  QString portMapFile() const;

  Clock *m_clock;
  QString m_programDir;
  TTraceLog *m_trace;
  bool gbo_TraceLog = false;

  quint32 mca_Error = 0;
  TIdleCallback mpf_Idle;
  TInternalStates mse_State = 0;
  int mca_hCom = -1;
  qint64 mwo_TimeOut = 500;
  qint64 mwo_InternalTO = 100;
  bool mbo_TestParity = true;
  unsigned mse_CheckModem = 0;
  TPortSettings m_dcb;
  QString m_devicePath;
  struct Counts {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
  } m_counts;
};

}  // namespace quorvel::comm
