// The scheduler's link to the central router of the communication manager: finds the router in the
// topology, keeps one TCP connection to it (a socket of the thread that creates the link), sends the
// scheduler's messages and turns what arrives into the worker's state.
#pragma once

#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/MessStream.h"
#include "acquisition/scheduler/AcquisitionState.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel::acquisition {

class TDM;

// Exit code of a scheduler that ends because the router gave no handshake.
inline constexpr int kNoHandshakeExitCode = 2;

// The reader-parameter block of a launch, and its journal copy.
struct TLaunchBlock {
  QStringList S;  // the lines sent
  QStringList J;  // the lines journalled (secrets masked)
  QString channelType;
};

// Builds the launch block from an x_device row (values by upper-case column name). Throws common::Error
// with the reason when the row cannot make one.
TLaunchBlock BuildLaunchBlock(const QHash<QString, QVariant> &row, const QDateTime &aFromDate,
                              const QDateTime &aToDate, const QString &viaMobileOperId);
// The channel type's name of InitParams and PhoneNumber.
QString LaunchChannelType(const QString &initParams, const QString &phoneNumber);
// UserLevel of an AccessLevel text (its first character).
QString LaunchUserLevel(const QString &accessLevel);

class TQuorvelLivrenConnectManager : public QObject {
  Q_OBJECT
public:
  TQuorvelLivrenConnectManager(TAcquisitionState &aAcquisitionThread, TDM &dm, QObject *parent = nullptr);
  ~TQuorvelLivrenConnectManager() override;

  QString FConnectManagerIP;
  int FConnectManagerPort = 0;
  std::atomic<bool> FConnectManagerActive{false};

  // Look-up, open and handshake wait (60 s). Without a handshake, and unless the worker is stopping, the
  // process ends after 10 s with kNoHandshakeExitCode. Returns whether the handshake came.
  bool OpenTheGateway();
  void Open();
  // Sends 4105 and closes, when the connection is open.
  void Close();
  // Reopens a closed connection (the reconnect timer). A peer that accepts the connection but does not greet
  // within the handshake wait is no manager: its connection is closed and the manager sought again.
  void FSocketReConnect();
  // The link counts as connected once the manager has greeted on an open connection.
  bool Connected() const { return m_connected && FConnectManagerActive; }

  void SendMsg_ParamCycleBegin();
  void SendMsg_ParamCycleFinish();
  void CheckFreeChannel();
  void AskNextChannel();
  // Sends the read-out launch 4111 for the device; true only when it went out on an open connection.
  // aMarkLaunch records the launch just before the frame goes out (its errors go to the caller).
  bool LaunchSession(qint64 aDevNum, const QDateTime &aFromDate, const QDateTime &aToDate,
                     const std::function<void()> &aMarkLaunch = {});
  void ClearChannelParam();

  void SetAcquisitionThreadError(const QString &iDevNum, int ErrorCode, bool stopped = false);
  void SetAcquisitionThreadChannelParam(const QString &sMessBody);
  QString IsViaMobileOperId() const;
  // The main window closes; with closesForGood, 4201 and 4105 go out on an open connection.
  void MainFormCloseHook(bool closesForGood);

  // The device number a received message names (see the code table); writes the journal line.
  qint64 DevNumFromMessage(const QString &text, int code);

  // How the process ends when the handshake fails (tests replace it).
  std::function<void(int exitCode)> terminateProcess;

private:
  // Fills the outgoing message and writes its frame; false when the connection is not open.
  bool sendMessage(int code, const QString &body = {});
  void writeFrame(const QByteArray &bytes);
  // Reads the central server's address and port; false with the journal line when it cannot.
  bool lookUpGateway(bool removeBlanks);
  void handleFrame(const QString &frame);
  void handleMessage(const QString &frame);
  void log(const QString &line);
  void pause(qint64 ms);
  void waitHandshake(qint64 ms, bool needOpen);

  void FSocketConnect();
  void FSocketError(QAbstractSocket::SocketError error);
  // The connection ended; one that ended without our close is sought again soon.
  void linkLost();
  void relink();
  // Closes a connection whose peer gave no greeting; the manager is sought again on the reconnection schedule.
  void dropSilentLink();

  TAcquisitionState &FAcquisitionThread;
  TDM &m_dm;
  QTcpSocket *FClientSocket;
  TMessSocketReader *m_reader;
  TMessQuorvel FOutMessage;
  TMessQuorvel FInMessage;
  QMutex m_sendMutex;
  std::atomic<bool> m_connected{false};
  QStringList m_pendingFrames;
  bool m_handling = false;
  bool m_closing = false;  // the scheduler closes the link itself
  bool m_reconnecting = false;
  bool m_relinking = false;  // the reconnection schedule runs FSocketReConnect
  QTimer m_relink;
  qint64 m_relinkDelayMs = 0;
};

}  // namespace quorvel::acquisition
