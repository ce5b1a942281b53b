// The channel list of this PC: placeholders COM1..COM256, merged with the channel template of the database
// and with a scan of the COM ports (open test of each); TCP/IP channels take their state from the router.
#pragma once

#include "acquisition/protocol/ConnectReader.h"
#include "acquisition/protocol/MessCodes.h"
#include "acquisition/protocol/StructuredLog.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel::acquisition {

// Open-test statuses of a port.
inline constexpr const char *PortStatusFree = "0";
inline constexpr const char *PortStatusHeld = "5";
inline constexpr const char *PortStatusError = "-1";

// Channel types (kChannelType* of the protocol) are compared here without regard to letter case (the
// schema's default is "Модемный").
bool IsComChannelType(const QString &type);
bool IsTcpIpChannelType(const QString &type);

struct TConnectRecordIS
{
    int32_t dwo_CounterNumberOfStarts = 0;
    QString mst_Type;
    QString mst_Device;
    QString mst_ID;
    QString mst_Name;
    QString mst_COM;  // "COMn", or "IPport:" + port of a TCP/IP channel
    QString mst_InitParams;
    uint32_t dwo_LastError = 0;
    QString mst_Status;
    QString mst_StatusSched;
    QString mst_ViaModem;
    QString mst_MobileOperID;
    QString mst_MobileOperName;
    QString mst_Description;
    QString mst_CS_Name;
    QString mst_CS_IPAddress;
    QString mst_CS_Port;
    std::unique_ptr<TConnectReader> mcl_ConnectReader;
};
using TPConnectRecordIS = TConnectRecordIS *;

// One port found by a scan: only the name, the open-test code and status are filled.
struct TConnectRecordCOM
{
    QString mst_COM;
    uint32_t dwo_LastError = 0;
    QString mst_Status;
};

using TChannelList = std::vector<std::unique_ptr<TConnectRecordIS>>;
using TPortList = std::vector<TConnectRecordCOM>;

// "COM3:" -> "COM3", "COM1234" -> "COM123"; empty when no digit follows "COM".
QString NormalizeCOMPortName(const QString &name);

// The line of a free channel: type|ID|COM|init|operator|.
QString FreeChannelLine(const TConnectRecordIS &record);

class TConnectManager
{
public:
    // State of a TCP/IP channel (type, IP port, device address): "1" used by a reader, else "0".
    using SocketState = std::function<QString(const QString &type, const QString &port, const QString &address)>;
    // The port of a pending one-port re-check, taken (cleared) by the call; empty when none.
    using TakeRecheck = std::function<QString()>;

    explicit TConnectManager(const TStructuredLog *log = nullptr, bool debugLog = false);

    TChannelList FListCOM_Result;
    TPortList FStringListCOM;
    SocketState GetStatusChanSocket;

    void SetDebugLog(bool on) { m_debugLog = on; }

    // Ports reserved for or used by a reader of this manager: never open-tested, reported held.
    void ReservePortForReader(const QString &com);
    void ReleasePortOfReader(const QString &com);
    bool IsPortReserved(const QString &com) const;

    static void CreateListCOM_Result(int count, TChannelList &list);
    void ScanRegCOMPort(TPortList &ports);
    // The scan of the verification pass: runs each pending re-check after a port is tested.
    void BeforeListScanCOMPorts_OneCOMPortReg(TPortList &ports, const TakeRecheck &takeRecheck);
    void ScanReg_One_COMPort_1(const QString &port, TPortList &ports);
    void LoadGFGListCOM_Result(TChannelList &channels, const QStringList &templ);
    QStringList LoadListCOM_Result(TChannelList &channels, const TPortList &ports);
    bool CheckConnect(TChannelList &channels);
    static void ClearListCOM_Result(TChannelList &channels) { channels.clear(); }

private:
    // Open-test code of a normalised port name: 0 free, 5 held, else absent.
    int openTest(const QString &com) const;
    void logDebug(const QString &line) const;

    const TStructuredLog *m_log;
    bool m_debugLog;
    mutable QMutex m_reservedMutex;
    QSet<QString> m_reserved;
};

// Settings read at start and the lock file of the program folder.
struct TManagerStartSettings
{
    bool debugLog = false;
    QString arcDir;
};

// Reads [PARAM] DebugLogCMS and [DIRECTORIES] ARCDIR of the settings file, then takes QuorvelLock.ini of
// the program folder for the life of the process. When another process holds the lock: logs
// kLockFileHeldText and ends the process with kLockFileHeldExitCode.
TManagerStartSettings LoadIniAndLockFile(const QString &iniFileName, const TStructuredLog &log);
inline constexpr int kLockFileHeldExitCode = 3;
inline const QString kLockFileHeldText =
    QStringLiteral("Менеджер связи уже запущен из этой папки: файл QuorvelLock.ini занят.");

// Ends the process at once with the exit code after the (D) line about it.
[[noreturn]] void TerminateCurrentProcess(const TStructuredLog &log, bool debugLog, int exitCode = 0);

}  // namespace quorvel::acquisition
