// The communication class: binds one connection driver and one protocol driver, opens and closes
// the link, reads the device's lock state and watches the link on a timer. Its events are signals.
#pragma once

#include "comm/CommContext.h"
#include "comm/DriverContract.h"
#include "common/Error.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quorvel::comm {

class TCommClassException : public common::Error {
public:
  using Error::Error;
};

enum TCommFlags : unsigned {
  cfNoSetSpeedIEC = 1,
  cfCheckActivity = 2,
  cfCheckLock = 4,
  cfDeinitOnClose = 8,
  cfUnloadOnClose = 16,
  cfCheckCTS = 32,
  cfCheckDSR = 64,
  cfCheckDCD = 128,
};
using TSetCommFlags = unsigned;

enum TLock : int { loNone = 0, loApproval = 1, loManufacturer = 2, loDistributor = 3, loCustomer = 4 };
enum TLockstate : int { lsUndefined = 0, lsOpen = 1, lsClose = 2 };
enum TCommInternalState : unsigned { isDriverLoaded = 1, isDriverInitialized = 2, isOpened = 4 };
enum TSupportedProtocols : unsigned { isIEC = 1, isWN = 2, isDS = 4 };

constexpr int WM_LockChanged = 1124;
constexpr int WM_LostConnection = 1125;
constexpr int WM_DeviceTime = 1126;

class TCommClass;

// The drivers a communication object binds: the connection driver and the protocol driver.
struct TDriverSet {
  TDriver *connection = nullptr;
  TDriver *protocol = nullptr;
};
// Chooses the drivers when the object loads them (the default follows the settings: serial or TCP,
// IEC or DS).
using TDriverFactory = std::function<TDriverSet(TCommClass &)>;

class TCommClass : public QObject {
  Q_OBJECT
public:
  // `protocol`: "WN" and "DS" select those protocols, any other text IEC.
  TCommClass(CommContext &ctx, QObject *owner, const QString &protocol, TDriverFactory factory = {});
  ~TCommClass() override;

  // --- Properties ---
  QString Port() const { return mst_Port; }
  void SetPort(const QString &port);
  QString Init() const { return mst_Init; }
  void SetInit(const QString &init);
  QString DevAdd() const { return mst_DevAdd; }
  void SetDevAdd(const QString &address) { mst_DevAdd = address; }
  QString ConDriverDLL() const { return mst_ConLayer; }
  QString ProtDriverDLL() const { return mst_ProtLayer; }
  TSetCommFlags Flags() const { return mse_Flags; }
  void SetFlags(TSetCommFlags flags);
  unsigned State() const { return mse_State; }
  TSupportedProtocols Protocol() const { return mse_Protocol; }
  int Time() const { return mwo_Time; }
  void SetTime(int ms) { mwo_Time = ms; }
  TLockstate Lock() const { return men_Lock; }
  TIdleCallback IdleFunction() const { return mpf_Idle; }
  void SetIdle(TIdleCallback idle);
  QString DeviceTime() const { return mst_DeviceTime; }
  bool Open() const { return (mse_State & isOpened) != 0; }
  void SetOpen(bool open);
  bool ActivityTimerRunning() const { return m_timer.isActive(); }
  // The port as it was opened: "COM3 (/dev/ttyS2)" for a serial line, host and port for TCP.
  QString portShown() const;

  // Lock opened after a sign-on answered 18 or 19: the device's stored access level and code.
  int StoredAccess = 0;
  QString StoredLockVal = QStringLiteral("0");
  // Turns a status into the user's text (the read-out's job-message decoder); the positive results of
  // the DS/WN protocol driver keep their own texts.
  std::function<QString(int)> JobMsgDecoder;

  // --- Operations ---
  void LoadDriver();
  void UnloadDriver();
  void InitDriver();
  void DeinitDriver();
  void OpenCommunication();
  void CloseCommunication();
  int ConDriver(int funcNo, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr = {});
  int ProtDriver(int funcNo, QString &Str, qint64 &P1, qint64 &P2, const TDriverPtr &ptr = {});
  void OpenLock(int lock, int code);
  int GetLockState(TLockstate &lock);
  void CheckComm();
  void CheckCommArc();

  // Lock state of an IEC answer: the text after the first "(" up to the first ")" is "1" for open.
  static TLockstate LockStateOfAnswer(const QString &answer);
  static QString GetLockName(int lock);
  static QString GetLockNameNew(int lock);

  // An exception a timer check or a message handler raised: kept here instead of crossing the event
  // loop. The job asks with TimerFailed() and raises it as ELinkError with RaiseTimerError().
  bool TimerFailed() const { return m_timerFailed; }
  QString TimerError() const { return m_timerError; }
  void RaiseTimerError();

signals:
  void OnLostConnection(quorvel::comm::TCommClass *sender);
  void OnLockChanged(quorvel::comm::TCommClass *sender, int lockState);
  void OnDeviceTime(quorvel::comm::TCommClass *sender);

private:
  void post(int message, int wParam);
  void WndProc(int message, int wParam);
  void TimerProc();
  void startTimer();
  void killTimer();
  QString decode(int status) const;
  bool isTcp() const;
  int linkCheck(bool post);

  CommContext &m_ctx;
  TDriverFactory m_factory;
  QString mst_Port;
  QString mst_Init;
  QString mst_DevAdd;
  QString mst_ConLayer;
  QString mst_ProtLayer;
  TSetCommFlags mse_Flags = 0;
  unsigned mse_State = 0;
  TSupportedProtocols mse_Protocol = isIEC;
  int mwo_Time = 0;
  bool mbo_TIP = false;
  TLockstate men_Lock = lsUndefined;
  int mhnd_RS232 = 0;
  int mhnd_Prot = 0;
  TDriver *mpf_ConDriver = nullptr;
  TDriver *mpf_ProtDriver = nullptr;
  TIdleCallback mpf_Idle;
  QString mst_DeviceTime;
  QTimer m_timer;
  std::unique_ptr<TDriver> m_ownProtocol;  // the IEC driver of this object (default drivers)
  std::unique_ptr<TDriver> m_ownConnection;  // the Modbus serial driver of this object (Modbus mode)
  bool m_timerFailed = false;
  QString m_timerError;
};

}  // namespace quorvel::comm
