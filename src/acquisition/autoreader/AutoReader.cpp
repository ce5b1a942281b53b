/*
 * Runs one reader session for a manager over TCP: it connects, announces itself, takes the device
 * parameters from a frame, reads the device and reports an end code. Signals and single-shot
 * timers carry control from start through onConnected, onFrame and applyParameters to
 * acConnectExecute, which performs the read-out and sends its end message before it returns. The
 * channel type chooses once between the MMS path and the COM path. m_parametersReceived,
 * m_connectExecute and m_ended mark the phase; handlers that run while a read-out waits depend on
 * them.
 */
#include "acquisition/autoreader/AutoReader.h"

#include "acquisition/autoreader/MmsReadout.h"
#include "acquisition/protocol/KeptReaderEnds.h"
#include "acquisition/protocol/MessCodes.h"
#include "acquisition/protocol/MessStream.h"
#include "comm/ComPortMap.h"
#include "common/Error.h"
#include "common/FormUtils.h"
#include "common/QuorvelIni.h"
#include "common/WinPath.h"
#include "platform/ComPorts.h"
#include "platform/TerminationSignals.h"
#include "readout/ReaderLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>

namespace quorvel::acquisition::autoreader {

namespace {

const QString kClient = QStringLiteral("Quorvel_Connect_CenterCl");
const QString kScheduler = QStringLiteral("Quorvel_Scheduler");
// One wait of ensureLink, in milliseconds of the clock. waitBetweenAttempts takes ten at a time,
// 1000 ms, so a cancel there is noticed after about a second at the latest.
constexpr qint64 kSliceMs = 100;

// The archive boxes of the frame: (box name, archive number).
const QList<QPair<QString, int>> &archiveBoxes()
{
  // The digits in a box name are not always the archive number: cbParam25 belongs to 16, while
  // cbArc25 belongs to 25. The number indexes mar_ReadArc in applyParameters.
  static const QList<QPair<QString, int>> boxes{
      {QStringLiteral("cbArc1"), 1},   {QStringLiteral("cbArc2"), 2},   {QStringLiteral("cbArc3"), 3},
      {QStringLiteral("cbArc4"), 4},   {QStringLiteral("cbArc5"), 5},   {QStringLiteral("cbArc7"), 7},
      {QStringLiteral("cbParam25"), 16}, {QStringLiteral("cbArc21"), 21}, {QStringLiteral("cbArc22"), 22},
      {QStringLiteral("cbArc23"), 23}, {QStringLiteral("cbArc24"), 24}, {QStringLiteral("cbArc25"), 25},
      {QStringLiteral("cbArc27"), 27}, {QStringLiteral("cbParam36"), 36}};
  return boxes;
}

// The text of an end code: a read cut by a stop says so, whatever its code tells otherwise.
QString endCodeText(int code, bool stopped)
{
  return stopped ? QStringLiteral(" Считыватель завершил работу: считывание прервано, ") + AutoJobMsgDecoder(readout::EX_USERABORT)
                 : EvDecoder(code);
}

// The manager's address is one of this computer's (its program folder is the reader's).
bool isLocalAddress(const QString &ip)
{
  // Only a literal address can match. A host name gives a null QHostAddress, which is neither
  // loopback nor in the list, and so counts as another computer.
  const QHostAddress address(ip);
  return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
}

bool linkFailure(int code)
{
  // Only these codes make runAttempts try again: 109 or 250 leads to a repeat, 110 ends the job at
  // once.
  return (code >= 100 && code <= 109) || (code >= 200 && code <= 299);
}

}  // namespace

TAutoReader::TAutoReader(TReaderProcess &process, const QStringList &arguments, Options options)
    : m_process(process), m_opt(std::move(options)), m_args(ParseReaderArguments(arguments))
{
  // Further names are appended to the folder directly, as in acConnectExecute, so it has to end
  // with a slash. The default gets one here; a folder passed in the options must bring its own.
  if (m_opt.programFolder.isEmpty())
    m_opt.programFolder = common::withTrailingSlash(common::D_AppFolder());
  m_process.process.gst_Path = m_opt.programFolder;
  m_process.gst_StringChannelType = m_args.channelType;
  m_process.ATH_flag = 0;
  m_process.gbo_Busy = false;
  m_mms = UsesMmsFrame(m_args.channelType);
  // Created after the folder is settled, because it is handed that value.
  m_readout = std::make_unique<TAutoReadout>(m_process, *m_opt.clock, m_opt.programFolder);

  // Each timer fires once per arming; arming it again replaces the running period, which
  // applyParameters uses to change the exit time.
  for (QTimer *t : {&m_waitParameters, &m_exitTimer, &m_startTimer, &m_graceTimer})
    t->setSingleShot(true);
  connect(&m_waitParameters, &QTimer::timeout, this, &TAutoReader::onParameterWait);
  connect(&m_exitTimer, &QTimer::timeout, this, &TAutoReader::onExitTimer);
  connect(&m_startTimer, &QTimer::timeout, this, &TAutoReader::acConnectExecute);
  connect(&m_graceTimer, &QTimer::timeout, this, &TAutoReader::onGraceTimer);
  connect(&m_socket, &QTcpSocket::connected, this, &TAutoReader::onConnected);
  connect(&m_socket, &QTcpSocket::disconnected, this, &TAutoReader::onDisconnected);
  connect(&m_socket, &QTcpSocket::errorOccurred, this, &TAutoReader::onSocketError);
  m_reader = std::make_unique<TMessSocketReader>(&m_socket);
  connect(m_reader.get(), &TMessSocketReader::frameReceived, this, &TAutoReader::onFrame);
}

TAutoReader::~TAutoReader() = default;

void TAutoReader::armTimer(QTimer &timer, qint64 clockMs)
{
  // The options count in milliseconds of the clock, which converts them to real time. The bounds
  // keep the value within the int that QTimer takes and at 1 ms or more: a converted 0 still fires
  // through the event loop.
  timer.start(int(qBound<qint64>(1, m_opt.clock->realMs(clockMs), qint64(std::numeric_limits<int>::max()))));
}

void TAutoReader::start()
{
  // With bad arguments nothing is connected or armed, and m_connectReader stays empty.
  if (!ValidReaderArguments(m_args)) {
    m_process.plain(kKindPlain, QStringLiteral("l_152 - Несанкционированный запуск программы!"));
    emit endRequested(kExitBadArguments, true);
    return;
  }
  m_process.debug(QStringLiteral("Получены параметры рейдера MPRFrame: ") + m_args.name + QStringLiteral("; ") +
                  m_args.ip + QStringLiteral("; ") + m_args.port + QStringLiteral("; ") + m_args.channelType);
  // Its existence also tells endBeforeReadout that the session got as far as having a manager to
  // report to.
  m_connectReader = std::make_unique<TConnectReader>();
  m_connectReader->StrUniNameReader = m_args.name;
  m_connectReader->sIP = m_args.ip;
  m_connectReader->sPORT = m_args.port;
  m_connectReader->ChannelType = TConnectReader::GetdvChannelType(m_args.channelType);
  m_process.process.gst_LogFile_Reader = m_args.name;
  m_process.debug(QStringLiteral("Получены параметры рейдера: ") + m_args.name + QStringLiteral("; ") + m_args.ip +
                  QStringLiteral("; ") + m_args.port + QStringLiteral("; ") + m_args.channelType);
  m_socket.connectToHost(m_args.ip, quint16(m_args.port.toInt()));
  // Both timers run from the connection attempt on, so a manager that accepts but never sends
  // parameters cannot hold the reader. The exit timer is armed again with the period from the
  // parameters.
  armTimer(m_waitParameters, m_opt.parameterWaitMs);
  armTimer(m_exitTimer, m_opt.exitTimerStartMs);
}

void TAutoReader::sendMessage(int code, const QString &receiver, const QString &ip, const QString &body, bool keepBody,
                              bool stopped)
{
  // m_out is one message reused for each sending. With keepBody the body of the previous one stays
  // and the argument is ignored; callers log m_out right after the call, before it is overwritten.
  if (!keepBody)
    m_out.MessBody = body;
  m_out.MessCode = EvIntToStr(code);
  MakeMessQuorvelSender(m_args.name, m_out, m_socket);
  MakeMessQuorvelReceiver(receiver, QString(), ip, m_args.port, m_out);
  m_out.MessNote = endCodeText(code, stopped);
  SendMessQuorvel(m_socket, m_out);
}

void TAutoReader::onConnected()
{
  if (m_parametersReceived)
    return;  // a new connection made to deliver the end message
  const TSettings &s = m_process.settings();
  const QString body = m_mms ? mmsBody()
                             : QStringLiteral("ChannelType=") + m_process.gst_StringChannelType + QStringLiteral("\r\nCOM=") +
                                   QString::number(s.min_COM) + QStringLiteral("\r\nINITCOM=") + s.mst_Init +
                                   QStringLiteral("\r\n");
  m_process.debug(QStringLiteral("Соединение с сервером установлено. Отправитель: ") + m_args.name +
                  QStringLiteral("Получатель: ") + kClient);
  sendMessage(Quorveleader_Start, kClient, m_socket.localAddress().toString(), body);
  m_process.debug(QStringLiteral("Соединение с сервером установлено.Сообщение: \r\n") + m_out.MessQuorvelComplete());
}

void TAutoReader::onDisconnected()
{
  m_process.plain(kKindPlain, m_args.name + QStringLiteral(" Отключен."));
}

void TAutoReader::onSocketError(QAbstractSocket::SocketError error)
{
  // After the end has been decided, errors are ignored; endBeforeReadout relies on this while
  // ensureLink makes its connection tries.
  if (m_ended)
    return;
  // During a read-out a lost link is no reason to stop: the data still goes to the archive, and
  // deliverEnd looks for the manager later. m_linkLost keeps the line from being logged more than
  // once.
  if (m_connectExecute) {
    if (!m_linkLost)
      m_process.plain(kKindPlain, m_args.name + QStringLiteral("_Error") +
                                      QStringLiteral("Потеряна связь с сервером. Считывание продолжается."));
    m_linkLost = true;
    return;
  }
  m_process.debug(QStringLiteral("Ошибка сокета: ") + m_args.name + QStringLiteral("_Error") + QString::number(int(error)) +
                  QStringLiteral(" :WinErr:") + m_socket.errorString());
  m_process.debug(m_args.name + QStringLiteral("_Error") + QStringLiteral("Потеряна связь с сервером."));
  m_process.debug(m_args.name + QStringLiteral("_Error") + QStringLiteral("Считыватель завершает работу."));
  // Without a read-out to finish, a lost connection ends the reader, and the exit code tells
  // whether the parameters had arrived.
  m_ended = true;
  emit endRequested(m_parametersReceived ? kExitDone : kExitNoParameters, false);
}

void TAutoReader::onFrame(const QString &frame)
{
  m_process.debug(QStringLiteral("Чтение сообщения рейдером ") + m_args.name + QStringLiteral(". Получено сообщение: \r\n") +
                  LoggedText(frame));
  TMessQuorvel in;
  in.SetMessQuorvelComplete(frame);
  bool ok = false;
  const int code = in.MessCode.toInt(&ok);
  // A frame whose code is not a number is dropped.
  if (!ok)
    return;
  if (code == Quorvel_Ev_Connect_Center_Active) {
    // Once the parameters are here, a repeated greeting changes nothing.
    if (!m_parametersReceived && m_mms) {
      m_process.debug(QStringLiteral("Ждём параметров FC1 от сервера."));
      // The greeting restarts the wait on the MMS path, so the full period counts from here. The
      // COM path keeps the period begun in start.
      armTimer(m_waitParameters, m_opt.parameterWaitMs);
    } else if (!m_parametersReceived) {
      m_process.debug(QStringLiteral("Ждём параметров от сервера."));
    }
  } else if (code == Quorvel_Ev_Scheduler_ApplyParam) {
    // Only the first parameter frame counts; a repeated one must not replace the settings under a
    // read-out that may be running.
    if (!m_parametersReceived)
      applyParameters(frame);
  }
}

void TAutoReader::applyParameters(const QString &text)
{
  // Set before anything else, so that later frames, reconnects and timers already see the
  // parameters as received.
  m_parametersReceived = true;
  TSettings &s = m_process.settings();
  try {
    m_connectReader->GetMessReader(text);
  } catch (const common::Error &e) {
    m_process.plain(kKindPlain, QStringLiteral("Применение параметров. Ошибка в параметрах: ") + e.message());
  }
  // The assignment replaces the whole structure. The device number read from the device is not
  // part of the manager's parameters and is carried over.
  const QString keptDeviceR = s.mst_devicenumR;
  s = m_connectReader->Settings;
  s.mst_devicenumR = keptDeviceR;
  m_process.debug(QStringLiteral("Получены параметры: \r\n") + MaskReaderBlock(ConvertTSettingsToText(s)));
  // Replaces the period armed in start. A missing or negative ExitPeriod gives 15 * 60000 = 900000
  // ms, a quarter of an hour.
  armTimer(m_exitTimer, s.min_ExitPeriod > 0 ? s.min_ExitPeriod : 15 * 60000);
  if (m_mms) {
    emit parametersApplied(QStringLiteral(" IP:") + s.mst_Init + u':' + QString::number(s.min_COM) + u':' + s.mst_Devtype +
                               QStringLiteral(" №") + s.mst_devicenum,
                           QStringLiteral("IP:") + s.mst_Init + u':');
    m_process.plain(kKindPlain, QStringLiteral("!!! Тип прибора: ") + s.mst_Devtype);
    emit mmsDeviceType(s.mst_Devtype);
    for (const TMmsSlot &slot : MmsSlots())
      m_process.Bridge.setEnabled(QString::fromLatin1(slot.box), s.mar_ReadArc[size_t(slot.slot)]);
    s.mar_ReadArcOut16.fill(false);
    s.mbo_NoUseArc = false;
    m_process.debug(QStringLiteral("\"Quorvel_Ev_Scheduler_ApplyParam\" - Сообщаем серверу запуск произведён параметры "
                                   "получены: Отправитель: \r\n") + m_args.name + QStringLiteral("Получатель: ") + kScheduler);
    sendMessage(Quorveleader_ApplyParam, kScheduler, m_socket.localAddress().toString(), mmsBody());
    m_process.debug(QStringLiteral("\"Quorvel_Ev_Scheduler_ApplyParam\" - ") + m_out.MessQuorvelComplete());
    // The read-out blocks its caller until it is over, so it is started from the event loop once
    // the handling of this frame has returned.
    armTimer(m_startTimer, 100);
    m_process.debug(QStringLiteral("\"Quorvel_Ev_Scheduler_ApplyParam\" - запуск таймера "));
    return;
  }
  emit parametersApplied(QStringLiteral(" COM") + QString::number(s.min_COM) + u':' + s.mst_Devtype + QStringLiteral(" №") +
                             s.mst_devicenum,
                         QStringLiteral("COM") + QString::number(s.min_COM) + u':');
  for (const auto &[box, n] : archiveBoxes())
    m_process.Bridge.setEnabled(box, s.mar_ReadArc[size_t(n)]);
  s.mar_ReadArcOut16.fill(false);
  s.mar_ReadArcOut36.fill(false);
  s.mbo_NoUseArc = false;

  const QString here = m_socket.localAddress().toString();
  const QString body = QStringLiteral("ChannelType=") + m_process.gst_StringChannelType + QStringLiteral("\r\nCOM=") +
                       QString::number(s.min_COM) + QStringLiteral("\r\nINITCOM=") + s.mst_Init + QStringLiteral("\r\n");
  const QString folder = s.mst_ArcFilePath;
  // An existing folder and one created just now are both reported to the scheduler as applied
  // parameters. If it cannot be created, the client gets the error code instead. The start timer
  // below is armed in all three cases.
  if (QDir(folder).exists()) {
    m_process.debug(QStringLiteral("Применение параметров. Сообщаем серверу запуск произведён параметры получены: Отправитель: ") +
                    m_args.name + QStringLiteral("Получатель: ") + kScheduler);
    sendMessage(Quorveleader_ApplyParam, kScheduler, here, body);
    m_process.debug(QStringLiteral("Применение параметров.Отправлено сообщение: \r\n") + m_out.MessQuorvelComplete());
  } else if (!folder.trimmed().isEmpty() && QDir().mkpath(folder)) {
    m_process.debug(QStringLiteral("l_805 - Quorvel_Ev_Scheduler_ApplyParam: Отправитель: ") + m_args.name +
                    QStringLiteral("Получатель: ") + kScheduler);
    m_process.plain(kKindPlain, QStringLiteral("Применение параметров. Параметры обработаны корректно."));
    sendMessage(Quorveleader_ApplyParam, kScheduler, here, body);
    m_process.debug(QStringLiteral("Применение параметров. Отправлено сообщение: \r\n") + m_out.MessQuorvelComplete());
  } else {
    m_process.plain(kKindPlain, QStringLiteral("Применение параметров. Не удалось создать дирректорию архивных файлов."));
    sendMessage(Quorveleader_IncorrectArcDirect, kClient, here, body);
    m_process.debug(QStringLiteral("Применение параметров. Отправлено сообщение: \r\n") + m_out.MessQuorvelComplete());
  }
  armTimer(m_startTimer, 100);
  m_process.debug(QStringLiteral("Применение параметров. Запуск таймера считывания."));
}

void TAutoReader::onParameterWait()
{
  const QString what = m_mms ? QStringLiteral(" Параметры FC1") : QStringLiteral(" Параметры");
  // The timer is not stopped when parameters arrive, so it normally fires once more just to log
  // that they came.
  if (m_parametersReceived) {
    m_process.plain(kKindPlain, what + QStringLiteral(" получены."));
    return;
  }
  m_process.plain(kKindPlain, what + QStringLiteral(" не получены в течении 1 мин."));
  m_ended = true;
  emit endRequested(kExitNoParameters, true);
}

void TAutoReader::onExitTimer()
{
  // No read-out is running, so there is nothing to wind down. m_ended keeps an end that was
  // already announced from being requested twice.
  if (!m_connectExecute) {
    if (!m_ended) {
      m_ended = true;
      emit endRequested(m_parametersReceived ? kExitDone : kExitNoParameters, false);
    }
    return;
  }
  // The exit period ran out during the read-out: it stops after the archive in hand.
  m_timedOut = true;
  // ATH_flag 1 means the time limit, not the user. It only asks for a stop; if the read-out is
  // still running after the grace period, onGraceTimer cuts it.
  m_process.ATH_flag = 1;
  m_process.plain(kKindPlain, QStringLiteral("Истёк период ExitPeriod: считывание будет остановлено."));
  armTimer(m_graceTimer, m_opt.exitGraceMs);
}

void TAutoReader::onGraceTimer()
{
  if (!m_connectExecute)
    return;
  m_process.plain(kKindPlain, QStringLiteral("Считывание не завершилось после ExitPeriod: задание прерывается."));
  // This is the flag a user's cancel raises as well. ATH_flag is still 1, and by that
  // acConnectExecute, runMms and sendEndMessage tell a time-out from a user's stop.
  m_process.gbo_UsrCancel = true;
  m_readout->Cancel();
}

void TAutoReader::UserCancel()
{
  // The flag is raised before Cancel, so loops that wake up from a cut wait already see it. A
  // running read-out then sends its own end from acConnectExecute; the last call acts only if none
  // has begun.
  m_process.gbo_UsrCancel = true;
  m_readout->Cancel();
  endBeforeReadout();
}

void TAutoReader::endBeforeReadout()
{
  // Stopped before its read-out began (waiting for its parameters, or for the read-out to start): the end
  // says the read was stopped, so that the scheduler reads the device at its next session.
  if (m_ended || m_connectExecute || !m_connectReader)
    return;
  // Set before the delivery, which can wait long with the event loop running: a second cancel
  // meanwhile sends no second end, and socket errors of the connection tries are ignored.
  m_ended = true;
  // Stopped so that neither the read-out nor the report of missing parameters can follow the end.
  m_startTimer.stop();
  m_waitParameters.stop();
  // Without parameters there is no device number or port to report, so the body is put together
  // here; otherwise the usual end message of the path is used.
  if (!m_parametersReceived) {
    const QString body = QStringLiteral("Номер прибора не считан\r\nERROR=%1:%2")
                             .arg(readout::EX_USERABORT)
                             .arg(AutoJobMsgDecoder(readout::EX_USERABORT));
    deliverEnd(Quorveleader_Stop_Err_Dev_Num_Err, body, true);
  } else if (m_mms) {
    sendMmsEndMessage(kMmsCancelled);
  } else {
    sendEndMessage(readout::EX_USERABORT);
  }
}

bool TAutoReader::deliverEnd(int code, const QString &body, bool stopped)
{
  // A manager of this computer may stop before it reads the end (the whole system stops): the end is kept in
  // the program folder until a manager has handed it to a scheduler.
  const bool linked = ensureLink();
  const bool kept = (!linked || isLocalAddress(m_args.ip)) &&
                    KeepReaderEnd(KeptReaderEndsFile(m_opt.programFolder), m_args.name, {code, body});
  if (!linked) {
    // The manager is gone: the end waits in the program folder for the next one.
    m_process.plain(kKindPlain, QStringLiteral("Нет связи с сервером: сообщение ") + QString::number(code) +
                                    (kept ? QStringLiteral(" сохранено до запуска менеджера связи.")
                                          : QStringLiteral(" не отправлено.")));
    return false;
  }
  sendMessage(code, kScheduler, m_args.ip, body, false, stopped);
  // Pushes the bytes towards the system now, as the process may end soon after.
  m_socket.flush();
  m_process.debug(QStringLiteral("Завершение процесса считывания. Отправлено сообщение: \r\n") + m_out.MessQuorvelComplete());
  return true;
}

void TAutoReader::acDisconnectExecute()
{
  UserCancel();
  m_currentSession = 0;
  m_readout->context().gin_PressNumberArc = 0;
}

void TAutoReader::resetArchiveBoxes()
{
  // Run before each attempt, so a repeat does not show the marks and progress of the one that
  // failed.
  for (const auto &pair : archiveBoxes())
    m_process.Bridge.showArchive(pair.first, TBoxState::Unchecked);
  m_process.Bridge.setEnabled(QStringLiteral("cbArc24"), false);
  m_process.Bridge.setEnabled(QStringLiteral("cbArc25"), false);
  m_process.Bridge.pbArhive.setPosition(0);
  m_process.Bridge.pbComData.setPosition(0);
  m_process.Bridge.showProgress();
}

void TAutoReader::acConnectExecute()
{
  m_startTimer.stop();
  m_process.debug(QStringLiteral("Таймер начала считывания остановлен."));
  // A start is ignored while a read-out runs or before the parameters have come, so a repeated
  // request does no harm.
  if (m_connectExecute || m_process.gbo_Busy || !m_parametersReceived)
    return;
  const QFileInfo program(m_opt.programFolder + QStringLiteral("Quorvel_RDA"));
  if (program.exists())
    m_process.plain(kKindStatus, program.fileName() + QStringLiteral(" дата последнего изменения = ") +
                                     program.lastModified().toString(QStringLiteral("dd.MM.yyyy")));
  // Stays set through the read-out and the delivery of its end message. Until it falls,
  // onSocketError does not end the reader when a connection try of ensureLink fails, and
  // endBeforeReadout leaves the end to this method.
  m_connectExecute = true;
  TSettings &s = m_process.settings();
  if (m_mms) {
    m_process.gbo_Busy = true;
    emit readoutState(true);
    const int code = runMms();
    // The flags are cleared once the code is known, as the callbacks in runMms read gbo_UsrCancel
    // up to then.
    m_process.gbo_Busy = false;
    m_process.gbo_UsrCancel = false;
    emit readoutState(false);
    sendMmsEndMessage(code);
    m_connectExecute = false;
    m_ended = true;
    emit endRequested(kExitDone, m_mmsRefused);
    return;
  }
  m_process.gst_ComSettings = CreateComSettings(s, m_args.name);
  emit channelDescription(m_process.gst_ComSettings);

  m_tries = s.min_RepDialNum;
  m_process.gbo_Busy = true;
  emit readoutState(true);
  m_process.plain(kKindStatus, QStringLiteral(" Старт задания"));
  m_process.plain(kKindStatus, QStringLiteral("Используется COM") + QString::number(s.min_COM));
  m_currentSession = 0;
  // Copies the wanted state for these archive numbers only; the other entries keep what the
  // parameters gave them.
  for (int n : {1, 2, 3, 4, 5, 7, 25})
    s.mar_ReadArcOut[size_t(n)] = s.mar_ReadArc[size_t(n)];

  // A cancel during a wait may come back as a link failure, which the check below turns into
  // EX_USERABORT. A result of 0 stays: a read that finished before the cancel took effect counts
  // as complete. With ATH_flag 1 the code is left alone, since sendEndMessage then reports the
  // time limit.
  m_result = runAttempts();
  // A stop cut the job: it ends as stopped, whatever the wait it cut then raised.
  if (m_result != 0 && m_process.gbo_UsrCancel && m_process.ATH_flag != 1)
    m_result = readout::EX_USERABORT;

  m_process.gbo_Busy = false;
  m_process.gbo_UsrCancel = false;
  emit readoutState(false);
  sendEndMessage(m_result);
  m_connectExecute = false;
  m_ended = true;
  emit endRequested(kExitDone, false);
}

QString TAutoReader::mmsBody() const
{
  const TSettings &s = m_process.settings();
  return QStringLiteral("ChannelType=") + m_process.gst_StringChannelType + QStringLiteral("\r\nCOM=IPport:") +
         QString::number(s.min_COM) + QStringLiteral("\r\nINITCOM=") + s.mst_Init + QStringLiteral("\r\n");
}

int TAutoReader::runMms()
{
  TSettings &s = m_process.settings();
  for (int n : {1, 2, 3, 4, 5, 6, 21})
    s.mar_ReadArcOut[size_t(n)] = s.mar_ReadArc[size_t(n)];
  s.min_CurrentSession = 0;
  for (const TMmsSlot &slot : MmsSlots())
    m_process.Bridge.showArchive(QString::fromLatin1(slot.box), TBoxState::Unchecked);
  m_process.Bridge.pbArhive.setPosition(0);
  m_process.Bridge.pbComData.setPosition(0);
  m_process.Bridge.showProgress();
  m_process.debug(QStringLiteral("Параметры рейдера: Settings ClientSocketMMS: ") + MaskReaderBlock(ConvertTSettingsToText(s)));
  // Shares the context of m_readout with the COM path. The object lives only for this call, so its
  // callbacks may capture this.
  TMmsReadout readout(m_process, *m_opt.clock, m_readout->context(), m_opt.programFolder);
  // Two questions are kept apart: cancelled is true only for a user's stop, while the predicate
  // given to run also ends it at the time limit.
  readout.cancelled = [this] { return m_process.gbo_UsrCancel && m_process.ATH_flag != 1; };
  const int code = readout.run([this] { return m_process.ATH_flag == 1 || m_process.gbo_UsrCancel; });
  // Taken before the local object goes; acConnectExecute passes it on with the end request.
  m_mmsRefused = readout.refused();
  return code;
}

void TAutoReader::sendMmsEndMessage(int code)
{
  const TSettings &s = m_process.settings();
  QString body = mmsBody() + QStringLiteral("Номер прибора в топологии=") + s.mst_devicenum +
                 QStringLiteral("\r\nСчитанный номер прибора=") + s.mst_devicenumR + QStringLiteral("\r\n");
  // On this path the result of the read-out is itself the message code and goes out unchanged,
  // unlike the COM path, where sendEndMessage derives one.
  const bool stopped = code == kMmsCancelled;
  if (stopped)
    body += QStringLiteral("ERROR=13:") + AutoJobMsgDecoder(readout::EX_USERABORT);
  m_process.debug(QStringLiteral("Считыватель завершил работу с кодом: ") + QString::number(code) + u' ' +
                  endCodeText(code, stopped));
  deliverEnd(code, body, stopped);
}

int TAutoReader::runAttempts()
{
  TSettings &s = m_process.settings();
  // Returned as it stands if the cancel flag is already up before the first attempt.
  int code = readout::RF_UNKOWN;
  while (!m_process.gbo_UsrCancel) {
    resetArchiveBoxes();
    readout::TS2DeviceInfo device;
    device.mst_Number = s.mar_Phones[0].left(readout::kDeviceNumberLength);
    device.min_ConType = 5;
    // Levels 0, 1 and 9999 have a counterpart; other values give no access.
    device.men_Access = s.min_UserLevel == 0   ? readout::acCustomer
                        : s.min_UserLevel == 1 ? readout::acDistributor
                        : s.min_UserLevel == 9999 ? readout::acManufacturer
                                                  : readout::acNone;
    device.mst_LockVal = s.mst_KeyCode;
    device.min_Tries = s.min_RepDialNum;
    device.mdo_LastTry = 0;
    s.min_CurrentSession = m_currentSession;
    // The second argument is true only for the first attempt of the job; m_currentSession grows
    // with each repeat.
    const readout::TReadoutParameter parameter = CreateParams(s, m_currentSession == 0);
    m_readout->context().gin_PressNumberArc = 0;
    code = m_readout->Attempt(device, parameter);
    // Success and errors other than a link failure are final, since only a failed link is worth
    // another call.
    if (!linkFailure(code))
      break;
    // m_tries counts the attempt just made as well. With min_RepDialNum 3 it is 3, 2 and 1 after
    // the successive link failures, so there are two repeats and three attempts in all; 1 or 0
    // gives a single attempt. A cancel or the time limit also ends the job here.
    if (m_tries > 1 && !m_process.gbo_UsrCancel && m_process.ATH_flag != 1) {
      waitBetweenAttempts();
      ++m_currentSession;
      --m_tries;
      continue;
    }
    break;
  }
  return code;
}

void TAutoReader::waitBetweenAttempts()
{
  const TSettings &s = m_process.settings();
  // Called before m_tries is lowered: with min_RepDialNum 3 the first wait announces repeat 3 - 3
  // + 1 = 1, the second 3 - 2 + 1 = 2.
  m_process.plain(kKindStatus, QStringLiteral("Повтор № %1 задания будет выполенен через %2 сек.")
                                   .arg(s.min_RepDialNum - m_tries + 1)
                                   .arg(s.min_DialInterval));
  const QString port = QStringLiteral("COM") + QString::number(s.min_COM);
  // Lives until the wait returns, so it is gone before the next attempt needs the port. If the
  // port cannot be held, that is only logged and the wait goes on.
  platform::ComPortHold hold(comm::comPortDevicePath(port, common::QuorvelIniFile()));

  if (!hold.held())
    m_process.plain(kKindStatus, QStringLiteral("Драйвер ") + port + QStringLiteral(" установлен не корректно."));
  comm::Clock &clock = *m_opt.clock;
  const qint64 end = clock.nowMs() + qint64(s.min_DialInterval) * 1000;
  // The last slice is shortened to the time left, so the wait does not run past the interval by a
  // whole slice.
  while (!m_process.gbo_UsrCancel && clock.nowMs() < end)
    clock.wait(qMin(kSliceMs * 10, end - clock.nowMs()));
}

bool TAutoReader::ensureLink()
{
  if (m_socket.state() == QAbstractSocket::ConnectedState)
    return true;
  // The manager may be starting again: the end message waits for it, the event loop running meanwhile.
  m_process.plain(kKindPlain, QStringLiteral("Нет связи с сервером: ожидание сервера для передачи сообщения."));
  comm::Clock &clock = *m_opt.clock;
  // Two limits apply together: the keep time on the clock and a least time in real milliseconds.
  // The tries stop only when both have passed, so a clock that runs faster than real time cannot
  // cut the wait short.
  const qint64 keepUntil = clock.nowMs() + m_opt.endMessageKeepMs;
  QElapsedTimer real;
  real.start();
  // A reader told to stop tries once.
  do {
    // Drops what is left of the previous try; connectToHost needs an unconnected socket.
    m_socket.abort();
    m_socket.connectToHost(m_args.ip, quint16(m_args.port.toInt()));
    const qint64 end = clock.nowMs() + m_opt.reconnectWaitMs;
    // A refused connection returns the socket to the unconnected state and leaves this loop early;
    // an unanswered one is given up after reconnectWaitMs.
    while (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.state() != QAbstractSocket::UnconnectedState &&
           clock.nowMs() < end)
      clock.wait(kSliceMs);
    if (m_socket.state() == QAbstractSocket::ConnectedState)
      return true;
    // Waits out the rest of the round, so quick refusals do not turn into a busy loop: with a
    // round of 5000 ms, a refusal after 200 ms is followed by 4800 ms of waiting.
    clock.wait(qMax<qint64>(kSliceMs, end - clock.nowMs()));
  } while (!platform::terminationRequested() && (clock.nowMs() < keepUntil || real.elapsed() < m_opt.minRealEndMessageKeepMs));
  return false;
}

void TAutoReader::sendEndMessage(int code)
{
  const TSettings &s = m_process.settings();
  // Trimmed for the comparison only; the message lines carry the numbers as they were given.
  const QString N = s.mst_devicenum.trimmed();
  const QString R = s.mst_devicenumR.trimmed();
  const QString com = QStringLiteral("COM=COM") + QString::number(s.min_COM);
  const QString phone = QStringLiteral("PHONE=") + s.mar_Phones[0];
  const QString E = QStringLiteral("ERROR=") + QString::number(code) + u':' + AutoJobMsgDecoder(code);
  const QString topology = QStringLiteral("Номер прибора в топологии=") + s.mst_devicenum;
  m_process.debug(QStringLiteral("Завершение процесса считывания с параметрами: LIS200, \r\nреальный номер прибора: ") +
                  s.mst_devicenumR + QStringLiteral(",\r\nномер прибора в конфигурации: ") + s.mst_devicenum + u'.');
  int endCode = 0;
  QStringList lines;
  // The order of the cases decides. The time limit comes first and covers whatever code the
  // read-out returned, even 0; then the user's stop, then success, then the other errors, split by
  // whether the device's number was read.
  if (m_process.ATH_flag == 1) {
    m_process.plain(kKindStatus, QStringLiteral("Считывание завершено по превышению лимита времени сеанса!"));
    endCode = Quorveleader_Stop_On_ExitPeriod;
    lines = {QStringLiteral("Считыватель завершил работу по таймауту ExitPeriod"), topology, com, phone, E};
  } else if (code == readout::EX_USERABORT) {
    // Stopped at whatever moment, the device's number read or not: what was read is kept, the rest comes with
    // the next session.
    endCode = Quorveleader_Stop_Err_Dev_Num_Err;
    lines = R.isEmpty() ? QStringList{QStringLiteral("Номер прибора не считан"), topology, com, phone, E}
                        : QStringList{QStringLiteral("Номер прибора считан)"), topology,
                                      QStringLiteral("Считанный номер прибора=") + s.mst_devicenumR, com, phone, E};
  } else if (code == 0) {
    m_process.debug(QStringLiteral("Завершение процесса считывания. Анализ конфигурации: LIS200, \r\nреальный номер прибора: ") +
                    R + QStringLiteral(",\r\nномер прибора в конфигурации: ") + N + u'.');
    // A complete read still has to come from the expected device: with 0 as the result, differing
    // numbers give the code for a mismatch instead of the plain stop.
    if (R == N) {
      endCode = Quorveleader_Stop;
      lines = {QStringLiteral("Номер прибора совпадает с топологией"), topology,
               QStringLiteral("Считанный номер прибора=") + s.mst_devicenumR, com, phone, E};
    } else {
      endCode = Quorveleader_Stop_Dev_Num_Err;
      lines = {QStringLiteral("Номер прибора не совпадает с топологией "), topology,
               QStringLiteral("Считанный номер прибора =") + s.mst_devicenumR, com, phone, E};
    }
  } else if (!R.isEmpty()) {
    endCode = Quorveleader_Stop_Err_Dev_Num_Err;
    lines = {QStringLiteral("Номер прибора считан)"), topology, QStringLiteral("Считанный номер прибора=") + s.mst_devicenumR,
             com, phone, E};
  } else {
    endCode = Quorveleader_Stop_Err;
    lines = {QStringLiteral("Номер прибора не считан"), topology, com, phone, E};
  }
  // A read the stop cut (the user's cancel) ends with its code; its text says it was stopped.
  const bool stopped = code == readout::EX_USERABORT && endCode != Quorveleader_Stop_On_ExitPeriod;
  const QString codeText = QString::number(endCode) + u' ' + endCodeText(endCode, stopped);
  if (endCode == Quorveleader_Stop) {
    m_process.debug(QStringLiteral("Считыватель завершил работу с кодом: ") + codeText);
    m_process.debug(QStringLiteral("Завершение процесса считывания. Номер прибора совпадает с топологией."));
  } else {
    m_process.debug(QStringLiteral("Завершение процесса считывания. Считыватель завершил работу с кодом: ") + codeText);
    if (endCode == Quorveleader_Stop_Dev_Num_Err)
      m_process.debug(QStringLiteral("Завершение процесса считывания. Номер прибора не совпадает с топологией."));
  }
  // Joined without a line break at the end, so the ERROR line closes the body in every case.
  deliverEnd(endCode, lines.join(QStringLiteral("\r\n")), stopped);
}

}  // namespace quorvel::acquisition::autoreader
