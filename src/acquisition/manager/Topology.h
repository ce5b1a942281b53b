// The communication manager's access to the topology tables: the server list and the channel template as
// delimited tables ("|" after every value; line 0 field names, line 1 captions, then the rows), the [MODEM]
// block of a reader's parameters, and the channel copy the channel choice works on.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::acquisition {

struct TConnectRecordIS;

inline const QString kServerListFields = QStringLiteral("ID|NAME|IPADDRESS|PORT|SOCKETLEVEL|OnLine|");
inline const QString kServerListCaptions = QStringLiteral("ID|Название|IP-адрес|Порт|Роль|Статус|");
inline const QString kChannelTemplateFields = QStringLiteral(
    "Ch_ID|Ch_COMPort|Ch_Name|Ch_Type|Ch_Device|Ch_Modem|Ch_MobilOperID|Ch_MobilOperName|Ch_InitParams|CS_Name|"
    "CS_IPAddress|CS_Port|");
inline const QString kChannelTemplateCaptions = QStringLiteral(
    "ID|COM-порт|Название|Тип|Прибор|Модем|Оператор(ID)|Оператор(название)|Инициализация|Сервер|IP-адрес|Порт|");

// Connects the database to [DatabaseConnection] ServerDatabase of Quorvel.ini, a server or an embedded
// file as its name tells, with that storage type's login; throws common::Error "Не удалось подключиться к БД".
void ConnectServerDatabase(common::FirebirdDatabase &db);

// The topology reads. Every read connects anew; a failed connection is reported through `report` (never a
// window: the manager runs unattended) and the read then fails with its query's error.
class TTopologyAccess
{
public:
    using Report = std::function<void(const QString &text)>;
    explicit TTopologyAccess(Report report = {});
    ~TTopologyAccess();

    // Drops the connection and connects again; a failure is reported and leaves the database unconnected.
    void ReconnectServerDatabase();
    // The server list: x_commserver in ID order, blanks removed from IPADDRESS, OnLine "-1".
    QStringList GetCommServerList();
    // The channel template of one communication server, in COMPORT order.
    QStringList GetServerChannelList(int serverId);
    // "[MODEM]", "Type=" + name, then the modem's keys (empty values when no row has that name).
    QStringList GetModemSection(const QString &modemName);
    // Copies of the server list / this PC's channel template; false (target untouched) on any error.
    bool LoadConfigNet(QStringList &target);
    // This PC is the server-list row whose IPADDRESS equals `localAddress` (GetIP() when empty); without
    // such a row the template is its two header lines.
    bool LoadTemplateConnect(QStringList &target, const QStringList &configNet, const QString &localAddress = {});

private:
    Report m_report;
    std::unique_ptr<common::FirebirdDatabase> m_db;
};

// [Scheduler] ViaMobileOperId of Quorvel.ini is exactly "Да".
bool IsViaMobileOperId();

// A copy of one channel record for the channel choice.
class TChannelController
{
public:
    void SetChannelForTPConnectRecordIS(const TConnectRecordIS *record);
    void ClearChannelForTPConnectRecordIS();
    bool IsViaMobileOperId() const { return acquisition::IsViaMobileOperId(); }

    uint32_t dwo_CounterNumberOfStarts = 0;
    QString ChannelType;
    QString DeviceTypeNum;
    QString IDinBD;
    QString NameChannel;
    QString COM;
    QString InitParams;
    uint32_t dwo_LastError = 0;
    QString Status;
    QString StatusSched;
    QString ViaModem;
    QString MobileOperID;
    QString Description;
    QString CS_Name;
    QString CS_IPAddress;
    QString CS_Port;
};

}  // namespace quorvel::acquisition
