// The one entry every connection and protocol driver answers: function numbers, status codes,
// state bits and the re-entry guard.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace quorvel::comm {

// Function numbers; only the low 8 bits of a function number are examined.
enum TFuncNo : int {
  fnInit = 0,
  fnConnect = 1,
  fnOpen = 2,
  fnSend = 3,
  mbSend = 4,
  mbSendzap = 5,
  fnReceive = 6,
  mbReceive = 7,
  fnClear = 8,
  fnClose = 9,
  fnDisconnect = 10,
  fnEnd = 11,
  fnGetStatus = 12,
  fnGetPropertys = 13,
  fnSetSingleValue = 14,
  fnSpecialFunc1 = 15,
  fnSpecialFunc2 = 16,
  fnSpecialFunc3 = 17,
  fnSpecialFunc4 = 18,
  fnSpecialFunc5 = 19,
  fnSpecialFunc6 = 20,
  fnSend2Dkm = 21,
};

// Status constants: 0 success, negative driver errors; positive results are protocol/device errors.
constexpr int stOK = 0;
constexpr int stBadID = -1;
constexpr int stAllrOpen = -2;
constexpr int stNotOpen = -3;
constexpr int stMemory = -4;
constexpr int stDefault = -5;
constexpr int stHardware = -10;
constexpr int stBytesize = -11;
constexpr int stBaudrate = -12;
constexpr int stTimeOut = -13;
constexpr int stTelegram = -14;
constexpr int stChecksum = -15;
constexpr int stNak = -16;
constexpr int stNotLoaded = -17;
constexpr int stDriverBusy = -20;
constexpr int stOrderUnkown = -21;
constexpr int stOrderNotAvail = -22;
constexpr int stNotInitialized = -23;
constexpr int stNotOpened = -24;
constexpr int stNotConnected = -25;
constexpr int stErrorDuringConnect = -26;
constexpr int stAlwaysConnected = -27;
constexpr int stAlreadyOpened = -28;
constexpr int stDrvAddNil = -29;
constexpr int stCommError = -30;
constexpr int stAbort = -31;
constexpr int stParameterError = -32;
constexpr int stErrNoCTS = -33;
constexpr int stErrNoDSR = -34;
constexpr int stErrNoDCD = -35;
constexpr int stOrdNoFailure = -36;

// State bits handed out by fnGetStatus in P1.
constexpr qint64 gsInitialized = 1;
constexpr qint64 gsUsed = 2;
constexpr qint64 gsConnected = 4;
constexpr qint64 gsOpen = 8;

enum TInternalState : unsigned { isInitialized = 1, isUsed = 2, isConnected = 4, isOpen = 8 };
using TInternalStates = unsigned;  // bit set of TInternalState, same bits as gs*

// Property values of fnGetPropertys (P1).
constexpr qint64 prNone = 0;
constexpr qint64 prConnectable = 1;

// Items of fnSetSingleValue shared by the drivers.
enum TSingleValueItem : int {
  svBaudRate = 0,
  svTimeOut = 1,
  svByteSize = 2,
  svParity = 3,
  svStopBits = 4,
  svIdleFunction = 5,
  svControlLines = 6,  // IEC drivers: first-character time-out
  svInternalTO = 7,    // IEC drivers: attempts
  svCheckParity = 8,   // IEC drivers: answer buffer size
};

// Polled while a driver waits; non-zero means "stop".
using TIdleCallback = std::function<int()>;

class TDriver;

// Holds a busy mark for the length of one call, also when the call ends by an exception; a call
// nested inside another leaves the mark to the outer one.
class TCallMark {
public:
  explicit TCallMark(bool &mark) : m_mark(mark), m_outer(!mark) { mark = true; }
  ~TCallMark()
  {
    if (m_outer)
      m_mark = false;
  }
  TCallMark(const TCallMark &) = delete;
  TCallMark &operator=(const TCallMark &) = delete;

private:
  bool &m_mark;
  bool m_outer;
};

// What the original passed through the text pointer for a few functions instead of a text:
// the connection driver to bind (fnConnect) and the idle callback (fnSetSingleValue item 5).
struct TDriverPtr {
  TDriver *driver = nullptr;
  TIdleCallback idle;
};

// One driver. `DriverProc` is the entry (TDriverProc): Str is a wide text buffer carrying one byte per
// character (low 8 bits) for the byte-moving functions; P1 and P2 are 64-bit in/out values.
// A call that arrives while the same driver is inside a call is refused with stDriverBusy, unless the
// driver allows nested calls.
class TDriver {
public:
  virtual ~TDriver() = default;

  int DriverProc(int funcNo, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr = {});

  // Conveniences over DriverProc for callers without a text or values to pass.
  int call(int funcNo, qint64 p1 = 0, qint64 p2 = 0);
  int call(int funcNo, QString &Str, qint64 p1 = 0, qint64 p2 = 0);

  bool busy() const { return mbo_Busy; }

protected:
  // The driver's work for one call; fn is already reduced to its low 8 bits.
  virtual int handle(int fn, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr) = 0;
  // The IEC driver with Modbus pass-through and the Modbus serial driver run nested calls.
  virtual bool allowsNestedCalls() const { return false; }

private:
  bool mbo_Busy = false;
};

// Byte text helpers: one byte per character, low 8 bits.
QByteArray bytesOfText(const QString &text, qsizetype count = -1);
QString textOfBytes(const QByteArray &bytes);

}  // namespace quorvel::comm
