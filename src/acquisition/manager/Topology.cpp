/*
 * Reads the server, channel and modem tables and turns their rows into delimited text lines that
 * other code searches by header name. Each list read reconnects first, runs its query and appends
 * rows behind two header lines. The Load methods wrap those reads and turn exceptions into a false
 * result. LoadTemplateConnect depends on a server list that was loaded earlier, because it finds
 * this PC's server ID there. The channel copy at the end is plain data and uses no database.
 */
#include "acquisition/manager/Topology.h"

#include "acquisition/manager/ConnectManager.h"
#include "acquisition/manager/Ping.h"
#include "acquisition/protocol/MessCodes.h"
#include "common/Error.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/FormUtils.h"
#include "common/QuorvelIni.h"

namespace quorvel::acquisition {

namespace {

const QString kSep = QStringLiteral("|");

// A NULL column becomes an empty string, so a row keeps its number of fields and later columns do
// not shift.
QString text(const common::IBQuery &q, const char *field)
{
    const QVariant v = q.value(QString::fromLatin1(field));
    return v.isNull() ? QString() : v.toString();
}

// The separator also follows the last value, as in the header constants: {"7", "A"} gives "7|A|".
// An empty value still leaves its separator.
QString joined(const QStringList &values)
{
    QString line;
    for (const QString &v : values)
        line += v + kSep;
    return line;
}

// Key of the [MODEM] block and its column; bit columns go through RusCharToBit.
struct ModemKey
{
    const char *key;
    const char *column;
    bool bit;
};

// The order here is the order of the lines in the [MODEM] block. Each column must exist in
// x_modem, since the values are fetched by these names.
constexpr ModemKey kModemKeys[] = {
    {"ResetCmd", "RESETCMD", false},        {"InitCmd", "INITCMD", false},
    {"DialCmd", "DIALCMD", false},          {"HangupCmd", "HANGUPCMD", false},
    {"CmdTerminal", "CMDTERMINAL", false},  {"OkMsg", "OKMSG", false},
    {"ConnectMsg", "CONNECTMSG", false},    {"BusyMsg", "BUSYMSG", false},
    {"NoCarrierMsg", "NOCARRIERMSG", false}, {"NoDialToneMsg", "NODIALTONEMSG", false},
    {"ErrorMsg", "ERRORMSG", false},        {"DialTimeout", "DIALTIMEOUT", false},
    {"CmdTimeout", "CMDTIMEOUT", false},    {"DCD", "DCD", true},
    {"CTS", "CTS", true},                   {"DSR", "DSR", true},
    {"ScanSMS", "SMSSCAN", false},          {"IndicationSMS", "SMSINDICATION", false},
    {"SMSTextSettings", "SMSTEXTSETTINGS", false}, {"FormatSMS", "SMSFORMAT", false},
    {"DeleteSMS", "SMSDELETE", false},
};

}  // namespace

// Both ways of failing, an exception and a false result, end as the same error type. Only the
// exception adds its own text after the common message.
void ConnectServerDatabase(common::FirebirdDatabase &db)
{
    bool connected = false;
    try {
        connected = common::OpenQuorvelInterbaseDatabase(db, common::QuorvelServerDBFileName());
    } catch (const std::exception &e) {
        throw common::Error(QStringLiteral("Не удалось подключиться к БД: ") + QString::fromUtf8(e.what()));
    }
    if (!connected)
        throw common::Error(QStringLiteral("Не удалось подключиться к БД"));
}

TTopologyAccess::TTopologyAccess(Report report) : m_report(std::move(report)) {}

TTopologyAccess::~TTopologyAccess() = default;

// The old connection is released before the new one is opened. After a failure m_db still points
// to an object, so the query that follows gets an unconnected database and not a null pointer.
void TTopologyAccess::ReconnectServerDatabase()
{
    m_db.reset();
    m_db = std::make_unique<common::FirebirdDatabase>();
    try {
        ConnectServerDatabase(*m_db);
    } catch (const std::exception &e) {
        QString message = QString::fromUtf8(e.what());
        // Single quotes are doubled because the report puts the message between single quotes:
        // can't becomes can''t.
        message.replace(QLatin1Char('\''), QStringLiteral("''"));
        if (m_report)
            m_report(QStringLiteral("Не удалось подключиться к БД!\r('") + message + QStringLiteral("')"));
    }
}

QStringList TTopologyAccess::GetCommServerList()
{
    ReconnectServerDatabase();
    QStringList list{kServerListFields, kServerListCaptions};
    auto q = common::OpenIBQuery(m_db.get(), QStringLiteral("select * from x_commserver order by id"));
    for (; !q->eof(); q->next()) {
        // Blanks inside the address are removed as well as those at its ends. LoadTemplateConnect
        // compares the whole text and only trims, so an inner blank would prevent a match.
        QString address = text(*q, "IPADDRESS");
        address.remove(QLatin1Char(' '));
        // The values must stay in the order of kServerListFields. The last one fills OnLine with
        // the not-specified state until a network check overwrites it.
        list << joined({text(*q, "ID"), text(*q, "NAME"), address, text(*q, "PORT"), text(*q, "SOCKETLEVEL"),
                        QString::fromLatin1(PCnotSpecified)});
    }
    return list;
}

QStringList TTopologyAccess::GetServerChannelList(int serverId)
{
    ReconnectServerDatabase();
    QStringList list{kChannelTemplateFields, kChannelTemplateCaptions};
    // The left joins keep a channel that has no modem, device or operator row; the missing names
    // become empty fields.
    auto q = common::OpenIBQuery(
        m_db.get(),
        QStringLiteral("select c.ID, c.COMPORT, c.NAME, c.CHANTYPE, c.DEVNUM, c.INITPARAMS, m.NAME as MODEMNAME, "
                       "c.MOBILEOPERATORID as MOBILEOPERID, o.NAME as MOBILEOPERNAME, s.NAME as CS_NAME, "
                       "d.DEVTYPE, s.IPADDRESS as CS_IPADDRESS, s.PORT as CS_PORT "
                       "from x_channel c "
                       "left join x_commserver s on c.COMMSERVERID = s.ID "
                       "left join x_modem m on c.MODEMID = m.ID "
                       "left join X_DEVICE d on c.DEVNUM = d.DEVNUM "
                       "left join X_MOBILEOPERATOR o on o.ID = c.MOBILEOPERATORID "
                       "where c.COMMSERVERID = :pCSID order by c.COMPORT"),
        serverId);
    // The output follows kChannelTemplateFields and not the select order. Device type and number
    // share one field, so a new column has to be added both here and in the two header constants.
    for (; !q->eof(); q->next())
        list << joined({text(*q, "ID"), text(*q, "COMPORT"), text(*q, "NAME"), text(*q, "CHANTYPE"),
                        text(*q, "DEVTYPE") + QStringLiteral(" №") + text(*q, "DEVNUM"), text(*q, "MODEMNAME"),
                        text(*q, "MOBILEOPERID"), text(*q, "MOBILEOPERNAME"), text(*q, "INITPARAMS"),
                        text(*q, "CS_NAME"), text(*q, "CS_IPADDRESS"), text(*q, "CS_PORT")});
    return list;
}

QStringList TTopologyAccess::GetModemSection(const QString &modemName)
{
    ReconnectServerDatabase();
    QStringList block{QStringLiteral("[MODEM]")};
    // The name is bound as a parameter, so quotes in it cannot change the query. If several rows
    // match, only the first is used.
    auto q = common::OpenIBQuery(m_db.get(), QStringLiteral("select * from x_modem where name = :p1"), modemName);
    block << QStringLiteral("Type=") + modemName;
    const bool row = !q->eof();
    for (const ModemKey &k : kModemKeys) {
        const QString value = row ? (k.bit ? RusCharToBit(q->value(QString::fromLatin1(k.column)))
                                           : text(*q, k.column))
                                  : QString();
        block << QString::fromLatin1(k.key) + QLatin1Char('=') + value;
    }
    return block;
}

bool TTopologyAccess::LoadConfigNet(QStringList &target)
{
    try {
        // The assignment happens only after the read has returned, so an exception leaves the
        // caller's list as it was.
        target = GetCommServerList();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TTopologyAccess::LoadTemplateConnect(QStringList &target, const QStringList &configNet,
                                          const QString &localAddress)
{
    try {
        const QString address = localAddress.isEmpty() ? common::GetIP() : localAddress;
        if (configNet.isEmpty())
            throw common::Error(QStringLiteral("empty server list"));
        // Column positions come from the header line, so this lookup does not depend on the order
        // of the server columns.
        const int idIndex = DelimitedIndexOf(configNet.front(), QStringLiteral("ID"), kSep);
        const int ipIndex = DelimitedIndexOf(configNet.front(), QStringLiteral("IPADDRESS"), kSep);
        for (int i = 2; i < configNet.size(); ++i) {
            // An empty own address matches no row; without that test a server stored without an
            // address would be taken for this PC. The first matching row wins.
            if (address.isEmpty() || DelimitedItem(configNet[i], ipIndex, kSep).trimmed() != address)
                continue;
            bool ok = false;
            const int id = DelimitedItem(configNet[i], idIndex, kSep).trimmed().toInt(&ok);
            // The error is caught below and gives false. That keeps a damaged row apart from the
            // case of no matching row, which succeeds with headers only.
            if (!ok)
                throw common::Error(QStringLiteral("server ID is not a number: ") + configNet[i]);
            target = GetServerChannelList(id);
            return true;
        }
        target = QStringList{kChannelTemplateFields, kChannelTemplateCaptions};
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The setting is read again at each call, so a changed file takes effect without a restart. A
// missing key falls back to "Нет" and gives false; the comparison is case-sensitive.
bool IsViaMobileOperId()
{
    return common::Quorvel_INIRead(QStringLiteral("Scheduler"), QStringLiteral("ViaMobileOperId"),
                                   QStringLiteral("Нет")) == QStringLiteral("Да");
}

// A null record leaves the previous copy in place; call ClearChannelForTPConnectRecordIS to empty
// it.
void TChannelController::SetChannelForTPConnectRecordIS(const TConnectRecordIS *r)
{
    if (!r)
        return;
    dwo_CounterNumberOfStarts = uint32_t(r->dwo_CounterNumberOfStarts);
    ChannelType = r->mst_Type;
    DeviceTypeNum = r->mst_Device;
    IDinBD = r->mst_ID;
    NameChannel = r->mst_Name;
    COM = r->mst_COM;
    InitParams = r->mst_InitParams;
    dwo_LastError = r->dwo_LastError;
    Status = r->mst_Status;
    StatusSched = r->mst_StatusSched;
    ViaModem = r->mst_ViaModem;
    MobileOperID = r->mst_MobileOperID;
    Description = r->mst_Description;
    CS_Name = r->mst_CS_Name;
    CS_IPAddress = r->mst_CS_IPAddress;
    CS_Port = r->mst_CS_Port;
}

// Assigning a fresh object resets each field to its declared default, so a field added later is
// covered without a change here.
void TChannelController::ClearChannelForTPConnectRecordIS()
{
    *this = TChannelController();
}

}  // namespace quorvel::acquisition
