/*
 * Runs the client side of the connection manager: it keeps a socket link to the central server,
 * tells the scheduler about free channels, picks a channel for a device, starts a reader process
 * and hands it its parameters. Received bytes go through the framer to handleFrame and handle,
 * which passes each message code to its method. Outgoing messages are built in
 * fMessQuorvelClCentr, whose sender part lasts as long as the link. The channel records and the
 * free list live in the verifier; m_grants ties a reader name to its port and is mirrored in
 * GrantsFile. A channel is reserved before the launch and freed when the reader ends, fails to
 * start or misses its deadline.
 */
#include "acquisition/manager/CentralClient.h"

#include "acquisition/manager/CentralRouter.h"
#include "acquisition/manager/ConnectManager.h"
#include "acquisition/manager/Topology.h"
#include "acquisition/manager/VerifyConnect.h"
#include "acquisition/protocol/MessCodes.h"
#include "common/FormUtils.h"
#include "common/IniFile.h"
#include "platform/ProcessLauncher.h"

namespace quorvel::acquisition {

namespace {

const QString kSep = QStringLiteral("|");
const QString kCrLf = QStringLiteral("\r\n");
// Begins with a comma because it is glued to the end of the existing INITCOM value.
const QString kInitSuffix = QStringLiteral(",BIN,IGP0,TO700");
// Keys inside a reader's section of the grants file. If they change, entries written earlier read
// as having no port and are skipped on restore.
const QString kGrantPort = QStringLiteral("COM");
const QString kGrantDevice = QStringLiteral("Device");

QString logged(const QString &text)
{
    return LoggedText(text);
}

// Empty text is refused, and the digits are ASCII only; QChar::isDigit would also accept digits of
// other scripts.
bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The key is the trimmed text before the first equals sign, so "COM = 5" gives "COM". A line
// without the sign gives an empty key.
QString lineKey(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

// The block's lines; a closing line end is kept apart so lines can be appended before it.
QStringList blockLines(const QString &block, bool &closed)
{
    // "A\r\nB\r\n" splits into A, B and an empty tail; the tail is removed and closed becomes
    // true. An empty block gives one empty line with closed false.
    QStringList lines = block.split(kCrLf);
    closed = lines.size() > 1 && lines.back().isEmpty();
    if (closed)
        lines.removeLast();
    return lines;
}

QString joinBlock(const QStringList &lines, bool closed)
{
    return lines.join(kCrLf) + (closed ? kCrLf : QString());
}

// Extends the first line whose key matches, ignoring case: "INITCOM=X" with the suffix ",Y"
// becomes "INITCOM=X,Y". A block without the key comes back unchanged.
QString appendToBlockLine(const QString &block, const QString &key, const QString &suffix)
{
    bool closed = false;
    QStringList lines = blockLines(block, closed);
    for (QString &line : lines)
        if (lineKey(line).compare(key, Qt::CaseInsensitive) == 0) {
            line += suffix;
            break;
        }
    return joinBlock(lines, closed);
}

QString appendLines(const QString &block, const QStringList &more)
{
    bool closed = false;
    QStringList lines = blockLines(block, closed);
    // An empty block splits into one empty line; if it stayed, the added lines would begin after a
    // blank one.
    if (lines.size() == 1 && lines.front().isEmpty())
        lines.clear();
    return joinBlock(lines + more, closed);
}

bool isType(const QString &type, const QString &name)
{
    return type.compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Changes the first line with the key, ignoring case, and keeps the text up to the equals sign:
// "COM = 3" set to 5 becomes "COM =5". Later duplicates are left alone. If the key is absent,
// "COM=5" is appended, before the closing line end if the block has one.
QString SetBlockLine(const QString &block, const QString &key, const QString &value)
{
    bool closed = false;
    QStringList lines = blockLines(block, closed);
    for (QString &line : lines)
        if (lineKey(line).compare(key, Qt::CaseInsensitive) == 0) {
            line = line.left(line.indexOf(u'=') + 1) + value;
            return joinBlock(lines, closed);
        }
    return appendLines(block, {key + u'=' + value});
}

// Takes what follows the last number sign, so "X №12" gives "12". Text without the sign is taken
// whole, which lets a bare device number pass as well; completeAndStart writes such a bare number
// into the record.
QString DeviceNumberOfChannel(const QString &deviceText)
{
    const qsizetype mark = deviceText.lastIndexOf(u'№');
    return (mark < 0 ? deviceText : deviceText.mid(mark + 1)).trimmed();
}

TCentralClient::TCentralClient(TChannelVerifier &verifier, const TStructuredLog *log, bool debugLog,
                               comm::Clock &clock, QObject *parent)
    : QObject(parent),
      LaunchReader([](const QString &program, const QStringList &arguments, QString *error) {
          return platform::startProgram(platform::LaunchRequest{program, arguments, {}, {}}, nullptr, error);
      }),
      LocalAddress(common::GetIP()),
      fst_NameCCCCl(QLatin1String(Quorvel_Connect_CenterCl)),
      fst_NameCCCSRV(QLatin1String(Quorvel_Connect_CenterSRV)),
      m_verifier(verifier),
      m_log(log, debugLog),
      m_clock(clock),
      m_framer([this](const QString &line) { m_log.F(QStringLiteral("Клиент. Отброшены данные: ") + line); })
{
    QTcpSocket &s = SockClCentralControlConnect;
    connect(&s, &QTcpSocket::connected, this, &TCentralClient::SockClCentralControlConnectConnect);
    connect(&s, &QTcpSocket::disconnected, this, &TCentralClient::SockClCentralControlConnectDisconnect);
    connect(&s, &QTcpSocket::errorOccurred, this, &TCentralClient::SockClCentralControlConnectError);
    connect(&s, &QTcpSocket::bytesWritten, this, [this] { m_log.D(QStringLiteral("Клиент. Запись сообщения в сокет.")); });
    // One read may bring part of a message or several at once. The framer keeps the incomplete
    // rest, and the loop hands on the messages that are already whole.
    connect(&s, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = SockClCentralControlConnect.readAll();
        m_framer.append(bytes);
        while (const std::optional<QString> frame = m_framer.next())
            handleFrame(*frame);
    });
    // Half a second of the injected clock, converted to real time and never below 10 ms, so a
    // small conversion result cannot make the timer spin. The timer is not started here; reserve
    // does that.
    m_deadlineTimer.setInterval(int(std::max<qint64>(10, m_clock.realMs(500))));
    connect(&m_deadlineTimer, &QTimer::timeout, this, &TCentralClient::checkStartDeadlines);
}

TCentralClient::~TCentralClient()
{
    // The slots are detached before the abort, because abort can emit disconnected, and its slot
    // would then run on an object that is being destroyed.
    SockClCentralControlConnect.disconnect(this);
    SockClCentralControlConnect.abort();
}

// ---- the link ---------------------------------------------------------------------------------------------

void TCentralClient::btConnectClick()
{
    // A link that is open, being opened or being closed is left alone.
    if (SockClCentralControlConnect.state() != QAbstractSocket::UnconnectedState)
        return;
    try {
        const QStringList &net = m_verifier.mcl_StrListConfigNet;
        if (net.isEmpty())
            return;
        const QString &header = net.front();
        const int ipIndex = DelimitedIndexOf(header, QStringLiteral("IPADDRESS"), kSep);
        const int portIndex = DelimitedIndexOf(header, QStringLiteral("PORT"), kSep);
        const int roleIndex = DelimitedIndexOf(header, QStringLiteral("SOCKETLEVEL"), kSep);
        QString host;
        quint16 port = 0;
        // Row 0 is the header in which the columns were looked up; the rows are read from index 2.
        // The first central server row with an address becomes the target, but the loop runs on,
        // since a later row may be the one that tells the role of this machine.
        for (int i = 2; i < net.size(); ++i) {
            const QString role = DelimitedItem(net[i], roleIndex, kSep).trimmed();
            const QString address = DelimitedItem(net[i], ipIndex, kSep).remove(u' ');
            const bool central = role == fst_NameCCCSRV;
            if (!central && role != fst_NameCCCCl)
                continue;
            if (address == LocalAddress)
                fbo_Cl_Center = central;
            if (central && host.isEmpty()) {
                host = address;
                // Text that is not a number gives port 0, and then no connection is tried below.
                port = quint16(DelimitedItem(net[i], portIndex, kSep).trimmed().toUInt());
            }
        }
        if (!host.isEmpty() && port != 0)
            SockClCentralControlConnect.connectToHost(host, port);
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Ошибка при подключении клиента: ") + QString::fromUtf8(e.what()));
    }
}

void TCentralClient::btDisConnectClick()
{
    if (!IsConnected())
        return;
    TMessQuorvel &C = fMessQuorvelClCentr;
    C.MessCode = EvIntToStr(Quorvel_Ev_Cl_Connect_Center_DisConnect);
    C.MessNote = EvDecoder(Quorvel_Ev_Cl_Connect_Center_DisConnect);
    send(C);
    m_log.D(QStringLiteral("Отправлено сообщение при отключении клиента: \r\n") + logged(C.MessQuorvelComplete()));
    // The farewell message is sent before this call. disconnectFromHost lets bytes still waiting
    // be written before the socket closes, which abort would not do.
    SockClCentralControlConnect.disconnectFromHost();
    m_log.A(QStringLiteral("Клиент отключен."));
}

void TCentralClient::SockClCentralControlConnectConnect()
{
    // Prepares the sender part of the outgoing message from the fresh socket and remembers it as
    // this client's own agent. Nothing is sent yet: registration waits for the server's
    // Quorvel_Ev_Connect_Center_Active message, which leads to onRegister. The last call clears
    // the message but keeps the sender for those that follow.
    TMessQuorvel &C = fMessQuorvelClCentr;
    MakeMessQuorvelSender(fst_NameCCCCl, C, SockClCentralControlConnect);
    C.MessSenderIP = LocalAddress;
    C.GetMessQuorvelSender();
    m_log.F(QStringLiteral("Клиент ") + C.MessSender + QStringLiteral(" менеджера связи подключен."));
    takeAgent(rMessAbonentClMy, C);
    C.ClearMessQuorvelMinusSender();
}

void TCentralClient::SockClCentralControlConnectDisconnect()
{
    m_log.A(QStringLiteral("Клиент Менеджера связи отключен."));
    fMessQuorvelClCentr.ClearMessQuorvelComplete();
    // The framer is flushed and replaced, so half a message from the old link cannot join the
    // first bytes of the next one.
    m_framer.finish();
    m_framer = TMessFramer([this](const QString &line) { m_log.F(QStringLiteral("Клиент. Отброшены данные: ") + line); });
}

void TCentralClient::SockClCentralControlConnectError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;  // the disconnect event follows
    const QString text = SockClCentralControlConnect.errorString();
    m_log.DM(QStringLiteral("Ошибка сокета клиента.\r\nОшибка ОС: ") + text);
    m_log.DM(QStringLiteral("Клиент:") + rMessAbonentClMy.RMessAbonent + QStringLiteral(" деактивирован с ошибкой WinErr:") +
             text);
    // Brings the socket back to the unconnected state, without which btConnectClick would refuse a
    // new attempt. The error text has been read before this.
    SockClCentralControlConnect.abort();
}

void TCentralClient::send(TMessQuorvel &mess)
{
    SendMessQuorvel(SockClCentralControlConnect, mess);
}

void TCentralClient::takeAgent(TrMessAbonent &agent, const TMessQuorvel &mess) const
{
    agent.RMessAbonent = mess.MessSender;
    agent.RMessAbonentName = mess.MessSenderName;
    agent.RMessAbonentHWND = mess.MessSenderHWND;
    agent.RMessAbonentIP = mess.MessSenderIP;
    agent.RMessAbonentPORT = mess.MessSenderPORT;
}

// Turns a received message into an answer by swapping its two ends. The Give calls come after the
// swap, as they take the new strings. The body is not touched, so a caller that wants another one
// sets it itself.
void TCentralClient::turnBack(TMessQuorvel &A) const
{
    const QString sender = A.MessSender;
    A.MessSender = A.MessReceiver;
    A.MessReceiver = sender;
    A.GiveMessSender(A.MessSender);
    A.GiveMessReceiver(A.MessReceiver);
}

// Asks for a verification pass or withdraws the request. Without a verification thread the call
// does nothing.
void TCentralClient::requestPass(bool on)
{
    if (!VerifyThread)
        return;
    if (on)
        VerifyThread->RequestVerifyConnect();
    else
        VerifyThread->WithdrawVerifyConnect();
}

void TCentralClient::refresh()
{
    if (RefreshChannels)
        RefreshChannels();
}

// ---- reading ----------------------------------------------------------------------------------------------

void TCentralClient::handleFrame(const QString &frame)
{
    // One member serves as the buffer for received messages and is cleared before each frame, so
    // no field of the previous message remains. A frame without a code is logged and dropped with
    // no answer.
    TMessQuorvel &A = fMessQuorvelClCentrAnalys;
    A.ClearMessQuorvelComplete();
    m_log.D(QStringLiteral("Клиент получил сообщение: \r\n") + logged(frame));
    A.SetMessQuorvelComplete(frame);
    if (A.MessCode.isEmpty()) {
        m_log.D(QStringLiteral("Клиент получил пустое сообщение: \r\n") + logged(frame));
        A.ClearMessQuorvelComplete();
        return;
    }
    try {
        handle(A);
    } catch (const std::exception &e) {
        // The failed message itself goes back to its sender with this code and note. A code such
        // as "abc" ends up here through the throw in handle, and so does a device number that is
        // not made of digits.
        A.MessCode = EvIntToStr(Quorvel_Ev_Cl_Connect_Center_Read_Incorrect);
        A.MessNote = EvDecoder(Quorvel_Ev_Cl_Connect_Center_Read_Incorrect);
        turnBack(A);
        send(A);
        m_log.D(QStringLiteral("\"Quorveleader_Start\". Исключение: ") + QString::fromUtf8(e.what()) +
                QStringLiteral("Клиент отправил серверу: \r\n") + logged(A.MessQuorvelComplete()));
    }
}

void TCentralClient::handle(TMessQuorvel &A)
{
    // Text that is not a number raises an exception, while a number without a case below is
    // ignored without an answer.
    bool ok = false;
    const int code = A.MessCode.trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error("message code is not a number");
    switch (code) {
    case Quorvel_Ev_Connect_Center_Active:
        onRegister(A);
        break;
    case Quorvel_Ev_Scheduler_Connect:
        // The address is taken before the check, because the check sends its result to the
        // remembered scheduler.
        takeAgent(rMessAbonentScheduler, A);
        CheckInListFreeChannelsAndStartThread(false);
        m_log.A(QStringLiteral("Планировщик подключился, сообщаем, что есть свободные каналы."));
        break;
    case Quorvel_Ev_Scheduler_ParamCycleBegin:
        takeAgent(rMessAbonentScheduler, A);
        fMessQuorvelClCentr.MessReceiver = rMessAbonentScheduler.RMessAbonent;
        CheckInListFreeChannelsAndStartThread(true);
        m_log.A(QStringLiteral("Планировщик сообщил, что начал новый цикл. Запущена проверка каналов."));
        break;
    // The two requests differ only in the log line. What makes the next channel the next one is
    // the counter that DecGetChannel advances.
    case Quorvel_Ev_Scheduler_Ask_Free_Channel:
    case Quorvel_Ev_Scheduler_Ask_Next_Channel:
        m_log.A(code == Quorvel_Ev_Scheduler_Ask_Free_Channel
                    ? QStringLiteral("Планировщик запросил свободный канал.")
                    : QStringLiteral("Планировщик запросил следующий свободный канал."));
        CheckInListFreeChannelsAndStartThread(false);
        break;
    case Quorvel_Ev_Cl_Connect_Center_VerifyConnectAll:
        m_log.A(QStringLiteral("Команда проверить все свободные каналы."));
        m_log.DM(QStringLiteral("Команда проверить все свободные каналы. Проверяем на данном клиенте."));
        CheckInListFreeChannelsAndStartThread(true);
        break;
    case Quorvel_Ev_SRV_Connect_Center_VerifyConnect:
        m_log.DM(QStringLiteral("Команда проверить свободные каналы на данном клиенте принудительно."));
        CheckInListFreeChannelsAndStartThread(true);
        break;
    case _Quorvel_Ev_VerifyOneConnection:
        onFreeChannelAgain(A);
        break;
    case Quorvel_Ev_Scheduler_BeforeStartReading:
        onBeforeStartReading(A);
        break;
    case Quorveleader_Start:
        onReaderStart(A);
        break;
    default:
        break;
    }
}

void TCentralClient::onRegister(TMessQuorvel &A)
{
    // The server's message supplies the address for the reply, so the registration can be built
    // only now. Clearing all but the sender at the end leaves the outgoing message ready for its
    // next use.
    takeAgent(rMessAbonentCenterSRV, A);
    TMessQuorvel &C = fMessQuorvelClCentr;
    C.MessReceiver = rMessAbonentCenterSRV.RMessAbonent;
    C.GiveMessReceiver(C.MessReceiver);
    C.MessCode = EvIntToStr(Quorvel_Ev_Cl_Connect_Center_Connect);
    C.MessNote = EvDecoder(Quorvel_Ev_Cl_Connect_Center_Connect);
    send(C);
    m_log.D(QStringLiteral("Клиент ") + C.MessSender + QStringLiteral(" зарегистрировался."));
    m_log.D(QStringLiteral("Клиент зарегистрировался и отправил сообщение: \r\n") + logged(C.MessQuorvelComplete()));
    C.ClearMessQuorvelMinusSender();
}

void TCentralClient::onFreeChannelAgain(TMessQuorvel &A)
{
    m_log.A(QStringLiteral("Клиент. Пришла команда проверить канал: ") + A.MessBody);
    // The port is the text after the first equals sign of the body. Without the sign, or with
    // nothing after it, no channel is freed.
    const qsizetype eq = A.MessBody.indexOf(u'=');
    const QString port = eq < 0 ? QString() : A.MessBody.mid(eq + 1).trimmed();
    if (!port.isEmpty())
        FreeChannel(port);
}

// ---- free channels ----------------------------------------------------------------------------------------

void TCentralClient::CheckInListFreeChannelsAndStartThread(bool bForceChannelScan)
{
    // A forced check only asks for a new pass and sends the scheduler nothing from here. Otherwise
    // the present list answers first: a found channel makes a pass needless and withdraws the
    // request, while an empty result asks for one.
    if (bForceChannelScan) {
        requestPass(true);
        m_log.D(QStringLiteral("Принудительный запуск проверки свободных каналов."));
        return;
    }
    if (CheckInListFreeChannelsAndSend()) {
        requestPass(false);
        m_log.D(QStringLiteral("Принудительного запуска проверки свободных каналов не требуется."));
    } else {
        requestPass(true);
        m_log.D(QStringLiteral("Список свободных каналов клиента пуст\r\nПринудительный запуск проверки свободных "
                               "каналов клиента с использованием отдельного потока."));
    }
}

bool TCentralClient::CheckInListFreeChannelsAndSend()
{
    m_log.A(QStringLiteral("Проверка свободных каналов клиента."));
    // A message goes out in both cases: with the channel in the body, or with an empty body and
    // the code for no free channel. The return value tells the caller whether a verification pass
    // is needed.
    TMessQuorvel &C = fMessQuorvelClCentr;
    C.MessBody = DecGetChannel();
    const bool found = !C.MessBody.isEmpty();
    const int code = found ? Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree : Quorvel_Ev_Cl_Connect_Center_NotFreeCh;
    C.MessCode = EvIntToStr(code);
    C.MessNote = EvDecoder(code);
    C.MessReceiver = rMessAbonentScheduler.RMessAbonent;
    C.GiveMessReceiver(C.MessReceiver);
    m_log.F(found ? QStringLiteral("Найден свободный канал: ") + C.MessBody + QStringLiteral("\r\n.")
                  : QStringLiteral("Свободных каналов не обнаружено."));
    send(C);
    m_log.F(QStringLiteral("Клиент отправил сообщение о наличии свободных каналов: \r\n") +
            logged(C.MessQuorvelComplete()));
    C.ClearMessQuorvelMinusSender();
    return found;
}

QString TCentralClient::DecGetChannel()
{
    QStringList &list = m_verifier.FListFree;
    m_log.DM(QStringLiteral("\"GetChannel\". Свободные каналы при входе.\r\n") + list.join(kCrLf));
    QString result;
    // The counter walks the list in a circle: with entries A, B and C it gives A, B, C, then 3
    // reaches the size and it starts at A again. The check also covers a list that has shrunk
    // since the last call. The entry stays in the list; SetChannelToBusyInListFree removes it once
    // a reader takes the port.
    if (iRememberCounterGlobal >= list.size())
        iRememberCounterGlobal = 0;
    if (!list.isEmpty() && !list[iRememberCounterGlobal].contains(u'#')) {
        result = list[iRememberCounterGlobal];
        ++iRememberCounterGlobal;
    }
    m_log.DM(QStringLiteral("\"GetChannel\". Свободные каналы при выходе.\r\n") + list.join(kCrLf));
    m_log.DM(QStringLiteral("\"GetChannel\". Результат работы.\r\n") + result);
    return result;
}

// Removes the first entry whose port field equals the given port and returns it, or returns empty
// text when there is none. An empty port matches nothing, so entries without a port field are not
// removed by accident.
QString TCentralClient::SetChannelToBusyInListFree(const QString &PsPort)
{
    QStringList &list = m_verifier.FListFree;
    m_log.D(QStringLiteral("\"SetChannelToBusyInListFree\". Свободные каналы при входе.\r\n") + list.join(kCrLf));
    QString result;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!PsPort.isEmpty() && DelimitedItem(list[i], 2, kSep) == PsPort) {
            result = list.takeAt(i);
            break;
        }
    m_log.D(QStringLiteral("\"SetChannelToBusyInListFree\". Свободные каналы при выходе.\r\n") + list.join(kCrLf));
    m_log.D(QStringLiteral("\"SetChannelToBusyInListFree\". Результат работы.\r\n") + result);
    return result;
}

// ---- channel reservations ---------------------------------------------------------------------------------

void TCentralClient::reserve(const QString &readerName, TConnectRecordIS &record)
{
    // Marks the channel as taken in the record, in the manager's reservations and in m_grants,
    // then writes the grants file at once, so that a restarted manager still knows who holds the
    // port. The deadline is the present clock time plus ReaderStartTimeoutMs.
    record.mst_StatusSched = QString::fromLatin1(ChannelForSchedBusy);
    m_verifier.Manager.ReservePortForReader(record.mst_COM);
    m_grants[readerName] = Grant{record.mst_COM, m_clock.nowMs() + ReaderStartTimeoutMs, record.mst_Device};
    keepGrants();
    // The timer runs only while a started reader has yet to report; checkStartDeadlines stops it.
    if (!m_deadlineTimer.isActive())
        m_deadlineTimer.start();
}

void TCentralClient::holdChannel(const QString &port)
{
    // Takes a channel for a reader that is already running after a restart. Unlike reserve it sets
    // no deadline and makes no grant, which RestoreGrants has done just before, and it also
    // removes the port from the free list.
    for (auto &record : m_verifier.Manager.FListCOM_Result)
        if (record->mst_COM == port)
            record->mst_StatusSched = QString::fromLatin1(ChannelForSchedBusy);
    m_verifier.Manager.ReservePortForReader(port);
    SetChannelToBusyInListFree(port);
}

QList<TCentralClient::LostReaderEnd> TCentralClient::RestoreGrants(const QStringList &runningReaders)
{
    QList<LostReaderEnd> lost;
    if (GrantsFile.isEmpty())
        return lost;
    try {
        // Sorts the kept grants after a restart. With R1 running and R2 not, R1 gets its grant and
        // channel back, while R2 is returned to the caller as a lost end. Sections with an
        // unsuitable name, without a port or with a grant already in memory are passed over.
        const common::IniDocument kept = common::IniFile(GrantsFile).load();
        for (const QString &name : kept.sectionNames()) {
            const QString port = kept.value(name, kGrantPort).trimmed();
            if (!IsReaderName(name) || port.isEmpty() || m_grants.count(name))
                continue;
            const QString device = kept.value(name, kGrantDevice).trimmed();
            if (!runningReaders.contains(name)) {
                m_log.A(QStringLiteral("Считыватель ") + name + QStringLiteral(" (прибор ") + device +
                        QStringLiteral(", канал ") + port +
                        QStringLiteral(") завершился, пока менеджер связи не работал; его сообщение о завершении не получено."));
                lost << LostReaderEnd{name, device, port};
                continue;
            }
            // Announced long ago: no start time-out; the channel is freed when the reader ends.
            m_grants[name] = Grant{port, 0, device};
            holdChannel(port);
            m_log.A(QStringLiteral("Считыватель ") + name + QStringLiteral(", запущенный до старта менеджера связи, "
                                                                          "занимает канал ") +
                    port + QStringLiteral(" (прибор ") + device + QStringLiteral(")."));
        }
    } catch (const std::exception &e) {
        m_log.A(QStringLiteral("Каналы считывателей не восстановлены: ") + QString::fromUtf8(e.what()));
    }
    // Drops the sections of the ended readers from the file, so the next start does not report
    // them again.
    keepGrants();
    refresh();
    return lost;
}

void TCentralClient::keepGrants()
{
    // Makes the file match m_grants: sections without a grant go, the others are written. The
    // deadline is not kept, because a restored reader gets 0. A write error is only logged, and
    // the reservations in memory still hold.
    if (GrantsFile.isEmpty())
        return;
    try {
        common::IniFile(GrantsFile).update([this](common::IniDocument &doc) {
            for (const QString &name : doc.sectionNames())
                if (!m_grants.count(name))
                    doc.removeSection(name);
            for (const auto &[name, grant] : m_grants) {
                doc.setValue(name, kGrantPort, grant.port);
                doc.setValue(name, kGrantDevice, grant.device);
            }
        });
    } catch (const std::exception &e) {
        m_log.D(QStringLiteral("Каналы считывателей не сохранены: ") + QString::fromUtf8(e.what()));
    }
}

// Undoes a reservation: status, port reservation and grant, with the file rewritten only if a
// grant was dropped. It does not put the port back into the free list itself but asks the
// verification thread to check this one port.
void TCentralClient::FreeChannel(const QString &port)
{
    for (auto &record : m_verifier.Manager.FListCOM_Result)
        if (record->mst_COM == port) {
            record->mst_StatusSched = QString::fromLatin1(ChannelForSchedFree);
            break;
        }
    m_verifier.Manager.ReleasePortOfReader(port);
    if (std::erase_if(m_grants, [&port](const auto &g) { return g.second.port == port; }) > 0)
        keepGrants();
    if (VerifyThread)
        VerifyThread->RequestVerifyOneConnection(port);
    refresh();
}

// Frees the channel of a finished or late reader. A name without a grant is ignored, so a second
// call for the same reader does nothing.
void TCentralClient::ReaderEnded(const QString &readerName)
{
    const auto it = m_grants.find(readerName);
    if (it == m_grants.end())
        return;
    // The port must be a copy: FreeChannel erases the grant that holds the original string while
    // it still uses the port.
    const QString port = it->second.port;
    // A reader that has not yet fetched its parameters still has its object in a record. Dropping
    // it means that a late start message finds nothing to send.
    for (auto &record : m_verifier.Manager.FListCOM_Result)
        if (record->mcl_ConnectReader && record->mcl_ConnectReader->StrUniNameReader == readerName)
            record->mcl_ConnectReader.reset();
    FreeChannel(port);
}

// Reads the grant and not the channel record, because the record loses its reader object once the
// parameters are sent. A reader without a grant gives empty text.
QString TCentralClient::ReaderDevice(const QString &readerName) const
{
    const auto it = m_grants.find(readerName);
    return it == m_grants.end() ? QString() : it->second.device;
}

QString TCentralClient::ReaderPort(const QString &readerName) const
{
    const auto it = m_grants.find(readerName);
    return it == m_grants.end() ? QString() : it->second.port;
}

// Lists the ports of readers still starting as well as of those already running, since both have a
// grant.
QStringList TCentralClient::ReservedPorts() const
{
    QStringList ports;
    for (const auto &[name, grant] : m_grants)
        ports << grant.port;
    return ports;
}

void TCentralClient::checkStartDeadlines()
{
    const qint64 now = m_clock.nowMs();
    // The late names are collected first, because ReaderEnded erases from m_grants and would break
    // a loop running over it.
    QStringList late;
    bool waiting = false;
    for (const auto &[name, grant] : m_grants) {
        // Deadline 0 means that the reader has asked for its parameters or was restored after a
        // restart, so the start time-out no longer applies.
        if (grant.deadlineMs == 0)
            continue;
        if (now >= grant.deadlineMs)
            late << name;
        else
            waiting = true;
    }
    for (const QString &name : late) {
        // Logged before ReaderEnded, which removes the grant that the port is read from.
        m_log.A(QStringLiteral("Считыватель ") + name + QStringLiteral(" не подключился вовремя, канал ") +
                m_grants[name].port + QStringLiteral(" освобождён."));
        ReaderEnded(name);
    }
    if (!waiting)
        m_deadlineTimer.stop();
}

// ---- 4111: choosing a channel and starting a reader -------------------------------------------------------

void TCentralClient::onBeforeStartReading(TMessQuorvel &A)
{
    m_log.A(QStringLiteral("Команда подготовить старт считывателя."));
    m_log.DM(QStringLiteral("Команда подготовить старт считывателя. Клиент получил\r\n") +
             logged(A.MessQuorvelComplete()));
    // Counts the channels that fit this one request; the choose methods fill it.
    fChMessCount = 0;
    quint32 tick = SystemTickCount();
    // Both places are searched, because a running reader has a grant but no longer an object in
    // its record.
    auto nameTaken = [this](const QString &name) {
        if (m_grants.count(name))
            return true;
        for (const auto &record : m_verifier.Manager.FListCOM_Result)
            if (record->mcl_ConnectReader && record->mcl_ConnectReader->StrUniNameReader == name)
                return true;
        return false;
    };
    // The name is derived from the tick count, so the tick moves on until its name is free: if the
    // name for 500 is in use, 501 is tried. The reader is then built from the same tick.
    while (nameTaken(ReaderNameFromTick(tick)))
        ++tick;
    auto R = std::make_unique<TConnectReader>(tick);
    R->GetDevMessReader(A.MessQuorvelComplete());
    R->GetPropertiesIP_PORT(A);
    if (R->ChannelType == TChannelType::ctNotDefined) {
        m_log.D(QStringLiteral("\"BeforeStartReading\". Тип канала не определён, считыватель не запускается."));
        return;
    }
    // The exception ends in handleFrame, which returns the request to its sender marked as
    // incorrect, before a channel is touched.
    if (!allDigits(R->DeviceNum.trimmed()))
        throw std::runtime_error("DeviceNum is not a device number");

    TConnectRecordIS *record = nullptr;
    int noChannel = 0;
    // The code for a missing channel is set along with the choice, so the scheduler learns which
    // kind was not available.
    switch (R->ChannelType) {
    case TChannelType::ctNoModem:
        record = chooseDirect(*R);
        noChannel = Quorvel_Ev_Scheduler_NotFreeChctNoModem;
        break;
    case TChannelType::ctTCPIP:
        record = chooseTcpIp(*R);
        noChannel = Quorvel_Ev_Scheduler_NotFreeChctTCPIP;
        break;
    default:
        record = chooseModem(*R);
        noChannel = Quorvel_Ev_Scheduler_NotFreeChctModem;
        break;
    }
    if (!record) {
        noChannelReply(A, noChannel);
        return;
    }
    completeAndStart(A, *record, std::move(R));
}

// A direct channel belongs to one device, so the first free record with the same device number
// wins. Numbers are compared as text: "007" does not match "7".
TConnectRecordIS *TCentralClient::chooseDirect(const TConnectReader &R)
{
    m_log.D(QStringLiteral("\"BeforeStartReading\". Запрошен канал безмодемный."));
    const QString device = R.DeviceNum.trimmed();
    for (auto &record : m_verifier.Manager.FListCOM_Result)
        if (record->mst_StatusSched == QLatin1String(ChannelForSchedFree) &&
            isType(record->mst_Type, kChannelTypeNoModem) && DeviceNumberOfChannel(record->mst_Device) == device) {
            fChMessCount = 1;
            m_log.A(QStringLiteral("\"BeforeStartReading\". Найден канал для прибора ") + record->mst_Device +
                    QStringLiteral(" с параметрами ") + record->mst_InitParams + QStringLiteral("."));
            return record.get();
        }
    return nullptr;
}

// Works like chooseDirect, but a record with the status ChannelTCPIPForSched is accepted besides a
// free one.
TConnectRecordIS *TCentralClient::chooseTcpIp(const TConnectReader &R)
{
    const QString device = R.DeviceNum.trimmed();
    m_log.D(QStringLiteral("\"BeforeStartReading\". Запрошен канал TCP/IP для прибора №") + device +
            QStringLiteral(" с IP адресом ") + R.InitCOM + QStringLiteral("."));
    for (auto &record : m_verifier.Manager.FListCOM_Result)
        if ((record->mst_StatusSched == QLatin1String(ChannelForSchedFree) ||
             record->mst_StatusSched == QLatin1String(ChannelTCPIPForSched)) &&
            IsTcpIpChannelType(record->mst_Type) && DeviceNumberOfChannel(record->mst_Device) == device) {
            fChMessCount = 1;
            return record.get();
        }
    return nullptr;
}

// A modem channel is not tied to a device. It fits when it is free, has the same init text and, if
// mobile operators are in use, the same operator; the number of starts decides between several
// that fit.
TConnectRecordIS *TCentralClient::chooseModem(const TConnectReader &R)
{
    TConnectRecordIS *choice = nullptr;
    for (auto &record : m_verifier.Manager.FListCOM_Result) {
        if (record->mst_StatusSched != QLatin1String(ChannelForSchedFree) || !isType(record->mst_Type, kChannelTypeModem))
            continue;
        if (IsViaMobileOperId()) {
            m_log.D(QStringLiteral("\"BeforeStartReading\". Использовать моб. оператора."));
            if (record->mst_MobileOperID != R.MobileOperId)
                continue;
            m_log.D(QStringLiteral("\"BeforeStartReading\". Мобильные операторы прибора и канала совпали."));
        } else {
            m_log.D(QStringLiteral("\"BeforeStartReading\". Не использовать моб. оператора."));
        }
        if (record->mst_InitParams != R.Settings.mst_Init)
            continue;
        ++fChMessCount;
        m_log.D(QStringLiteral("\"BeforeStartReading\". Считаем каналы удовлетворяющие условиям запуска.Счётчик: ") +
                QString::number(fChMessCount) + QStringLiteral("."));
        // Prefers the channel started least often. With starts 3, 1, 1 the choice moves to the
        // second and, on the tie, to the third. With 2, 0, 0 it stays at the second, because a
        // channel never started is not replaced.
        if (!choice ||
            (choice->dwo_CounterNumberOfStarts > 0 && record->dwo_CounterNumberOfStarts <= choice->dwo_CounterNumberOfStarts))
            choice = record.get();
    }
    return choice;
}

QStringList TCentralClient::modemSection(const TConnectRecordIS &record)
{
    // Goes from the COM number to a template row, from there to the modem name and then to the
    // modem's section in the topology. The ports are compared as numbers, so "05" equals "5", and
    // the first matching row ends the search. An empty result means that no modem lines are added.
    const QStringList &templ = m_verifier.mcl_StrListTemplateConnect;
    const QString number = COMPortNum(record.mst_COM);
    QString modem;
    bool found = false;
    for (int i = 2; i < templ.size() && !found && !number.isEmpty(); ++i) {
        const QString port = DelimitedItem(templ[i], 1, kSep).trimmed();
        if (!port.isEmpty() && port.toInt() == number.toInt()) {
            modem = DelimitedItem(templ[i], 5, kSep).trimmed();
            found = true;
        }
    }
    if (!found || modem.isEmpty()) {
        m_log.F(QStringLiteral("\"BeforeStartReading\". Для порта ") + record.mst_COM +
                QStringLiteral(" в шаблоне каналов не указан модем: настройки модема считывателя по умолчанию."));
        return {};
    }
    if (!Topology) {
        m_log.F(QStringLiteral("\"BeforeStartReading\". Нет доступа к топологии: настройки модема ") + modem +
                QStringLiteral(" не добавлены."));
        return {};
    }
    return Topology->GetModemSection(modem);
}

void TCentralClient::completeAndStart(TMessQuorvel &A, TConnectRecordIS &record, std::unique_ptr<TConnectReader> R)
{
    QString block = R->MessQuorvel.MessBody;
    // For TCP/IP the INITCOM value holds the device address and must stay as it is; for the other
    // types it is a port setup that takes the suffix.
    if (R->ChannelType != TChannelType::ctTCPIP)
        block = appendToBlockLine(block, QStringLiteral("INITCOM"), kInitSuffix);
    block = SetBlockLine(block, QStringLiteral("COM"), record.mst_COM);
    m_log.D(QStringLiteral("\"BeforeStartReading\". Параметры рейдера подготовлены: \r\n") + logged(block));
    if (R->ChannelType == TChannelType::ctModem) {
        const QStringList modem = modemSection(record);
        if (!modem.isEmpty())
            block = appendLines(block, modem);
        m_log.D(QStringLiteral("\"BeforeStartReading\". Параметры модема добавлены: \r\n") + logged(block));
    }
    R->MessQuorvel.MessBody = block;
    // The reader parses its finished message again, so that its fields agree with the changed
    // block.
    R->GetDevMessReader(R->MessQuorvel.GetMessQuorvelComplete());
    m_log.D(QStringLiteral("\"BeforeStartReading\". Сообщение для рейдера создано: \r\n") +
            logged(R->MessQuorvel.MessQuorvelComplete()));

    // What is needed later is copied now, because R is moved into the record below and is null
    // after that.
    const QString device = R->DeviceNum.trimmed();
    const QString name = R->StrUniNameReader;
    const QStringList arguments{R->Quorveleader_IP, R->Quorveleader_PORT, name, R->StringChannelType};
    const QString program = R->Quorveleader_Path;
    R->DesertedAktive = false;
    // The record owns the reader until onReaderStart takes it out, or until a failed launch or a
    // missed deadline drops it.
    record.mcl_ConnectReader = std::move(R);
    record.mst_Device = device;
    // Counted before the launch, so a failed attempt also lowers the channel's rank in
    // chooseModem.
    ++record.dwo_CounterNumberOfStarts;

    // The reader's own check of its command line: what it would refuse is not started.
    QString why = ReaderLaunchArgumentsFault(arguments[0], arguments[1], name);
    if (why.isEmpty() && TConnectReader::GetdvChannelType(arguments[3]) == TChannelType::ctNotDefined)
        why = QStringLiteral("неверный тип канала ") + arguments[3];

    const QString parameters = arguments.join(u' ');
    // Done before the launch, so the channel is already busy and the grant is on file when the
    // process begins. If the launch fails, FreeChannel below takes it back.
    reserve(name, record);
    SetChannelToBusyInListFree(record.mst_COM);
    // The launcher is called only when the arguments passed the check, and it puts its own error
    // text into why.
    if (why.isEmpty() && LaunchReader && LaunchReader(program, arguments, &why)) {
        m_log.D(QStringLiteral("\"BeforeStartReading\". Клиент сообщает: \"Считыватель запущен\".") + parameters);
        emit ReaderLaunched(record.mst_COM, arguments, true);
        return;
    }
    m_log.D(QStringLiteral("\"BeforeStartReading\". Клиент сообщает: \"Считыватель не запущен\".") + parameters);
    m_log.A(QStringLiteral("Считыватель не запущен: ") + why);
    const QString com = record.mst_COM;
    record.mcl_ConnectReader.reset();
    FreeChannel(com);
    emit ReaderLaunched(com, arguments, false);
    reportNotStarted(A, why);
}

void TCentralClient::reportNotStarted(TMessQuorvel &A, const QString &why)
{
    // Works on a copy, so the received message stays as it was. The reason goes into the body
    // after the turn.
    TMessQuorvel M = A;
    M.MessCode = EvIntToStr(Quorveleader_NotStart);
    M.MessNote = EvDecoder(Quorveleader_NotStart);
    turnBack(M);
    M.MessBody = why;
    send(M);
}

// Sends the request itself back to the scheduler with the code of the missing channel kind.
void TCentralClient::noChannelReply(TMessQuorvel &A, int code)
{
    A.MessCode = EvIntToStr(code);
    A.MessNote = EvDecoder(code);
    turnBack(A);
    send(A);
    m_log.D(QStringLiteral("\"BeforeStartReading\". Не найдено нужного канала.Сообщение планировщику отправлено: \r\n") +
            logged(A.MessQuorvelComplete()));
}

// ---- 7101: the reader's parameters ------------------------------------------------------------------------

void TCentralClient::onReaderStart(TMessQuorvel &A)
{
    m_log.DM(QStringLiteral("\"Quorveleader_Start\". Клиент получил команду на передачу параметров."));
    const QString name = A.MessSenderName;
    const QString readerAgent = A.MessSender;
    const QString ownAgent = A.MessReceiver;
    // The started reader is found by the name from its command line, which it gives as sender
    // name. If no record holds it, for example after a missed deadline, no parameters are sent.
    for (auto &record : m_verifier.Manager.FListCOM_Result) {
        if (!record->mcl_ConnectReader || record->mcl_ConnectReader->StrUniNameReader != name)
            continue;
        // The object is moved out and lives to the end of this pass, so the parameters are sent
        // once. The grant goes on holding the port and the device.
        std::unique_ptr<TConnectReader> reader = std::move(record->mcl_ConnectReader);
        m_log.DM(QStringLiteral("\"Quorveleader_Start\". Клиент нашёл канал для рейдера ") + name +
                 QStringLiteral("\r\nприбор ") + reader->DevType + QStringLiteral(" №") + reader->DeviceNum +
                 QStringLiteral("."));
        record->mst_StatusSched = QString::fromLatin1(ChannelForSchedBusy);
        refresh();
        if (VerifyThread)
            VerifyThread->RequestVerifyOneConnection(record->mst_COM);
        // The reader has reported in time, so its deadline is lifted. From now on the channel
        // stays taken until FreeChannel is called for it.
        if (const auto g = m_grants.find(name); g != m_grants.end())
            g->second.deadlineMs = 0;
        reader->DesertedAktive = true;
        // This is the message completeAndStart prepared. Its body is ready, and only the two ends,
        // the code and the note are set here, with the reader's own sender as receiver.
        TMessQuorvel &M = reader->MessQuorvel;
        M.MessReceiver = readerAgent;
        M.MessSender = ownAgent;
        M.MessCode = EvIntToStr(Quorvel_Ev_Scheduler_ApplyParam);
        M.MessNote = EvDecoder(Quorvel_Ev_Scheduler_ApplyParam);
        send(M);
        m_log.D(QStringLiteral("\"Quorveleader_Start\". Клиент отправил параметры рейдеру") +
                logged(M.MessQuorvelComplete()));
    }
    A.ClearMessQuorvelComplete();
}

}  // namespace quorvel::acquisition
