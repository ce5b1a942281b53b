/*
 * Builds and updates the list of channels a scheduler may use, from three sources: the system's
 * COM ports, the rows of a channel template and the ports reserved for readers. A scan opens each
 * port for a test and keeps those found free or held; the template then gives the channel records
 * their data and resets their status. The port list is matched against those records next, and a
 * last pass turns the matches into free or busy. The steps depend on that order, because each one
 * reads the status the one before it left. Port reservations sit in a set under a mutex and
 * override what the system reports. Apart from this, the start-up code reads the settings and
 * takes a lock file that keeps a second manager from running.
 */
#include "acquisition/manager/ConnectManager.h"

#include "acquisition/protocol/MessCodes.h"
#include "acquisition/manager/Topology.h"
#include "comm/ComPortMap.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "platform/AppFolder.h"
#include "platform/ComPorts.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::acquisition {

namespace {

const QString kSep = QStringLiteral("|");

// The column is looked up by name in the header on each call, so the template's columns may stand
// in any order.
QString field(const QString &row, const QString &header, const QString &name)
{
    return DelimitedItem(row, DelimitedIndexOf(header, name, kSep), kSep);
}

// The scans keep a port only on code 0 or 5, so the error text is for codes that reach here some
// other way.
QString statusOf(int code)
{
    if (code == 0)
        return QString::fromLatin1(PortStatusFree);
    if (code == 5)
        return QString::fromLatin1(PortStatusHeld);
    return QString::fromLatin1(PortStatusError);
}

// The ports the settings map to devices, and the system's serial ports.
QStringList listPorts()
{
    return platform::availableComPorts(comm::readComPortMap(common::QuorvelIniFile()));
}

// Copies the channel data of a template row into a record.
void takeTemplateRow(TConnectRecordIS &r, const QString &row, const QString &header)
{
    r.mst_ID = field(row, header, QStringLiteral("Ch_ID"));
    r.mst_Type = field(row, header, QStringLiteral("Ch_Type"));
    r.mst_Device = field(row, header, QStringLiteral("Ch_Device"));
    r.mst_Name = field(row, header, QStringLiteral("Ch_Name"));
    r.mst_InitParams = field(row, header, QStringLiteral("Ch_InitParams"));
    r.mst_ViaModem = field(row, header, QStringLiteral("Ch_Modem"));
    r.mst_MobileOperID = field(row, header, QStringLiteral("Ch_MobilOperID"));
    r.mst_MobileOperName = field(row, header, QStringLiteral("Ch_MobilOperName"));
    r.mst_CS_Name = field(row, header, QStringLiteral("CS_Name"));
    r.mst_CS_IPAddress = field(row, header, QStringLiteral("CS_IPAddress"));
    r.mst_CS_Port = field(row, header, QStringLiteral("CS_Port"));
    // This reset is what lets LoadListCOM_Result recognise a configured record. A record that
    // still carries the status of an earlier pass would be taken there for one that is not
    // configured.
    r.mst_StatusSched = QString::fromLatin1(ChannelForSchedNotFound);
}

}  // namespace

bool IsComChannelType(const QString &type)
{
    return type.compare(kChannelTypeModem, Qt::CaseInsensitive) == 0 ||
           type.compare(kChannelTypeNoModem, Qt::CaseInsensitive) == 0;
}

bool IsTcpIpChannelType(const QString &type)
{
    return type.compare(kChannelTypeTcpIp, Qt::CaseInsensitive) == 0;
}

// Reduces a port name to "COM" and one to three digits, or returns an empty string. "COM12:" loses
// its colon, is padded and cut to "COM12x", and the digit at index 4 then gives the number 12.
QString NormalizeCOMPortName(const QString &name)
{
    QString n = name;
    if (n.contains(QLatin1Char(':')))
        n.chop(1);
    const int at = n.indexOf(QLatin1String("COM"));
    if (at < 0)
        return {};
    // The padding makes the cut piece exactly six characters long even for a bare "COM", so the
    // index 2 + digits below stays in range.
    n = (n + QStringLiteral("xxxx")).mid(at, 6);
    // Goes from the longest number to the shortest, since testing one digit first would turn COM12
    // into COM1.
    for (int digits = 3; digits >= 1; --digits)
        if (n.at(2 + digits).isDigit()) {
            const QString number = n.mid(3, digits);
            // Only the last character has been tested so far; a piece such as "COM1x2" ends in a
            // digit but is no number, and gives an empty result.
            bool allDigits = true;
            for (const QChar c : number)
                allDigits = allDigits && c.isDigit();
            return allDigits ? QStringLiteral("COM") + number : QString();
        }
    return {};
}

