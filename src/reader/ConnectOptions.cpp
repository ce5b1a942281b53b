/*
 * Fills in the database rows a device link needs and builds or parses the small texts around it.
 * AddRecordConnectOption takes device numbers and types out of captions and hands them to
 * EnsureConnectOptionRows, which first looks at what is stored and then writes what is missing in
 * one transaction. IsMmsDeviceType decides there between MMS and Lis200 defaults. The link
 * summary, the hexadecimal conversions and the ini file functions need no database and do not
 * depend on one another.
 */
#include "reader/ConnectOptions.h"

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "readout/ReaderSettings.h"
#include "reader/QuickReadList.h"

#include <cctype>

namespace quorvel::reader {

namespace {

const QString kInsertConnectopt = QStringLiteral(
    "INSERT INTO Connectopt (Devnum, Type, CustNum, ComPort, Speed, Format, IPadress, IPport, PhysInterface, "
    "Protocol, Tipmodbus, Busadress)VALUES (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12)");

// The 51 placeholders are filled by position from lis200OptionValues, so a column added or moved
// here needs the same change there.
const QString kInsertLis200Option = QStringLiteral(
    "INSERT INTO Lis200_option (DevNum,DevType,TaskDir,IniDir,LOGFILE,CallReadFileTO,ReadIntervalTimeout,"
    "ReadTotalTimeoutMultiplier,ReadTotalTimeoutConstant,ViaModem,PHONE,WriteArcTxt,RepDialNum,DialInterval,"
    "ModemSpeed,ProtokolTO,FirstSignTO,NextSignTO,IdentFirstSignTO,IdentNextSignTO,DevAddr,UseDevAddr,EM100,"
    "DIALMODE,TypeModem,AutoAdjTime,MinDifTime,MaxDifTime,Dialog,LIS,RORange,RORangeStatic,fromRORange,toRORange,"
    "UseKPRG,BlockSizeAll,CheckTime,ARCHIV1,ARCHIV2,ARCHIV3,ARCHIV4,ARCHIV5,ARCHIV7,ARCHIV16,ARCHIV21,ARCHIV22,"
    "ARCHIV23,ARCHIV27,ARCHIV36,KeyCode,UserLevel) VALUES (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,"
    ":p13,:p14,:p15,:p16,:p17,:p18,:p19,:p20,:p21,:p22,:p23,:p24,:p25,:p26,:p27,:p28,:p29,:p30,:p31,:p32,:p33,"
    ":p34,:p35,:p36,:p37,:p38,:p39,:p40,:p41,:p42,:p43,:p44,:p45,:p46,:p47,:p48,:p49,:p50,:p51)");

// A case-sensitive search anywhere in the name, so "TC220" matches and "tc220" does not.
bool isTcTk(const QString &type)
{
  return type.contains(QStringLiteral("TC")) || type.contains(QStringLiteral("TK"));
}

// Builds the values in the column order of kInsertLis200Option. The groups add up to 51; one value
// too many or too few would shift those after it into the wrong columns.
QVariantList lis200OptionValues(qint64 devNum, const QString &type)
{
  // A fresh option record: texts empty, numbers 0, flags false; WriteArcTxt 1, UserLevel 0.
  QVariantList v;
  v << devNum << type;
  v << QString() << QString() << QString();  // TaskDir, IniDir, LOGFILE
  v << 0 << 0 << 0 << 0;                      // CallReadFileTO .. ReadTotalTimeoutConstant
  v << 0 << QString() << 1;                   // ViaModem, PHONE, WriteArcTxt
  v << 0 << 0 << 0;                           // RepDialNum, DialInterval, ModemSpeed
  v << 0 << 0 << 0 << 0 << 0;                 // ProtokolTO .. IdentNextSignTO
  v << QString() << 0 << 0;                   // DevAddr, UseDevAddr, EM100
  v << QString() << QString() << 0;           // DIALMODE, TypeModem, AutoAdjTime
  v << 0 << 0 << 0 << 0;                      // MinDifTime, MaxDifTime, Dialog, LIS
  v << QString() << QString() << QString() << QString();  // RORange .. toRORange
  v << 0 << 0 << 0;                           // UseKPRG, BlockSizeAll, CheckTime
  // Lands in :p40 (ARCHIV3) and :p44 (ARCHIV16); the other archive flags stay 0 for every type.
  const int archive3and16 = isTcTk(type) ? 1 : 0;
  v << 0 << 0 << archive3and16 << 0 << 0 << 0 << archive3and16;  // ARCHIV1..5, 7, 16
  v << 0 << 0 << 0 << 0 << 0;                                     // ARCHIV21..23, 27, 36
  v << QString() << 0;                                            // KeyCode, UserLevel
  return v;
}

}  // namespace

bool IsMmsDeviceType(const QString &type)
{
  // The QSonic models name themselves "QsonicMax", "QsonicPlus".
  const QString t = type.trimmed();
  // QSonic is matched as a prefix in any letter case, FC1 only as the whole name in capitals.
  return t.startsWith(QLatin1String("QSonic"), Qt::CaseInsensitive) || t == QLatin1String("FC1");
}

void InsertDefaultLis200Option(common::FirebirdDatabase &db, qint64 devNum, const QString &type, bool ownTransaction)
{
  // Pass false when a transaction is already running, as EnsureConnectOptionRows does, so that
  // this row is written as part of it.
  if (ownTransaction)
    common::RunInTransaction(db, [&] { common::ExecIBQuery(db, kInsertLis200Option, lis200OptionValues(devNum, type.trimmed())); });
  else
    common::ExecIBQuery(db, kInsertLis200Option, lis200OptionValues(devNum, type.trimmed()));
}

ConnectRowsAdded EnsureConnectOptionRows(common::FirebirdDatabase &db, qint64 devNum, const QString &typeIn)
{
  const QString type = typeIn.trimmed();
  const bool mms = IsMmsDeviceType(type);
  const QString protocol = mms ? QStringLiteral("MMS") : QStringLiteral("Lis200");
  ConnectRowsAdded added;
  bool rowFound = false;
  QString storedProtocol;
  {
    // The block destroys the query before the later reads and the write transaction begin; only
    // the two copied results outlive it.
    auto q = common::OpenIBQuery(&db, QStringLiteral("select * from Connectopt where DEVNUM = :p1"), devNum);
    rowFound = !q->eof();
    if (rowFound)
      storedProtocol = q->value(QStringLiteral("PROTOCOL")).toString().trimmed();
  }
  // A row with a protocol ends the work here, even if the device has no Lis200_option row.
  if (rowFound && !storedProtocol.isEmpty())
    return added;
  // Starts as true so that an MMS device, for which the check is skipped, gets no Lis200_option
  // row.
  bool optionFound = true;
  if (!mms)
    optionFound = common::RecordExists(db, QStringLiteral("Lis200_option"), QStringLiteral("DevNum = :p1 and DevType = :p2"),
                                       QVariantList{devNum, type});

  // Stays an invalid variant when Devices has no row for the number; the Connectopt row is
  // inserted all the same.
  QVariant custNum;
  {
    auto q = common::OpenIBQuery(&db, QStringLiteral("select * from Devices where DEVNUM = :p1"), devNum);
    if (!q->eof())
      custNum = q->value(QStringLiteral("CUSTNUM"));
  }
  common::RunInTransaction(db, [&] {
    if (!rowFound) {
      common::ExecIBQuery(db, kInsertConnectopt,
                          QVariantList{QString::number(devNum), type, custNum, QStringLiteral("COM1"),
                                       QStringLiteral("300"), QStringLiteral("7E1"),
                                       mms ? QStringLiteral("192.168.1.100") : QStringLiteral("0.0.0.0"), 102,
                                       QStringLiteral("0"), protocol, QStringLiteral("1"), QStringLiteral("1")});
      added.connectopt = true;
    } else if (storedProtocol.isEmpty()) {
      // The values follow the order in which the placeholders appear in the statement, protocol
      // first, and not their numbers.
      common::ExecIBQuery(db, QStringLiteral("UPDATE Connectopt SET protocol = :p10 WHERE Devnum = :p1"),
                          QVariantList{protocol, devNum});
      added.protocolSet = true;
    }
    if (!optionFound) {
      InsertDefaultLis200Option(db, devNum, type, false);
      added.lis200Option = true;
    }
  });
  return added;
}

int AddRecordConnectOption(common::FirebirdDatabase &db, const QStringList &captions)
{
  int changed = 0;
  for (const QString &caption : captions) {
    QString number, type, address, node;
    GetDevParamFromPanelCaption(caption, number, type, address, node);
    bool ok = false;
    // Drops the first two characters before parsing, so a text such as "№ 15" gives 15. A caption
    // that leaves no number is skipped and the rest go on.
    const qint64 devNum = number.mid(2).trimmed().toLongLong(&ok);
    if (!ok)
      continue;
    // Counts devices and not rows: one that got both a Connectopt and a Lis200_option row adds 1.
    if (EnsureConnectOptionRows(db, devNum, type).any())
      ++changed;
  }
  return changed;
}

QString CreateComSettings(const QString &protocolDev, comm::TSettings &s)
{
  // Set before any return, so the caller's settings change even for MMS or an unknown protocol.
  s.min_LIS = 200;
  // A device on TCP has no serial line to describe; one of no known protocol has no link yet.
  if (protocolDev.contains(QStringLiteral("MMS")))
    return QStringLiteral("MMS IP-адрес: %1 Порт: %2").arg(s.mst_IPadres.trimmed(), s.mst_Port.trimmed());
  if (!protocolDev.contains(QStringLiteral("Lis200")) && !protocolDev.contains(QStringLiteral("Modbus")))
    return {};
  QString summary;
  if (protocolDev.contains(QStringLiteral("Lis200"))) {
    // Over WiFi the description replaces mst_Init in the caller's settings and summary stays
    // empty, so the text reaches the result through the last line. Over a serial line only the
    // prefix is built here, for example "Lis200,Com3,".
    if (s.mbo_UseWiFi)
      s.mst_Init = QStringLiteral("Lis%1 WiFi, IP-адрес: %2 Порт:%3").arg(s.min_LIS).arg(s.mst_IPadres, s.mst_Port);
    else
      summary = QStringLiteral("Lis%1,Com%2,").arg(s.min_LIS).arg(s.min_COM);
  }
  // Assigns instead of appending, so a protocol that names both words keeps only the Modbus
  // prefix.
  if (protocolDev.contains(QStringLiteral("Modbus")))
    summary = QStringLiteral("Modbus,Com%1,").arg(s.min_COM);
  const qsizetype bin = s.mst_Init.indexOf(QStringLiteral("BIN"));
  if (bin > 0)
    summary += s.mst_Init.left(bin - 1);
  return summary + s.mst_Init;
}

QString VarToHex(const void *data, std::size_t size)
{
  // The bytes 0A FF give "0AFF". An integer passed on a little-endian machine therefore shows its
  // low byte first.
  return QString::fromLatin1(QByteArray(static_cast<const char *>(data), qsizetype(size)).toHex().toUpper());
}

std::size_t HexToVar(const QString &text, void *data, std::size_t size)
{
  auto *out = static_cast<unsigned char *>(data);
  std::size_t written = 0;
  // Needs a full pair on each step, so an odd last digit is ignored: "0AF" writes the single byte
  // 0A.
  for (qsizetype i = 0; i + 1 < text.size() && written < size; i += 2) {
    bool ok = false;
    const uint byte = text.mid(i, 2).toUInt(&ok, 16);
    // The digit checks are needed because toUInt skips blanks and would read " 5" as 5. Bytes
    // written before a bad pair stay in the block, and those after it keep their old contents.
    if (!ok || !isxdigit(text.at(i).toLatin1()) || !isxdigit(text.at(i + 1).toLatin1()))
      break;
    out[written++] = static_cast<unsigned char>(byte);
  }
  return written;
}

void SaveMSettings(const QString &iniFolder, const QString &section, const QStringList &values)
{
  // The order is that of the values list, matched by index. A list shorter than seven writes empty
  // texts for the remaining keys, because value(i) returns an empty string past the end.
  static const char *keys[] = {"RESETCMD", "INITCMD", "DIALTIMEOUT", "CMDTIMEOUT", "DCD", "DSR", "CTS"};
  common::IniFile(readout::ModemOpsPath(iniFolder.trimmed())).update([&](common::IniDocument &doc) {
    for (int i = 0; i < 7; ++i)
      doc.setValue(section, QLatin1String(keys[i]), values.value(i));
  });
}

QStringList GetNumberOfSections(const QString &iniFile, const QString &protocolDev, const QString &typeDevice,
                                bool boolQS)
{
  QStringList list;
  const common::IniFile ini(iniFile);
  if (!ini.exists())
    return list;
  // The word may stand anywhere in the protocol but must equal the whole device type.
  auto wanted = [&](const QString &word) {
    return protocolDev.contains(word) || typeDevice == word;
  };
  for (const QString &s : ini.sectionNames()) {
    if (s.contains(QStringLiteral("Lis200")) && wanted(QStringLiteral("Lis200")))
      list << s;
    if (s.contains(QStringLiteral("MMS")) && wanted(QStringLiteral("MMS")))
      list << s;
    // Modbus sets are also split by boolQS: with it set, the name must hold "QS", otherwise "EK".
    if (s.contains(QStringLiteral("Modbus")) && wanted(QStringLiteral("Modbus")) &&
        s.contains(boolQS ? QStringLiteral("QS") : QStringLiteral("EK")))
      list << s;
  }
  return list;
}

}  // namespace quorvel::reader
