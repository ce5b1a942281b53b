// One automatic reader: connects back to the communication manager, registers, receives its
// parameter block, reads one LIS-200 corrector over a COM port or modem with repeated attempts and
// reports the end code. A channel of the MMS kind takes its parameters the same way and reads a QSonic
// meter or an FC1 flow computer into the database (TMmsReadout).
#pragma once

#include "acquisition/autoreader/AutoReadout.h"
#include "acquisition/autoreader/ReaderProcess.h"
#include "acquisition/protocol/ConnectReader.h"
#include "acquisition/protocol/MessQuorvel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace quorvel::acquisition {
class TMessSocketReader;
}

namespace quorvel::acquisition::autoreader {

// Exit codes of the reader process.
enum TReaderExit { kExitDone = 0, kExitBadArguments = 2, kExitNoParameters = 3 };

class TAutoReader : public QObject {
  Q_OBJECT
public:
  struct Options {
    comm::Clock *clock = &comm::Clock::system();
    QString programFolder;                 // with a closing slash; the program folder when empty
    qint64 parameterWaitMs = 60000;        // time the block has to arrive
    qint64 exitTimerStartMs = 60000;       // exit timer before the block re-arms it
    qint64 exitGraceMs = 60000;            // a read-out still running this long after the exit period is ended
    // An end message is kept this long for a manager to take it (one that is started again, too); never
    // less than minRealEndMessageKeepMs of real time (a minute), however fast the clock runs.
    qint64 endMessageKeepMs = 180000;
    qint64 minRealEndMessageKeepMs = 60000;
    qint64 reconnectWaitMs = 2000;         // wait for one connection attempt, and between attempts
  };

  TAutoReader(TReaderProcess &process, const QStringList &arguments, Options options);
  ~TAutoReader() override;

  // Starts the connection (arguments valid) or asks to end (no or bad arguments).
  void start();

  const TReaderArguments &arguments() const { return m_args; }
  bool mmsChannel() const { return m_mms; }
  TReaderProcess &process() { return m_process; }
  bool readoutRunning() const { return m_connectExecute; }

  // Actions: start the read-out, stop request, close.
  void acConnectExecute();
  void acDisconnectExecute();
  void UserCancel();
  void SetATHFlag(int value) { m_process.ATH_flag = value; }

signals:
  // The process is to end with this exit code: at once (`immediate`) or through the close timer.
  void endRequested(int exitCode, bool immediate);
  // Parameters arrived: " COM<n>:<type> №<number>" for the caption, "COM<n>:" for the application title.
  void parametersApplied(const QString &captionTail, const QString &titlePrefix);
  // The device type of an MMS channel, once the parameters are here.
  void mmsDeviceType(const QString &type);
  // Channel description of status panel 1.
  void channelDescription(const QString &text);
  // A read-out runs (start action disabled, stop action enabled) or not.
  void readoutState(bool running);

private:
  void onConnected();
  void onDisconnected();
  void onSocketError(QAbstractSocket::SocketError error);
  void onFrame(const QString &frame);
  void onParameterWait();
  void onExitTimer();
  void onGraceTimer();

  void applyParameters(const QString &text);
  void sendMessage(int code, const QString &receiver, const QString &ip, const QString &body, bool keepBody = false,
                   bool stopped = false);
  bool ensureLink();
  int runAttempts();
  void resetArchiveBoxes();
  void waitBetweenAttempts();
  void sendEndMessage(int code);
  void sendMmsEndMessage(int code);
  // Sends a reader end; one the manager cannot take now is kept for the next manager. False when kept.
  bool deliverEnd(int code, const QString &body, bool stopped);
  void endBeforeReadout();
  int runMms();
  QString mmsBody() const;
  void armTimer(QTimer &timer, qint64 clockMs);

  TReaderProcess &m_process;
  Options m_opt;
  TReaderArguments m_args;
  bool m_mms = false;
  QTcpSocket m_socket;
  std::unique_ptr<TMessSocketReader> m_reader;
  std::unique_ptr<TConnectReader> m_connectReader;
  std::unique_ptr<TAutoReadout> m_readout;
  TMessQuorvel m_out;
  QTimer m_waitParameters;
  QTimer m_exitTimer;
  QTimer m_startTimer;
  QTimer m_graceTimer;
  bool m_parametersReceived = false;
  bool m_connectExecute = false;
  bool m_linkLost = false;
  bool m_ended = false;
  bool m_timedOut = false;  // the exit period ran out during the read-out
  int m_currentSession = 0;
  int m_tries = 0;
  int m_result = 0;
  bool m_mmsRefused = false;  // the device's number did not match: the window closes after the end message
};

}  // namespace quorvel::acquisition::autoreader