// Five fields, each closed by the separator, the last one included:
// type|id|COM3|parameters|operator|.
QString FreeChannelLine(const TConnectRecordIS &r)
{
    return r.mst_Type + kSep + r.mst_ID + kSep + r.mst_COM + kSep + r.mst_InitParams + kSep + r.mst_MobileOperID +
           kSep;
}

TConnectManager::TConnectManager(const TStructuredLog *log, bool debugLog) : m_log(log), m_debugLog(debugLog) {}

void TConnectManager::logDebug(const QString &line) const
{
    if (m_log && m_debugLog)
        m_log->WriteLineStructuredLog(line, true);
}

// The name must be spelled as in the channel records, "COM3" or "IPport:4000", because lookups
// compare the exact text. Reservations are not counted: after two calls for one port a single
// release frees it.
void TConnectManager::ReservePortForReader(const QString &com)
{
    QMutexLocker lock(&m_reservedMutex);
    m_reserved.insert(com);
}

void TConnectManager::ReleasePortOfReader(const QString &com)
{
    QMutexLocker lock(&m_reservedMutex);
    m_reserved.remove(com);
}

bool TConnectManager::IsPortReserved(const QString &com) const
{
    QMutexLocker lock(&m_reservedMutex);
    return m_reserved.contains(com);
}

// Returns 0 for a free port and 5 for a held one; with any other code the scans drop the port or
// leave its entry alone. A reserved port answers 5 without being opened, so the test does not
// disturb a reader that is about to use it.
int TConnectManager::openTest(const QString &com) const
{
    {
        // The inner block ends the lock before the port is opened, so reserving and releasing need
        // not wait for the device.
        QMutexLocker lock(&m_reservedMutex);
        if (m_reserved.contains(com))
            return 5;
    }
    if (platform::comPortNumber(com) <= 0)
        return ENODEV;
    return platform::comPortOpenTest(comm::comPortDevicePath(com, common::QuorvelIniFile()));
}

// Appends COM1 to COMcount with nothing but the name filled in. Those that neither the template
// nor a port scan claims keep an empty scheduler status and are swept out by LoadListCOM_Result.
void TConnectManager::CreateListCOM_Result(int count, TChannelList &list)
{
    for (int n = 1; n <= count; ++n) {
        auto r = std::make_unique<TConnectRecordIS>();
        r->mst_COM = QStringLiteral("COM%1").arg(n);
        list.push_back(std::move(r));
    }
}

void TConnectManager::ScanRegCOMPort(TPortList &ports)
{
    logDebug(QStringLiteral("Сканирование COM портов системы и определение статуса... "));
    // The destructor writes the closing log line on every way out of the function, an exception
    // included.
    struct Closing
    {
        const TConnectManager *m;
        ~Closing() { m->logDebug(QStringLiteral("Завершение сканирования COM портов системы и определения статуса. ")); }
    } closing{this};
    const QStringList names = listPorts();
    ports.clear();
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("COM")))
            continue;
        const QString com = NormalizeCOMPortName(name);
        const int code = openTest(com);
        if (code == 0 || code == 5)
            ports.push_back({com, uint32_t(code), statusOf(code)});
    }
}

// Lists all ports first and tests them afterwards, so that ports queued for a recheck meanwhile
// can be served between two tests. An entry not tested yet has code 0 and an empty status.
void TConnectManager::BeforeListScanCOMPorts_OneCOMPortReg(TPortList &ports, const TakeRecheck &takeRecheck)
{
    logDebug(QStringLiteral("Сканирование COM портов системы и определение статуса... "));
    struct Closing
    {
        const TConnectManager *m;
        ~Closing() { m->logDebug(QStringLiteral("Завершение сканирования COM портов системы и определения статуса. ")); }
    } closing{this};
    ports.clear();
    for (const QString &name : listPorts())
        if (name.startsWith(QLatin1String("COM")))
            ports.push_back({name, 0, {}});
    // Runs from the back because a failed port is erased on the spot: the entries still to be
    // tested lie before it and keep their indexes.
    for (int i = int(ports.size()) - 1; i >= 0; --i) {
        const int code = openTest(NormalizeCOMPortName(ports[size_t(i)].mst_COM));
        if (code == 0 || code == 5) {
            ports[size_t(i)].dwo_LastError = uint32_t(code);
            ports[size_t(i)].mst_Status = statusOf(code);
        } else {
            ports.erase(ports.begin() + i);
        }
        if (takeRecheck)
            for (QString port = takeRecheck(); !port.isEmpty(); port = takeRecheck())
                ScanReg_One_COMPort_1(port, ports);
    }
}

