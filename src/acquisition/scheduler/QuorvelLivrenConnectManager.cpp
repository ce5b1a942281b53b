/*
 * Keeps the TCP link to the communication manager and translates between its messages and the
 * worker's state. Outgoing requests and launch blocks are framed in sendMessage and written on the
 * socket's own thread; incoming frames are queued and handled one by one, which stores the granted
 * channel, the launch permission and reader errors for the worker to pick up. The link is usable
 * when two flags hold: the socket is connected, and the manager's handshake message has arrived. A
 * link lost without a close is sought again by a timer with growing delays.
 */
#include "acquisition/scheduler/QuorvelLivrenConnectManager.h"

#include "acquisition/protocol/ConnectReader.h"
#include "acquisition/protocol/MessCodes.h"
#include "acquisition/scheduler/SchedulerDM.h"
#include "common/DateWindows.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>

namespace quorvel::acquisition {

namespace {

// The error line of a reader's end message for a read its stop cut (the user's cancel, job code 13).
const QString kStoppedReadError = QStringLiteral("\r\nERROR=13:");

// Also logged when the look-up query throws, not just when the row is absent or not unique.
const QString kNotFoundText = QStringLiteral(
    "TQuorvelLivrenConnectionManager.OpenTheGateway() error: The Connection Manager Server Gateway not found in DB "
    "(Не найдены в БД данные о Центральном МС)");
const QString kNoAddressText = QStringLiteral(
    "TQuorvelLivrenConnectionManager.OpenTheGateway() error: IP address of the Connection Manager Server Gateway "
    "not found in DB");
const QString kConnecting = QStringLiteral("Соединение с Менеджером Связи...");
const QString kAwaitingHandshake = QStringLiteral("Ожидание рукопожатия от Менеджера Связи...");
const QString kHandshakeTimeout = QStringLiteral("Превышен таймаут ожидания рукопожатия от Менеджера Связи.");
const QString kRangeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const QString kCrLf = QStringLiteral("\r\n");

// Bound of the first handshake wait of a reconnection.
constexpr qint64 kReconnectHandshakeMs = 30000;
// A lost link is sought again after this, then after twice as long each time, up to the longest wait.
constexpr qint64 kFirstRelinkMs = 2000;
constexpr qint64 kMaxRelinkMs = 30000;

// A missing column and a database null both give an empty text, so callers test for emptiness
// alone.
QString rowText(const QHash<QString, QVariant> &row, const char *column)
{
  const QVariant v = row.value(QLatin1String(column));
  return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// The text after the start mark up to the end mark (or, with an empty end mark, the line end); after its
// first "=" when it holds one. Nothing when the start mark is missing.
std::optional<QString> markedPiece(const QString &text, const QString &startMark, const QString &endMark)
{
  const qsizetype start = text.indexOf(startMark);
  if (start < 0)
    return std::nullopt;
  const qsizetype from = start + startMark.size();
  qsizetype end = -1;
  if (endMark.isEmpty()) {
    end = from;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
      ++end;
  } else {
    // The search for the end mark covers the whole text, so a mark standing before the start gives
    // an end smaller than `from`, just as a missing one gives -1. Both yield an empty piece, which
    // DevNumFromMessage reports as unreadable.
    end = text.indexOf(endMark);
  }
  QString piece = end >= from ? text.mid(from, end - from) : QString();
  const qsizetype eq = piece.indexOf(u'=');
  if (eq >= 0)
    piece = piece.mid(eq + 1);
  return piece;
}

// Codes without a text here give an empty prefix, and the log line then holds just the exception's
// message.
QString sendFailureText(int code)
{
  switch (code) {
  case Quorvel_Ev_Scheduler_ParamCycleBegin:
    return QStringLiteral("Ошибка SendMsg_ParamCycleBegin; ");
  case Quorvel_Ev_Scheduler_ParamCycleFinish:
    return QStringLiteral("Ошибка SendMsg_ParamCycleFinish; ");
  case Quorvel_Ev_Scheduler_DisConnect:
  case Quorvel_Ev_Scheduler_Exit:
    return QStringLiteral("Ошибка TQuorvelLivrenConnectionManager.Close; ");
  case Quorvel_Ev_Scheduler_Connect:
    return QStringLiteral("Ошибка TQuorvelLivrenConnectionManager.FSocketConnect; ");
  default:
    return {};
  }
}

}  // namespace

// Judges the channel by punctuation alone: three dots mean a TCP/IP address; otherwise three
// commas mean port settings such as "9600,8,N,1", where a non-blank phone number makes it a modem
// channel. Dots are tested first, and any other text stays ctNotDefined.
QString LaunchChannelType(const QString &initParams, const QString &phoneNumber)
{
  TChannelType type = TChannelType::ctNotDefined;
  if (initParams.count(u'.') == 3)
    type = TChannelType::ctTCPIP;
  else if (initParams.count(u',') == 3)
    type = phoneNumber.trimmed().isEmpty() ? TChannelType::ctNoModem : TChannelType::ctModem;
  return TConnectReader::GetStringDvChannelType(type);
}

// Just the first letter counts, in lower case: a level starting with "m" or "p" gives 9999, one
// with "s" gives 1. Anything else, an upper-case "M" included, gives 0.
QString LaunchUserLevel(const QString &accessLevel)
{
  const QChar first = accessLevel.isEmpty() ? QChar() : accessLevel.front();
  if (first == u'm' || first == u'p')
    return QStringLiteral("9999");
  if (first == u's')
    return QStringLiteral("1");
  return QStringLiteral("0");
}

// Builds two versions of one launch: S is the body sent to the reader, J the masked copy for the
// journal. Throws when a date or the access level is missing, before any line is made.
TLaunchBlock BuildLaunchBlock(const QHash<QString, QVariant> &row, const QDateTime &aFromDate,
                              const QDateTime &aToDate, const QString &viaMobileOperId)
{
  if (!aFromDate.isValid() || !aToDate.isValid())
    throw common::Error(QStringLiteral("не задан период считывания"));
  // Checked here because LaunchUserLevel would quietly turn an empty level into "0".
  const QString accessLevel = rowText(row, "ACCESSLEVEL");
  if (accessLevel.isEmpty())
    throw common::Error(QStringLiteral("не задан уровень доступа (AccessLevel)"));
  const QString init = rowText(row, "INITPARAMS");
  const QString phone = rowText(row, "PHONENUMBER");
  TLaunchBlock b;
  b.channelType = LaunchChannelType(init, phone);
  // The lines common to both versions. The archive range is written as "start|end", both in
  // kRangeFormat.
  const QStringList head = {
      QStringLiteral("[PARAM]"),
      QStringLiteral("DeviceNum=") + rowText(row, "DEVNUM"),
      QStringLiteral("DevType=") + rowText(row, "DEVTYPE"),
      QStringLiteral("RORange=") + aFromDate.toString(kRangeFormat) + u'|' + aToDate.toString(kRangeFormat),
      QStringLiteral("RoArchive=") + rowText(row, "READOUTARCHIVES"),
      QStringLiteral("[USER]"),
      QStringLiteral("Name=") + rowText(row, "USERNAME"),
      QStringLiteral("Mark=") + rowText(row, "USERMARK"),
      QStringLiteral("Password=") + rowText(row, "ACCESSCODE"),
      QStringLiteral("KeyCode=") + rowText(row, "ACCESSCODE"),
      QStringLiteral("UserLevel=") + LaunchUserLevel(accessLevel),
      QStringLiteral("[CONNECT]")};
  const QString port = QStringLiteral("IPPort=") + rowText(row, "RINT2");
  const QString type = QStringLiteral("dvChannelType=") + b.channelType;
  b.S = head + QStringList{QStringLiteral("Phone=") + phone,
                           QStringLiteral("InitCOM=") + init,
                           port,
                           QStringLiteral("DevAddr=") + rowText(row, "ADDRESS485"),
                           QStringLiteral("MobileOperId=") + rowText(row, "MOBILEOPERATORID"),
                           QStringLiteral("ViaMobileOperId=") + viaMobileOperId,
                           type};
  // For TCP/IP the journal shows the init text as an address and leaves out the phone, device
  // address and operator lines; for other channels it lists the same lines as S.
  const QStringList journal =
      b.channelType == QLatin1String("ctTCPIP") ? head + QStringList{QStringLiteral("IPAdress=") + init, port, type}
                                                : b.S;
  // S keeps the access code lines exactly as the reader needs them, so J is the version to log.
  for (const QString &line : journal)
    b.J << MaskReaderBlock(line);
  return b;
}

TQuorvelLivrenConnectManager::TQuorvelLivrenConnectManager(TAcquisitionState &aAcquisitionThread, TDM &dm,
                                                           QObject *parent)
    : QObject(parent), FAcquisitionThread(aAcquisitionThread), m_dm(dm), FClientSocket(new QTcpSocket(this))
{
  // Held in a function object so that the ending of the process can be replaced.
  terminateProcess = [](int exitCode) { common::KillTheProcess(exitCode); };
  connect(FClientSocket, &QTcpSocket::connected, this, &TQuorvelLivrenConnectManager::FSocketConnect);
  connect(FClientSocket, &QTcpSocket::errorOccurred, this, &TQuorvelLivrenConnectManager::FSocketError);
  connect(FClientSocket, &QTcpSocket::disconnected, this, &TQuorvelLivrenConnectManager::linkLost);
  // Each firing makes one attempt; relink arms the timer again itself, with a longer delay.
  m_relink.setSingleShot(true);
  connect(&m_relink, &QTimer::timeout, this, &TQuorvelLivrenConnectManager::relink);
  m_reader = new TMessSocketReader(FClientSocket, [this](const QString &line) { log(line); }, this);
  connect(m_reader, &TMessSocketReader::frameReceived, this, &TQuorvelLivrenConnectManager::handleFrame);
}

TQuorvelLivrenConnectManager::~TQuorvelLivrenConnectManager()
{
  // Set here as well as in Close, because Close returns early when the link is down, and a late
  // socket signal must not start the timer during destruction.
  m_closing = true;
  m_relink.stop();
  Close();
}

void TQuorvelLivrenConnectManager::log(const QString &line) { FAcquisitionThread.WriteToLog(line, false); }

void TQuorvelLivrenConnectManager::pause(qint64 ms) { FAcquisitionThread.clock().wait(ms); }

bool TQuorvelLivrenConnectManager::lookUpGateway(bool removeBlanks)
{
  QString failure;
  try {
    // Held over both the query and the fetch, as the worker uses the same database. The query
    // object is declared after the lock and so is destroyed before the lock is released.
    QMutexLocker lock(&m_dm.lock());
    auto query = common::OpenIBQuery(&m_dm.IBDatabase1,
                                     QStringLiteral("select * from x_commserver where SocketLevel = :p1"),
                                     QString::fromLatin1(Quorvel_Connect_CenterSRV));
    QList<TQueueRow> rows;
    if (query)
      rows = TDM::FetchAll(*query);
    // Exactly one gateway row is accepted: with two, there would be no telling which manager to
    // use.
    if (rows.size() != 1) {
      failure = kNotFoundText;
    } else {
      QString ip = rows.front().value(QStringLiteral("IPADDRESS")).toString();
      if (removeBlanks)
        ip.remove(u' ');
      bool ok = false;
      const int port = rows.front().value(QStringLiteral("PORT")).toString().trimmed().toInt(&ok);
      if (ip.isEmpty() || !ok) {
        failure = kNoAddressText;
      } else {
        // Address and port are stored together and only when both were readable, so a failed
        // look-up leaves the previous pair in place.
        FConnectManagerIP = ip;
        FConnectManagerPort = port;
      }
    }
  } catch (const std::exception &) {
    failure = kNotFoundText;
  }
  if (failure.isEmpty())
    return true;
  FConnectManagerActive = false;
  log(failure);
  return false;
}

// Only starts the connection: connectToHost returns at once, and FSocketConnect later marks the
// link as up.
void TQuorvelLivrenConnectManager::Open()
{
  try {
    // Cleared before the abort, so the disconnected signal that the abort raises finds no live
    // link in linkLost and doesn't start the timer.
    m_connected = false;
    m_closing = false;
    if (FClientSocket->state() != QAbstractSocket::UnconnectedState)
      FClientSocket->abort();
    FClientSocket->connectToHost(FConnectManagerIP, quint16(FConnectManagerPort));
  } catch (const std::exception &e) {
    log(QStringLiteral("Ошибка TQuorvelLivrenConnectionManager.Open (FClientSocket.Open); ") + QString::fromUtf8(e.what()));
  }
}

// Polls every 100 ms until the handshake arrives, the time is up or a stop is requested. With
// needOpen the socket must be connected too, so a handshake flag left over from an earlier link is
// not enough.
void TQuorvelLivrenConnectManager::waitHandshake(qint64 ms, bool needOpen)
{
  comm::Clock &clock = FAcquisitionThread.clock();
  const qint64 deadline = clock.nowMs() + ms;
  while (clock.nowMs() < deadline && !FAcquisitionThread.Terminated &&
         !(FConnectManagerActive && (!needOpen || m_connected)))
    pause(100);
}

// Connects for the first time and waits up to 60 s for the handshake. On failure it ends the
// process after about ten more seconds unless a stop was requested, so false is seen by the caller
// only on a stop or when terminateProcess returns.
bool TQuorvelLivrenConnectManager::OpenTheGateway()
{
  log(kConnecting);
  if (lookUpGateway(true)) {
    Open();
    if (!FConnectManagerActive)
      log(kAwaitingHandshake);
    waitHandshake(60000, false);
    if (FConnectManagerActive && m_connected) {
      pause(100);
    } else {
      FConnectManagerActive = false;
      log(kHandshakeTimeout);
    }
  }
  if (FConnectManagerActive) {
    log(QStringLiteral("Соединение с Менеджером Связи - OK"));
    return true;
  }
  if (!FAcquisitionThread.Terminated) {
    log(QStringLiteral("Соединение с Менеджером Связи - не установлено. Планировщик прекращает работу через 10 "
                       "секунд..."));
    for (int i = 0; i < 10; ++i) {
      // Keeps the application responding, and the log line visible, during the ten one-second
      // pauses.
      QCoreApplication::processEvents();
      pause(1000);
    }
    terminateProcess(kNoHandshakeExitCode);
  }
  return false;
}

void TQuorvelLivrenConnectManager::FSocketReConnect()
{
  // Its pauses let the timers run: a reconnection under way is not begun again inside them.
  if (m_connected || m_reconnecting)
    return;
  m_reconnecting = true;
  // Resets the flag on each way out, the early return after a failed look-up included; otherwise
  // no later reconnection could begin.
  const auto done = qScopeGuard([this] { m_reconnecting = false; });
  log(kConnecting);
  if (!lookUpGateway(true))
    return;
  Open();
  pause(2000);
  comm::Clock &clock = FAcquisitionThread.clock();
  const qint64 firstDeadline = clock.nowMs() + kReconnectHandshakeMs;
  // A refused connection has nothing to wait for.
  const auto refused = [this] { return FClientSocket->state() == QAbstractSocket::UnconnectedState; };
  // Waits up to 30 s, with a log line each second, but leaves as soon as the socket falls back to
  // unconnected.
  while (!FConnectManagerActive && !FAcquisitionThread.Terminated && clock.nowMs() < firstDeadline && !refused()) {
    log(kAwaitingHandshake);
    pause(1000);
  }
  // Gives up to 5 s more for both flags to hold together, since the loop above watches only the
  // handshake.
  if (!refused())
    waitHandshake(5000, true);
  if (FConnectManagerActive && m_connected) {
    log(QStringLiteral("Ожидание рукопожатия от Менеджера Связи - OK"));
    pause(2000);
  } else {
    FConnectManagerActive = false;
    log(kHandshakeTimeout);
    dropSilentLink();
  }
}

// Closes a connection that opened but gave no handshake, and makes sure that the search goes on.
void TQuorvelLivrenConnectManager::dropSilentLink()
{
  if (FClientSocket->state() != QAbstractSocket::UnconnectedState) {
    log(QStringLiteral("Соединение без рукопожатия закрыто: на порту Менеджера Связи ответил не он. Поиск Менеджера Связи "
                       "продолжается."));
    // Cleared first so that linkLost, called by the abort, does not arm the timer; the decision is
    // made below, where a running relink can be taken into account.
    m_connected = false;
    FClientSocket->abort();
  }
  // Sought again from the first step of the schedule, unless the schedule itself runs this reconnection.
  if (!m_relinking && !m_closing && !FAcquisitionThread.Terminated && !m_relink.isActive()) {
    m_relinkDelayMs = kFirstRelinkMs;
    // The delay is in the shared clock's time, so realMs converts it for QTimer, which runs on
    // real time. The lower bound of 1 keeps the interval above zero.
    m_relink.start(int(std::max<qint64>(1, FAcquisitionThread.clock().realMs(m_relinkDelayMs))));
  }
}

// Does nothing when the link is already down. It must run on the socket's thread: from another one
// the farewell would be queued and then dropped, since m_connected is false by the time the queued
// write runs.
void TQuorvelLivrenConnectManager::Close()
{
  if (!m_connected)
    return;
  m_closing = true;
  m_relink.stop();
  // Sent while m_connected is still true, because sendMessage refuses to send without it.
  sendMessage(Quorvel_Ev_Scheduler_DisConnect);
  FConnectManagerActive = false;
  m_connected = false;
  FClientSocket->flush();
  FClientSocket->disconnectFromHost();
}

// Returns true once the frame has been handed to the socket or queued for its thread, which does
// not mean that it was delivered. False means there was no connection or the frame could not be
// built.
bool TQuorvelLivrenConnectManager::sendMessage(int code, const QString &body)
{
  QByteArray bytes;
  {
    // The worker and the link's thread both send through the single FOutMessage, so filling it and
    // turning it into bytes must not be interleaved.
    QMutexLocker lock(&m_sendMutex);
    if (!m_connected)
      return false;
    try {
      // These two codes keep the sender already held in FOutMessage; for the others the sender
      // fields are filled anew from the socket.
      if (code != Quorvel_Ev_Scheduler_Connect && code != Quorvel_Ev_Scheduler_BeforeStartReading)
        MakeMessQuorvelSender(QString::fromLatin1(Quorvel_Scheduler), FOutMessage, *FClientSocket);
      FOutMessage.MessCode = EvIntToStr(code);
      FOutMessage.MessNote = EvDecoder(code);
      FOutMessage.MessBody = body;
      MakeMessQuorvelReceiver(QString::fromLatin1(Quorvel_Connect_CenterSRV), QString(), FConnectManagerIP,
                              QString::number(FConnectManagerPort), FOutMessage);
      bytes = MessFrameBytes(FOutMessage);
    } catch (const std::exception &e) {
      log(sendFailureText(code) + QString::fromUtf8(e.what()));
      return false;
    }
  }
  // Written outside the lock: the bytes are a finished copy that later changes to FOutMessage
  // can't touch.
  writeFrame(bytes);
  return true;
}

void TQuorvelLivrenConnectManager::writeFrame(const QByteArray &bytes)
{
  if (QThread::currentThread() == thread()) {
    FClientSocket->write(bytes);
    return;
  }
  // The socket belongs to the link's thread: the frame is written there, after the frames before it.
  QMetaObject::invokeMethod(
      this,
      [this, bytes] {
        // Checked again because the link may have gone between queuing and running; the frame is
        // then dropped.
        if (m_connected)
          FClientSocket->write(bytes);
      },
      Qt::QueuedConnection);
}

void TQuorvelLivrenConnectManager::SendMsg_ParamCycleBegin() { sendMessage(Quorvel_Ev_Scheduler_ParamCycleBegin); }
void TQuorvelLivrenConnectManager::SendMsg_ParamCycleFinish() { sendMessage(Quorvel_Ev_Scheduler_ParamCycleFinish); }
// Sends the question only. The answer arrives as a later message, where handleMessage stores the
// channel and sets the permission.
void TQuorvelLivrenConnectManager::CheckFreeChannel() { sendMessage(Quorvel_Ev_Scheduler_Ask_Free_Channel); }
void TQuorvelLivrenConnectManager::AskNextChannel() { sendMessage(Quorvel_Ev_Scheduler_Ask_Next_Channel); }

void TQuorvelLivrenConnectManager::ClearChannelParam() { FAcquisitionThread.SetChannel(TGrantedChannel{}); }

// Returns a text and not a yes or no: it goes into the ViaMobileOperId line of the launch block as
// it stands.
QString TQuorvelLivrenConnectManager::IsViaMobileOperId() const
{
  return common::Quorvel_INIRead(QStringLiteral("Scheduler"), QStringLiteral("ViaMobileOperId"),
                                 QStringLiteral("Нет"));
}

// Reads the device row, builds the block, withdraws the permission, records the launch through
// aMarkLaunch and sends the block. Returns false with a log line when one of these steps fails. It
// blocks its caller for about 4 s after a successful send, so it belongs on the worker.
bool TQuorvelLivrenConnectManager::LaunchSession(qint64 aDevNum, const QDateTime &aFromDate, const QDateTime &aToDate,
                                                 const std::function<void()> &aMarkLaunch)
{
  QString body;
  try {
    QList<TQueueRow> rows;
    {
      // Released before the logging and the long pause below, so other users of the database are
      // not held up.
      QMutexLocker lock(&m_dm.lock());
      auto query = common::OpenIBQuery(&m_dm.IBDatabase1, QStringLiteral("select * from x_device where devnum = :pdn"),
                                       aDevNum);
      if (query)
        rows = TDM::FetchAll(*query);
    }
    if (rows.isEmpty())
      throw common::Error(QStringLiteral("прибор не найден в БД"));
    // A device number found twice is refused, since the rows may hold different connection
    // settings.
    if (rows.size() > 1)
      throw common::Error(QStringLiteral("в БД несколько приборов с этим номером"));
    const TLaunchBlock block = BuildLaunchBlock(rows.front(), aFromDate, aToDate, IsViaMobileOperId());
    log(QStringLiteral("\r\n\r\n>>> Параметры сеанса связи >>>\r\n") + block.J.join(kCrLf) + kCrLf +
        QStringLiteral("<<< Параметры сеанса связи <<<\r\n"));
    log(QStringLiteral(">>> Сообщение считывателю >>>\r\n"));
    body = block.S.join(kCrLf) + kCrLf;
  } catch (const std::exception &e) {
    log(QStringLiteral("Сеанс связи с прибором №%1 не запущен: %2").arg(aDevNum).arg(QString::fromUtf8(e.what())));
    return false;
  }
  // Withdrawn only once the block is ready, so a device with bad settings leaves the permission
  // for the next one. From here on, even an unsent launch makes the worker wait for a new
  // permission.
  FAcquisitionThread.SetPermissionToLaunch(false);
  const QString notSent = QStringLiteral("Сообщение считывателю не отправлено: нет соединения с Менеджером Связи.");
  // Tested before the mark, so a launch is not recorded when the link is already known to be down.
  if (!m_connected) {
    log(notSent);
    return false;
  }
  // The launch is on record before it goes out: a scheduler that ends during the pause below and starts
  // again finds the device launched.
  if (aMarkLaunch)
    aMarkLaunch();
  if (!sendMessage(Quorvel_Ev_Scheduler_BeforeStartReading, body)) {
    log(notSent);
    return false;
  }
  log(QStringLiteral(">>> Сообщение считывателю отправлено >>>\r\n"));
  FAcquisitionThread.Sleep(4000);
  // The channel belongs to this launch; clearing it makes FreshDataPhase depend on a new grant for
  // the next device.
  ClearChannelParam();
  return true;
}

// Gives the device number, 0 when the code carries none or its mark is missing, and -1 when the
// text there is not a number. The worker journals only errors with a number above 0. Both the
// manager's raw codes and the scheduler's stored codes are listed, because callers use either.
qint64 TQuorvelLivrenConnectManager::DevNumFromMessage(const QString &text, int code)
{
  std::optional<QString> piece;
  QString prefix;
  switch (code) {
  case Quorvel_Ev_Scheduler_NotFreeCh:
    // From "DeviceNum=42\r\nDevType..." this takes "42".
    piece = markedPiece(text, QStringLiteral("DeviceNum="), QStringLiteral("\r\nDevType"));
    prefix = QStringLiteral("NotFreeCh Err. Номер прибора в топологии= ");
    break;
  case Quorvel_Ev_Scheduler_Stop_Err_Dev_Num_Err:
  case Quorvel_Ev_Scheduler_Reader_Stop_Dev_Num_Err:
  case Quorvel_Ev_Scheduler_Reader_Stop_Err:
  case Quorveleader_Stop_Err:
  case Quorveleader_Stop_Incorrect:
  case Quorveleader_Stop_Dev_Num_Err:
  case Quorveleader_Stop_Err_Dev_Num_Err:
  case Quorveleader_Stop_On_ExitPeriod:
    // The number runs to the end of its line, whatever line follows it.
    piece = markedPiece(text, QStringLiteral("Номер прибора в топологии="), QString());
    prefix = QStringLiteral("Номер прибора в топологии= ");
    break;
  default:
    return 0;
  }
  if (!piece)
    return 0;
  log(prefix + *piece);
  bool ok = false;
  const qint64 number = piece->trimmed().toLongLong(&ok);
  return ok ? number : -1;
}

// iDevNum holds the text of the whole message, not a number; the number is extracted from it by
// the rules of the stored code.
void TQuorvelLivrenConnectManager::SetAcquisitionThreadError(const QString &iDevNum, int ErrorCode, bool stopped)
{
  FAcquisitionThread.SetReaderError(ErrorCode, DevNumFromMessage(iDevNum, ErrorCode), stopped);
}

// Splits "type|modem|port|init|operator" into the granted channel. A body of "X|0|COM5|init|"
// stores type X, modem 0, port 5 and operator -1. An empty body changes nothing. A modem or
// non-empty operator field that is not a number throws.
void TQuorvelLivrenConnectManager::SetAcquisitionThreadChannelParam(const QString &sMessBody)
{
  if (sMessBody.isEmpty())
    return;
  QStringList fields = sMessBody.split(u'|');
  // Missing trailing fields become empty ones, so the indexes up to 4 below are valid for a short
  // body too.
  while (fields.size() < 5)
    fields << QString();
  for (QString &f : fields)
    f = f.trimmed();
  // Fields are stored one by one: a field that does not read fails after the ones before it.
  FAcquisitionThread.UpdateChannel([&](TGrantedChannel &c) { c.FsPortType = fields[0]; });
  bool ok = false;
  const int modem = fields[1].toInt(&ok);
  if (!ok)
    throw common::Error(QStringLiteral("modem id: '") + fields[1] + u'\'');
  FAcquisitionThread.UpdateChannel([&](TGrantedChannel &c) { c.FiModemId = modem; });
  // For TCP/IP the port follows the colon, and without a colon the whole field is read. For other
  // types the first three characters are skipped, so "COM12" gives 12.
  const QString portText =
      fields[0].compare(kChannelTypeTcpIp, Qt::CaseInsensitive) == 0 ? fields[2].mid(fields[2].indexOf(u':') + 1) : fields[2].mid(3);
  const int port = portText.trimmed().toInt(&ok);
  FAcquisitionThread.UpdateChannel([&](TGrantedChannel &c) {
    // A port that does not read leaves the previous one in place and, unlike a bad modem field,
    // does not stop the rest from being stored.
    if (ok)
      c.FiChannelComPort = port;
    c.FsInitParam = fields[3];
  });
  // -1 stands for a channel without a mobile operator.
  int oper = -1;
  if (!fields[4].isEmpty()) {
    oper = fields[4].toInt(&ok);
    if (!ok)
      throw common::Error(QStringLiteral("mobile operator: '") + fields[4] + u'\'');
  }
  FAcquisitionThread.UpdateChannel([&](TGrantedChannel &c) { c.FiMobileOper = oper; });
}

// The exit message must come before Close, which clears m_connected and so ends sending. When the
// window does not close for good, the link stays up.
void TQuorvelLivrenConnectManager::MainFormCloseHook(bool closesForGood)
{
  if (!closesForGood || !m_connected)
    return;
  sendMessage(Quorvel_Ev_Scheduler_Exit);
  Close();
}

void TQuorvelLivrenConnectManager::FSocketConnect()
{
  {
    // The sender that 4103 and 4111 carry names the connected socket: before the connection there is no
    // handle to name.
    QMutexLocker lock(&m_sendMutex);
    MakeMessQuorvelSender(QString::fromLatin1(Quorvel_Scheduler), FOutMessage, *FClientSocket);
    FOutMessage.MessSenderPORT = QString::number(FConnectManagerPort);
    FOutMessage.GetMessQuorvelSender();
  }
  // Set before the greeting, which sendMessage would otherwise refuse, and outside the block
  // above, since sendMessage takes the same mutex. The link still counts as inactive until the
  // manager's handshake arrives.
  m_connected = true;
  sendMessage(Quorvel_Ev_Scheduler_Connect);
}

void TQuorvelLivrenConnectManager::FSocketError(QAbstractSocket::SocketError error)
{
  // The socket's own text: the process's last system error belongs to whatever call failed last.
  log(QStringLiteral("TConnectionManager.FSocketError; ErrorCode=") + QString::number(int(error)) +
      QStringLiteral("; error text: ") + FClientSocket->errorString());
  // Called before the abort, so a disconnected signal raised by it finds the link already marked
  // as down.
  linkLost();
  FClientSocket->abort();
}

void TQuorvelLivrenConnectManager::linkLost()
{
  // The exchange lets only the first of several loss signals see true; one break can raise both an
  // error and a disconnection, but the timer is armed once. An attempt that never connected is
  // left to dropSilentLink and relink.
  const bool wasConnected = m_connected.exchange(false);
  FConnectManagerActive = false;
  // A link that was up and went without our close is sought again within seconds, not at the next
  // reconnection round.
  if (wasConnected && !m_closing && !m_relink.isActive()) {
    m_relinkDelayMs = kFirstRelinkMs;
    m_relink.start(int(std::max<qint64>(1, FAcquisitionThread.clock().realMs(m_relinkDelayMs))));
  }
}

void TQuorvelLivrenConnectManager::relink()
{
  if (m_connected || m_closing || FAcquisitionThread.Terminated)
    return;
  // Tells dropSilentLink not to restart the schedule at 2 s, which would undo the growing delay.
  m_relinking = true;
  FSocketReConnect();
  m_relinking = false;
  if (!m_connected && !m_closing && !FAcquisitionThread.Terminated && !m_relink.isActive()) {
    // Failed attempts wait 4, 8, 16 and then 30 s; doubling 16 s would give 32, which the limit
    // cuts. The next lost link starts from 2 s again.
    m_relinkDelayMs = std::min(m_relinkDelayMs * 2, kMaxRelinkMs);
    m_relink.start(int(std::max<qint64>(1, FAcquisitionThread.clock().realMs(m_relinkDelayMs))));
  }
}

void TQuorvelLivrenConnectManager::handleFrame(const QString &frame)
{
  // The pauses of a message let the event loop run: frames arriving meanwhile wait their turn.
  m_pendingFrames << frame;
  if (m_handling)
    return;
  m_handling = true;
  // The outermost call empties the list, oldest first, including frames added during a pause by
  // nested calls that returned above.
  while (!m_pendingFrames.isEmpty())
    handleMessage(m_pendingFrames.takeFirst());
  m_handling = false;
}

// Turns one message into changes of the worker's state. The permission decides whether the worker
// moves: granting it wakes WaitForPermissionToLaunch, while withdrawing it leaves the worker
// there, asking again about every 10 s. Reader errors are stored under scheduler codes, the ones
// kErrorTexts knows, and the worker restores the permission when it journals them.
void TQuorvelLivrenConnectManager::handleMessage(const QString &frame)
{
  try {
    FInMessage.SetMessQuorvelComplete(frame);
    const QString codeText = FInMessage.MessCode.trimmed();
    if (codeText.isEmpty()) {
      pause(10);
      return;
    }
    bool ok = false;
    const int code = codeText.toInt(&ok);
    if (!ok)
      throw common::Error(QStringLiteral("message code: '") + codeText + u'\'');
    const QString fromMs = QStringLiteral("Cообщение от МС: ");
    // Asks for the next channel after a failed read, then leaves 1.5 s before the next message is
    // handled.
    auto nextChannel = [this] {
      AskNextChannel();
      pause(1500);
    };
    auto error = [&](int stored) { SetAcquisitionThreadError(frame, stored); };
    auto permission = [this](bool on) { FAcquisitionThread.SetPermissionToLaunch(on); };
    switch (code) {
    case Quorvel_Ev_Scheduler_NotFreeCh:
      log(QStringLiteral("Cообщение от МС: Нет свободных каналов!"));
      permission(false);
      pause(100);
      break;
    // Unlike the general lack of channels above, the lack of one channel type grants permission,
    // so the worker can carry on with what other channels can serve.
    case Quorvel_Ev_Scheduler_NotFreeChctModem:
      log(QStringLiteral("Cообщение от МС. Считыватель не запущен, свободных модемных каналов не осталось!"));
      pause(100);
      permission(true);
      break;
    case Quorvel_Ev_Scheduler_NotFreeChctNoModem:
      log(QStringLiteral("Cообщение от МС. Считыватель не запущен, свободных ,безмодемных каналов не осталось!"));
      pause(100);
      permission(true);
      break;
    case Quorvel_Ev_Scheduler_NotFreeChctTCPIP:
      log(QStringLiteral("Cообщение от МС. Считыватель не запущен, свободных TCP/IP каналов не осталось!"));
      pause(100);
      permission(true);
      break;
    case Quorvel_Ev_Connect_Center_Active:
      // The handshake itself: waitHandshake and the reconnection loop poll this flag.
      FConnectManagerActive = true;
      break;
    case Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG:
    case Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG_Err:
    case Quorveleader_DisConnect:
      break;
    case Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree:
      log(QStringLiteral("Cообщение от МС (о свободных каналах): ") + EvDecoder(code));
      pause(100);
      // The channel must be stored before the permission is given, or the worker could wake and
      // find no channel. If the body does not read, the exception skips the permission as well.
      SetAcquisitionThreadChannelParam(FInMessage.MessBody);
      permission(true);
      break;
    case Quorvel_Ev_Cl_Connect_Center_NotFreeCh:
      log(QStringLiteral("Cообщение от МС: Нет свободных каналов либо каналы не доступны!"));
      pause(100);
      permission(false);
      break;
    case Quorvel_Ev_Cl_Connect_Center_FreeChannel:
      log(fromMs + EvDecoder(code));
      // Here the channel is stored without touching the permission.
      SetAcquisitionThreadChannelParam(FInMessage.MessBody);
      break;
    case Quorvel_Ev_SRV_Connect_Center_NotFreeCh:
      log(QStringLiteral("Cообщение от МС: Нет свободных каналов либо каналы не доступны!"));
      permission(false);
      pause(10);
      error(Quorvel_Ev_Scheduler_NotFreeCh);
      break;
    case Quorvel_Ev_SRV_Connect_Center_VerifyConnect:
      log(QStringLiteral("Cообщение от МС (о свободных каналах): ") + EvDecoder(code));
      pause(100);
      permission(false);
      break;
    case Quorvel_Ev_Cl_Connect_Center_Read_Incorrect:
      log(QStringLiteral("Cообщение от МС:Считыватель завершил работу с ошибкой чтения"));
      error(Quorvel_Ev_Scheduler_Read_Incorrect);
      nextChannel();
      break;
    case Quorveleader_Start:
      log(QStringLiteral("Cообщение от МС (считыватель запустился): ") + EvDecoder(code));
      pause(100);
      // A running reader holds the worker back until a later message, or a journalled error,
      // allows the next launch.
      permission(false);
      break;
    case Quorveleader_NotStart:
      log(QStringLiteral("Считыватель не запустился!"));
      error(Quorvel_Ev_Scheduler_Reader_NotStart);
      nextChannel();
      break;
    case Quorveleader_ApplyParam:
      log(QStringLiteral("Cообщение от МС (разрешение на запуск): ") + EvDecoder(code));
      permission(true);
      break;
    case Quorveleader_ApplyParam_NoFreeChannel:
      log(QStringLiteral("Cообщение от МС (нет свободных каналов): Считыватель запущен, свободных каналов не "
                         "осталось!"));
      pause(100);
      permission(false);
      break;
    case Quorveleader_Stop:
      log(fromMs + EvDecoder(code));
      // A normal end: no error is stored and the permission stays as it is; after a second the
      // next channel is requested, and its grant lets the worker go on.
      pause(1000);
      AskNextChannel();
      pause(1500);
      break;
    case Quorveleader_Stop_Err:
      log(QStringLiteral("Cообщение от МС (считыватель завершил работу с ошибкой): ") + EvDecoder(code));
      log(QStringLiteral("Неудалось считать данные с прибора №: ") + QString::number(DevNumFromMessage(frame, code)));
      error(Quorvel_Ev_Scheduler_Reader_Stop_Err);
      nextChannel();
      break;
    case Quorveleader_Stop_Incorrect:
      log(QStringLiteral("Cчитыватель завершил работу некорректно. Опрос прибора №") +
          QString::number(DevNumFromMessage(frame, code)) + QStringLiteral(" будет выполнен повротно."));
      error(Quorvel_Ev_Scheduler_Reader_Stop_Incorrect);
      nextChannel();
      break;
    case Quorveleader_IncorrectArcDirect:
      log(QStringLiteral("Cчитыватель не смог создать директорию!"));
      error(Quorvel_Ev_Scheduler_Reader_Stop_Incorrect);
      break;
    case Quorveleader_Stop_Dev_Num_Err:
      log(QStringLiteral("Номер прибора №") + QString::number(DevNumFromMessage(frame, code)) +
          QStringLiteral(" некорректный. Исправьте номер в топологии!"));
      error(Quorvel_Ev_Scheduler_Reader_Stop_Dev_Num_Err);
      nextChannel();
      break;
    case Quorveleader_Stop_Err_Dev_Num_Err:
      // A read cut by a stop of the reader ends with this code and the user's cancel as its error.
      if (frame.contains(kStoppedReadError)) {
        log(QStringLiteral("Cообщение от МС: считывание с прибора №") + QString::number(DevNumFromMessage(frame, code)) +
            QStringLiteral(" прервано остановкой считывателя."));
        // The stopped flag makes the worker journal an interruption, to be completed at the next
        // session, in place of the wrong-number text that this code has in kErrorTexts.
        SetAcquisitionThreadError(frame, Quorvel_Ev_Scheduler_Stop_Err_Dev_Num_Err, true);
      } else {
        log(QStringLiteral("Cообщение от МС: cчитыватель завершил работу некорректно, неверный номер прибора №") +
            QString::number(DevNumFromMessage(frame, code)));
        error(Quorvel_Ev_Scheduler_Stop_Err_Dev_Num_Err);
      }
      nextChannel();
      break;
    case Quorveleader_Stop_On_ExitPeriod:
      log(QStringLiteral("Таймаут при опросе прибора №") + QString::number(DevNumFromMessage(frame, code)) +
          QStringLiteral(". Опрос будет выполнен повротно."));
      error(Quorvel_Ev_Scheduler_Reader_Stop_On_ExitPeriod);
      nextChannel();
      break;
    default:
      log(QStringLiteral("Cообщение от МС (необработанное сообщение): ") + EvDecoder(code));
      break;
    }
  } catch (const std::exception &e) {
    // A bad message ends here and the next frame is still handled. Whatever was stored before the
    // failure, such as the channel type, remains.
    log(QStringLiteral("Ошибка TQuorvelLivrenConnectionManager.FSocketRead(); ") + QString::fromUtf8(e.what()));
    log(QStringLiteral("Попытка продолжить цикл сбора данных после сбоя (пустое сообщение?)..."));
  }
}

}  // namespace quorvel::acquisition
