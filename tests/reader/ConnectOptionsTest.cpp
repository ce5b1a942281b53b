/*
 * Checks the reader's device list without any window: the connection rows and read-out options
 * created for listed devices, the status bar text, small text conversions, modem and parameter
 * files, and the values put on the options and details frames. The database tests share one path:
 * fill a test database, build the panel caption of a device, and hand the caption to the function
 * under test, which takes the device from that text. What the functions store is read back by SQL,
 * and what they show is read from a headless set of controls by frame, control and property name.
 * Loading a device comes before showing it or making it current, since both work on the loaded
 * data.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "QuickReadSupport.h"
#include "reader/ConnectOptions.h"
#include "reader/QuickReadDevice.h"
#include "reader/QuickReadList.h"
#include "reader/ReadOutOptionsView.h"
#include "readout/ReadoutViews.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

namespace {

// Builds the caption with the program's own JoinPanelCaption, so the tests depend on the same
// column widths as the code that takes the caption apart. An empty protocol stands for a device
// whose connection is not yet set.
QString caption(const QString &customer, const QString &type, qint64 number, const QString &protocol)
{
  // Seven spaces go before the type, so the code under test has to cope with a padded type column.
  return JoinPanelCaption(QStringLiteral("Потребитель: ") + customer, QStringLiteral("Адрес: Тверь"),
                          QString(7, u' ') + type, QString::number(number), protocol, kBuildWidths, charWidth);
}

}  // namespace

// The four devices cover the cases of a connection row: missing (FC1 and TC220), complete (EK270)
// and present with an empty protocol (QSonic). The result 3 counts the two rows added and the one
// filled in; EK270 adds nothing to it.
TEST(ConnectOptionRows, DefaultsByDeviceKind)
{
  QuickReadDb d;
  d.customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
  d.device(111, QStringLiteral("FC1"), 10);
  d.device(222, QStringLiteral("TC220"), 10);
  d.device(333, QStringLiteral("EK270"), 10);
  d.connectRow(333, QStringLiteral("Modbus"));
  d.device(444, QStringLiteral("QSonic"), 10);
  // A null protocol gives a row that exists but names no protocol, which is a different case from
  // having no row at all.
  d.connectRow(444, QString());
  EXPECT_EQ(AddRecordConnectOption(d.db, {caption("Газ", "FC1", 111, ""), caption("Газ", "TC220", 222, ""),
                                          caption("Газ", "EK270", 333, "Modbus"), caption("Газ", "QSonic", 444, "")}),
            3);
  // FC1: the MMS row, no read-out options.
  EXPECT_EQ(d.value("select PROTOCOL from Connectopt where DEVNUM = 111").toString().trimmed(), "MMS");
  EXPECT_EQ(d.value("select IPADRESS from Connectopt where DEVNUM = 111").toString().trimmed(), "192.168.1.100");
  EXPECT_EQ(d.value("select IPPORT from Connectopt where DEVNUM = 111").toInt(), 102);
  EXPECT_EQ(d.value("select CUSTNUM from Connectopt where DEVNUM = 111").toInt(), 10);
  EXPECT_EQ(d.count("select count(*) from Lis200_option where DevNum = 111"), 0);
  // TC220: the LIS-200 row and its options with archives 3 and 16.
  EXPECT_EQ(d.value("select PROTOCOL from Connectopt where DEVNUM = 222").toString().trimmed(), "Lis200");
  EXPECT_EQ(d.value("select IPADRESS from Connectopt where DEVNUM = 222").toString().trimmed(), "0.0.0.0");
  // The other archive columns are asked for as 0 in the same query, so one archive switched on too
  // many makes the count 0 and fails the test.
  EXPECT_EQ(d.count("select count(*) from Lis200_option where DevNum = 222 and WRITEARCTXT = 1 and ARCHIV3 = 1 and "
                    "ARCHIV16 = 1 and ARCHIV1 = 0 and ARCHIV2 = 0 and ARCHIV4 = 0 and ARCHIV5 = 0 and ARCHIV7 = 0 and "
                    "ARCHIV21 = 0 and ARCHIV22 = 0 and ARCHIV23 = 0 and ARCHIV27 = 0 and ARCHIV36 = 0"),
            1);
  // A device with its protocol gets no row; an empty protocol is filled in, not doubled.
  EXPECT_EQ(d.count("select count(*) from Connectopt where DEVNUM = 333"), 1);
  // Still one row for 444: the MMS default was written into the existing row and no second one was
  // inserted.
  EXPECT_EQ(d.count("select count(*) from Connectopt where DEVNUM = 444"), 1);
  EXPECT_EQ(d.value("select PROTOCOL from Connectopt where DEVNUM = 444").toString().trimmed(), "MMS");
  // A second pass adds nothing (no second options row hides the first).
  EXPECT_EQ(AddRecordConnectOption(d.db, {caption("Газ", "TC220", 222, "Lis200")}), 0);
  // The caption now carries the protocol, as the list would show it after the first pass, so
  // neither a connection row nor an options row may be added.
  EXPECT_EQ(d.count("select count(*) from Lis200_option where DevNum = 222"), 1);
}

// One settings object is changed step by step, so each expectation also depends on the values left
// by the steps before it.
TEST(ConnectOptionRows, StatusBarSummary)
{
  comm::TSettings s;
  s.min_COM = 4;
  s.mst_Init = QStringLiteral("9600,N,8,1 ");
  EXPECT_EQ(CreateComSettings(QStringLiteral("Modbus"), s), QStringLiteral("Modbus,Com4,9600,N,8,1 "));
  s.mst_Init = QStringLiteral("19200,N,8,1,BIN,IGP0");
  EXPECT_EQ(CreateComSettings(QStringLiteral("Lis200"), s), QStringLiteral("Lis200,Com4,19200,N,8,119200,N,8,1,BIN,IGP0"));
  s.mbo_UseWiFi = true;
  s.mst_IPadres = QStringLiteral("10.0.0.5");
  s.mst_Port = QStringLiteral("8000");
  // With WiFi on, address and port replace the COM port and line parameters, although min_COM and
  // mst_Init are still set.
  EXPECT_EQ(CreateComSettings(QStringLiteral("Lis200"), s), QStringLiteral("Lis200 WiFi, IP-адрес: 10.0.0.5 Порт:8000"));
  // The summary function also writes to the settings it is given: min_LIS was not set here and
  // holds 200 after the LIS-200 calls.
  EXPECT_EQ(s.min_LIS, 200);
  // A device on TCP shows no serial line.
  s.mst_Init = QStringLiteral("9600,N,8,1");
  // mbo_UseWiFi is still true at this point; for MMS the text has its own form without the word
  // WiFi.
  EXPECT_EQ(CreateComSettings(QStringLiteral("MMS"), s), QStringLiteral("MMS IP-адрес: 10.0.0.5 Порт: 8000"));
  // No protocol gives an empty summary, whatever the settings hold.
  EXPECT_EQ(CreateComSettings(QString(), s), QString());
}

TEST(ConnectOptionRows, SmallConversions)
{
  QString a = QStringLiteral("45000,25"), b = QStringLiteral("1,2,3");
  EXPECT_EQ(ReplaceComma(a), QStringLiteral("45000.25"));
  // The argument itself is changed as well as returned, so a caller's string does not keep its
  // comma.
  EXPECT_EQ(a, QStringLiteral("45000.25"));
  // Only the first comma becomes a point: "1,2,3" gives "1.2,3".
  EXPECT_EQ(ReplaceComma(b), QStringLiteral("1.2,3"));
  const unsigned char bytes[] = {0x0A, 0x1B};
  EXPECT_EQ(VarToHex(bytes, 2), QStringLiteral("0A1B"));
  unsigned char out[2] = {0, 0};
  unsigned char guard = 0x55;
  // The text holds four bytes and the block two, so conversion stops at the block's size and
  // returns the 2 bytes written. Lower-case digits are accepted.
  EXPECT_EQ(HexToVar(QStringLiteral("0a1bFFEE"), out, sizeof out), 2u);  // never past the block
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0x1B);
  EXPECT_EQ(guard, 0x55);
  // The first pair that is not hexadecimal ends the conversion: 12 is stored, "zz" stops it, and
  // the valid 34 behind it is not reached.
  EXPECT_EQ(HexToVar(QStringLiteral("12zz34"), out, sizeof out), 1u);
  // The port is found inside surrounding quotes and commas and may have one to three digits. COM
  // without a number and a name other than COM both give empty results.
  const struct {
    const char *text, *port, *number;
  } ports[] = {{"COM12", "COM12", "12"}, {"COM3", "COM3", "3"}, {"\"COM123\",", "COM123", "123"},
               {"COM", "", ""},         {"LPT1", "", ""}};
  for (const auto &p : ports) {
    EXPECT_EQ(CheckCOMPort(QLatin1String(p.text)), QLatin1String(p.port)) << p.text;
    EXPECT_EQ(CheckCOMPortNum(QLatin1String(p.text)), QLatin1String(p.number)) << p.text;
  }
}

TEST(ConnectOptionRows, ModemSettingsAndParameterSets)
{
  QuickReadDb d;
  const QString folder = d.app.dir.filePath(QStringLiteral("INI"));
  QDir().mkpath(folder);
  SaveMSettings(folder, QStringLiteral("GSM"), {"ATZ", "AT&F", "60000", "500", "1", "0", "1"});
  // The same folder with a trailing slash must lead to the same file. The second save replaces the
  // first, so DIALTIMEOUT reads 90000 and not 60000.
  SaveMSettings(folder + u'/', QStringLiteral("GSM"), {"ATZ", "AT&F", "90000", "500", "1", "0", "1"});
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.ops")}, QDir::Files);
  EXPECT_EQ(files, QStringList{QStringLiteral("modem.ops")});
  const common::IniFile ops(folder + QStringLiteral("/modem.ops"));
  EXPECT_EQ(ops.readString(QStringLiteral("GSM"), QStringLiteral("DIALTIMEOUT")), QStringLiteral("90000"));
  EXPECT_EQ(ops.readString(QStringLiteral("GSM"), QStringLiteral("DSR")), QStringLiteral("0"));

  const QString nabor = d.app.dir.filePath(QStringLiteral("NaborParam.ini"));
  testsupport::writeBytes(nabor, "[Lis200 основной]\r\na=1\r\n[MMS QS]\r\n[Modbus QS часовой]\r\n[Modbus EK]\r\n"
                                 "[Lis200 Modbus EK]\r\n");
  // A section is kept when its name has the protocol and suits the device type: the QS sections
  // are left out for EK270. A section naming two protocols is found under both, and the results
  // stay in file order.
  EXPECT_EQ(GetNumberOfSections(nabor, QStringLiteral("Modbus"), QStringLiteral("EK270"), false),
            (QStringList{"Modbus EK", "Lis200 Modbus EK"}));
  EXPECT_EQ(GetNumberOfSections(nabor, QStringLiteral("Lis200"), QStringLiteral("EK270"), false),
            (QStringList{"Lis200 основной", "Lis200 Modbus EK"}));
  // For QSonic only the QS section of the asked protocol remains; "MMS QS" fails on the protocol
  // and "Modbus EK" on the type.
  EXPECT_EQ(GetNumberOfSections(nabor, QStringLiteral("Modbus"), QStringLiteral("QSonic"), true),
            (QStringList{"Modbus QS часовой"}));
  EXPECT_TRUE(GetNumberOfSections(d.app.dir.filePath(QStringLiteral("none.ini")), "Lis200", "", false).isEmpty());
}

// Range texts hold a prefix, a colon and a day number counted from 1899-12-30, so 45000 is 15
// March 2023 and 45001,5 is noon of the next day, of which the control keeps the date.
TEST(ReadOutOptionsView, RangeDatesAndArchiveBoxes)
{
  readout::HeadlessControls c;
  comm::TSettings s;
  s.mar_ReadArc[16] = s.mar_ReadArc[27] = s.mar_ReadArc[24] = true;
  s.mst_RORange = QStringLiteral("TO:45000");
  s.mst_fromRORange = QStringLiteral("X:abc");
  s.mst_toRORange = QStringLiteral("TA:45001,5");
  // A fixed day is passed in, so the fallback date does not depend on when the test runs.
  const QDate today(2024, 5, 20);
  auto v = [&c](const char *control, const char *property) {
    return c.value(kOptionsFrame, QLatin1String(control), QLatin1String(property));
  };
  FormActivateParam(c, s, false, QStringLiteral("EK290"), QStringLiteral("EK290 № 1"), today);
  EXPECT_TRUE(v("dtpArcDate", "enabled").toBool());
  EXPECT_EQ(v("dtpArcDate", "date").toDate(), QDate(2023, 3, 15));
  // "abc" is not a number, so the start falls back to the first day of the month of the given day:
  // 20 May 2024 gives 1 May.
  EXPECT_EQ(v("dtpDateTimePickefromRORange", "date").toDate(), QDate(2024, 5, 1));
  EXPECT_EQ(v("dtpDateTimePickertoRORange", "date").toDate(), QDate(2023, 3, 16));
  EXPECT_TRUE(v("chkParametric2", "checked").toBool());
  EXPECT_TRUE(v("chkYNArc27", "checked").toBool());
  EXPECT_TRUE(v("chkYNArc24", "checked").toBool());
  EXPECT_FALSE(v("chkParametric2", "enabled").toBool());
  EXPECT_EQ(v("rgFileFormat", "currentIndex").toInt(), 1);
  EXPECT_EQ(s.min_LIS, 200);

  s.mst_RORange = QStringLiteral("TA:45000");
  // Both range texts are set to different days to show which one is used: with the third argument
  // true the date comes from the static one, 44000, which is 18 June 2020.
  s.mst_RORangeStatic = QStringLiteral("SO:44000");
  FormActivateParam(c, s, true, QStringLiteral("EK280"), QStringLiteral("EK280 № 1"), today);
  EXPECT_FALSE(v("dtpArcDate", "enabled").toBool());
  EXPECT_EQ(v("dtpArcDate", "date").toDate(), QDate(2020, 6, 18));
  // The archive flags in the settings are still true, so these boxes must be actively cleared and
  // not merely left as the settings say.
  EXPECT_FALSE(v("chkParametric2", "checked").toBool());
  EXPECT_FALSE(v("chkYNArc27", "checked").toBool());
  EXPECT_FALSE(v("chkYNArc24", "checked").toBool());
  EXPECT_FALSE(v("chkParametric2", "enabled").toBool());
  EXPECT_EQ(v("rgFileFormat", "currentIndex").toInt(), 0);
}

// Follows two devices through loading and showing: FC1, which has no connection row and was never
// read, and EK270, which has a Modbus row and a stored reading date. Both use the same controls
// and context, so showing the second must overwrite what the first left.
TEST(QuickReadDevice, ExpansionLoadsTheDevice)
{
  QuickReadDb d;
  d.customer(10, QStringLiteral("Газ"), QStringLiteral("Тверь"));
  d.customer(12, QStringLiteral("Обработанные"), QString(), QStringLiteral("processed"));
  d.device(111, QStringLiteral("FC1"), 10);
  d.device(222, QStringLiteral("EK270"), 12);
  d.connectRow(222, QStringLiteral("Modbus"), 3);
  d.exec(QStringLiteral("INSERT INTO Z_PUNKT (KPRGNUM, CALIBRATIONDATE) VALUES (222, '2024-01-02 03:04:05')"));
  readout::HeadlessControls c;
  readout::ReadoutContext ctx;

  // A device without connection row gets its default row and asks for a refresh.
  const QString fc1 = caption("Газ", "FC1", 111, "");
  const QuickReadDeviceData mms = LoadQuickReadDevice(d.db, fc1);
  EXPECT_TRUE(mms.refreshNeeded);
  EXPECT_EQ(mms.ProtocolDev, "MMS");
  EXPECT_EQ(mms.NameCust, "Газ");
  // The first load stored the default row, so a second load of the same caption finds it and asks
  // for no refresh.
  EXPECT_FALSE(LoadQuickReadDevice(d.db, fc1).refreshNeeded);
  EXPECT_TRUE(ShowQuickReadDevice(c, ctx, mms, fc1));  // never read
  auto v = [&c](const QString &frame, const char *control, const char *property) {
    return c.value(frame, QLatin1String(control), QLatin1String(property));
  };
  EXPECT_TRUE(v(kOptionsFrame, "chkStream1", "visible").toBool());
  EXPECT_TRUE(v(kOptionsFrame, "chkStream2", "visible").toBool());
  EXPECT_FALSE(v(kOptionsFrame, "chkStream2", "enabled").toBool());
  EXPECT_FALSE(v(kOptionsFrame, "chkStream2", "checked").toBool());
  EXPECT_EQ(v(kOptionsFrame, "chkErrorArc", "text").toString(), "Интервальный архив");
  EXPECT_FALSE(v("Lis200ViewDeviceDetails", "dtpLastReadout", "visible").toBool());
  EXPECT_EQ(v("Lis200ViewDeviceDetails", "cbb1", "items").toStringList(),
            (QStringList{"Автоматически", "Последние записи", "Записи между датами"}));

  const QString modbus = caption("", "EK270", 222, "Modbus");
  const QuickReadDeviceData ek = LoadQuickReadDevice(d.db, modbus);
  EXPECT_TRUE(ek.NameCust.isEmpty());  // the service folder's name is not shown
  // False here and true for FC1: the result tells whether the device still has no stored read-out.
  EXPECT_FALSE(ShowQuickReadDevice(c, ctx, ek, modbus));
  EXPECT_EQ(v("Lis200ViewDeviceDetails", "vledGasMeterConnect", "row4").toString(), "Архив");
  // The flag is kept twice, in the context and on the Modbus frame's check box, and the two must
  // agree.
  EXPECT_TRUE(ctx.CheckBox1);
  EXPECT_TRUE(v("ModbusReadout", "CheckBox1", "checked").toBool());
  EXPECT_TRUE(v("Lis200ViewDeviceDetails", "dtpLastReadout", "visible").toBool());
  EXPECT_EQ(v("Lis200ViewDeviceDetails", "dtpLastReadout", "dateTime").toDateTime(),
            QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
  // Showing a device does not replace this step: it is what is expected to put the number and the
  // connection settings, port 3 among them, into the context that the read-out uses.
  MakeCurrentDevice(ctx, ek, modbus);
  EXPECT_EQ(ctx.NumberDevice, 222);
  EXPECT_EQ(ctx.gre_Settings.min_COM, 3);
  EXPECT_EQ(ctx.gre_Settings.mst_Init, "9600,N,8,1");
}