void TConnectManager::ScanReg_One_COMPort_1(const QString &port, TPortList &ports)
{
    logDebug(QStringLiteral("Сканирование порта системы: ") + port + QStringLiteral(" и определение статуса... "));
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
        if (it->mst_COM != port)
            continue;
        const QString com = NormalizeCOMPortName(port);
        const int code = openTest(com);
        // With any other code the entry keeps its earlier status; unlike the full scans, a recheck
        // does not remove a port.
        if ((code == 0 || code == 5) && com == it->mst_COM) {
            it->dwo_LastError = uint32_t(code);
            it->mst_Status = statusOf(code);
        }
        break;
    }
    logDebug(QStringLiteral("Завершение сканирования COM портов системы и определения статуса. "));
}

void TConnectManager::LoadGFGListCOM_Result(TChannelList &channels, const QStringList &templ)
{
    if (templ.isEmpty())
        return;
    const QString &header = templ.front();
    for (auto &record : channels)
        for (int i = 2; i < templ.size(); ++i) {
            const QString &row = templ[i];
            if (IsComChannelType(field(row, header, QStringLiteral("Ch_Type"))) &&
                record->mst_COM == QStringLiteral("COM") + field(row, header, QStringLiteral("Ch_COMPort")))
                takeTemplateRow(*record, row, header);
        }
    logDebug(QStringLiteral("В результирующий список добавлены COM порты. "));

    for (int i = 2; i < templ.size(); ++i) {
        const QString &row = templ[i];
        if (!IsTcpIpChannelType(field(row, header, QStringLiteral("Ch_Type"))))
            continue;
        auto fresh = std::make_unique<TConnectRecordIS>();
        fresh->mst_COM = QStringLiteral("IPport:") + field(row, header, QStringLiteral("Ch_COMPort"));
        takeTemplateRow(*fresh, row, header);
        // The record of the same channel: same address and the very same device text.
        auto matches = [address = fresh->mst_InitParams,
                        device = fresh->mst_Device](const std::unique_ptr<TConnectRecordIS> &e) {
            return IsTcpIpChannelType(e->mst_Type) && e->mst_InitParams == address && !e->mst_Device.isEmpty() &&
                   e->mst_Device == device;
        };
        auto first = std::find_if(channels.begin(), channels.end(), matches);
        if (first == channels.end()) {
            channels.push_back(std::move(fresh));
        } else {
            // The replacement takes over the start counter, so reloading the template does not
            // reset it. The port is not part of the match: if a row changes from 4000 to 4001 with
            // the same address and device, the record becomes "IPport:4001" and keeps its count.
            fresh->dwo_CounterNumberOfStarts = (*first)->dwo_CounterNumberOfStarts;
            *first = std::move(fresh);
            channels.erase(std::remove_if(first + 1, channels.end(), matches), channels.end());
        }
        logDebug(QStringLiteral("В результирующий список добавлены TCP/IP соединения."));
    }
}

// Returns the lines of the channels free at this moment. TCP/IP records get their final status
// here; COM records are only marked as matched, and CheckConnect settles them afterwards.
QStringList TConnectManager::LoadListCOM_Result(TChannelList &channels, const TPortList &ports)
{
    QStringList free;
    struct Sweep
    {
        TChannelList &list;
        // Removes records without a scheduler status once the loops are done; erasing inside them
        // would invalidate the iteration over the list.
        ~Sweep()
        {
            list.erase(std::remove_if(list.begin(), list.end(), [](const auto &r) { return r->mst_StatusSched.isEmpty(); }),
                       list.end());
        }
    } sweep{channels};
    for (auto &r : channels) {
        if (r->mst_COM.contains(QLatin1String("IPport"))) {
            const QString port = r->mst_COM.section(QLatin1Char(':'), 1);
            // A channel granted to a reader that has not announced itself yet stays busy.
            const QString state = IsPortReserved(r->mst_COM) ? QString::fromLatin1(ChannelForSchedBusy)
                                  : GetStatusChanSocket     ? GetStatusChanSocket(r->mst_Type, port, r->mst_InitParams)
                                                            : QString::fromLatin1(ChannelForSchedFree);
            r->mst_StatusSched = state;
            r->mst_Status = state;
            if (state == QLatin1String(ChannelForSchedFree))
                free << FreeChannelLine(*r);
            continue;
        }
        for (const TConnectRecordCOM &p : ports) {
            if (p.mst_COM != r->mst_COM)
                continue;
            // Not found means that the template filled this record and no port has matched it yet.
            // A record the template did not fill has an empty status here and becomes not
            // configured, which also keeps it from the sweep.
            if (r->mst_StatusSched == QLatin1String(ChannelForSchedNotFound)) {
                r->mst_StatusSched = QString::fromLatin1(ChannelForSched);
                r->mst_Status = p.mst_Status;
                if (p.mst_Status == QLatin1String(PortStatusFree))
                    free << FreeChannelLine(*r);
            } else {
                r->mst_StatusSched = QString::fromLatin1(ChannelForSchedNotConfig);
                r->mst_Status = p.mst_Status;
            }
        }
    }
    logDebug(QStringLiteral("В результирующий список добавлены статусы соединений. "));
    return free;
}

// Must follow LoadListCOM_Result, since it touches only records that were matched to a port there.
// Returns false when at least one of them has a port status that is neither free nor held.
bool TConnectManager::CheckConnect(TChannelList &channels)
{
    bool ok = true;
    for (auto &r : channels) {
        if (r->mst_StatusSched != QLatin1String(ChannelForSched))
            continue;
        if (r->mst_Status == QLatin1String(PortStatusFree)) {
            r->mst_StatusSched = QString::fromLatin1(ChannelForSchedFree);
        } else if (r->mst_Status == QLatin1String(PortStatusHeld)) {
            r->mst_StatusSched = QString::fromLatin1(ChannelForSchedBusy);
        } else {
            r->mst_StatusSched = QString::fromLatin1(ChannelForSchedIndefinite);
            ok = false;
        }
    }
    logDebug(QStringLiteral("Проверены статусы соединений. "));
    return ok;
}

// A failure to read the settings is held back until the lock has been tried, so a second manager
// ends with the lock message whatever state its settings are in.
TManagerStartSettings LoadIniAndLockFile(const QString &iniFileName, const TStructuredLog &log)
{
    TManagerStartSettings s;
    std::exception_ptr error;
    try {
        const common::IniFile ini(iniFileName);
        bool ok = false;
        const int debug = ini.readString(QStringLiteral("PARAM"), QStringLiteral("DebugLogCMS")).trimmed().toInt(&ok);
        // A missing or non-numeric value counts as 0 and leaves the debug log off.
        s.debugLog = ok && debug != 0;
        s.arcDir = ini.readString(QStringLiteral("DIRECTORIES"), QStringLiteral("ARCDIR"),
                                  platform::appFolder() + QStringLiteral("ARC"));
        if (!s.arcDir.endsWith(QLatin1Char('/')) && !s.arcDir.endsWith(QLatin1Char('\\')))
            s.arcDir += QLatin1Char('/');
    } catch (...) {
        error = std::current_exception();
    }
    const QByteArray lockPath = QFile::encodeName(platform::appFolder() + QStringLiteral("QuorvelLock.ini"));
    // The close-on-exec flag keeps programs started by the manager from inheriting the descriptor,
    // which would hold the lock after the manager has ended.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The lock is tried without waiting, and a lock file that cannot be opened is treated like one
    // held by another process.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        log.WriteLineStructuredLog(kLockFileHeldText, true);
        TerminateCurrentProcess(log, s.debugLog, kLockFileHeldExitCode);
    }
    // The descriptor stays open, and the lock held, as long as the process runs.
    if (error)
        std::rethrow_exception(error);
    return s;
}

void TerminateCurrentProcess(const TStructuredLog &log, bool debugLog, int exitCode)
{
    log.WriteLineStructuredLog(QStringLiteral("Процесс \"КВОРВЕЛ - Менеджер связи\" закрыт."), debugLog);
    common::KillTheProcess(exitCode);
}

}  // namespace quorvel::acquisition
