// The Modbus reply decoders on replies as the driver hands them over, storing into a copy of the template
// database.
#include "comm/ModbusDump.h"
#include "comm/RecordingLog.h"
#include "common/FirebirdUtils.h"
#include "readout/ModbusDecoders.h"
#include "readout/ModbusPoll.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"
#include "support/TemplateDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

class ModbusDecoders : public testsupport::DatabaseTest {
protected:
  void SetUp() override
  {
    DatabaseTest::SetUp();
    ASSERT_TRUE(common::OpenInterbaseDatabase(fdb, dbPath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    ctx.readerDatabase = &fdb;
    ctx.log = &log;
    ctx.gst_Path = tempPath(QString()) + u'/';
    ctx.gst_LogFile = tempPath(QStringLiteral("job.log"));
    ctx.sgModbusViewOnline = &grid;
    ctx.sgModbusViewOnlineMini = &mini;
    ctx.controls = &controls;
    ctx.pbModbusArchive2 = &bar;
    ctx.modbusLog = &modbusLog;
    ctx.NumberDevice = 1234567;
    ctx.TypeDevice = QStringLiteral("EK270");
    ctx.numcol = 1;
    ctx.now = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
  }
  void TearDown() override
  {
    fdb.close();
    DatabaseTest::TearDown();
  }

  // A reply to a read of `reg`: address 1, function 3, byte count, data.
  static comm::TModbusReply reply(int reg, const QByteArray &data, int tip = 1)
  {
    comm::TModbusReply r;
    r.priem_String = QByteArray::fromHex("0103") + char(data.size()) + data;
    r.AdrParamInt = reg;
    r.ModbusTip = tip;
    return r;
  }
  void ek(int reg, const char *data) { decoders().EKParam(ctx, reply(reg - ctx.Logiclevel, hex(data))); }
  void qs(int reg, const char *data) { decoders().QSonic(ctx, reply(reg, hex(data))); }
  void fc(int reg, const char *data) { decoders().FC1(ctx, reply(reg, hex(data))); }
  void archive(const QByteArray &data) { decoders().EKArchive(ctx, reply(0, data, 3)); }
  TModbusReplyDecoders &decoders() { return ctx.replyDecoders(); }

  QVariant value(const QString &sql) { return common::GetQueryAloneFieldValue(fdb, sql, {}, QStringLiteral("NULL")); }
  int count(const QString &table) { return value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

  // A 46-register record: number bytes, 15.03.2024 08:30, the floats 1.0 .. 10.0 high word first, statuses.
  static QByteArray record46(const QByteArray &number, const QByteArray &status = QByteArray(40, '\0'))
  {
    QByteArray r = number + hex("2024 0315 0830 0000");
    for (const char *f : {"3F800000", "40000000", "40400000", "40800000", "40A00000", "40C00000", "40E00000",
                          "41000000", "41100000", "41200000"})
      r += hex(f);
    return r + status;
  }

  common::FirebirdDatabase fdb;
  quorvel::testing::RecordingLog log;
  ReadoutContext ctx;
  HeadlessGrid grid, mini;
  HeadlessControls controls;
  HeadlessProgress bar;
  HeadlessLogList modbusLog;
};

TEST_F(ModbusDecoders, ArchiveRecordNumberAndTimeInBothWordOrders)
{
  const struct {
    int order;
    const char *bytes;
    QString number;
  } cases[] = {
      {1, "00010000", "1"}, {1, "00000001", "65536"}, {1, "01000000", "256"},
      {0, "00010000", "65536"}, {0, "00000001", "1"}, {0, "01000000", "16777216"},
  };
  for (const auto &c : cases) {
    ctx.modbusOptions.cbbWordSequence = c.order;
    ctx.stop = false;
    const int row = ctx.numcol;
    grid.setCell(row - 1, 0, QString());  // each record the first of a read
    archive(record46(hex(c.bytes)));
    EXPECT_EQ(grid.cell(row, 0), c.number) << c.bytes;
    EXPECT_EQ(mini.cell(row, 1), QStringLiteral("15.03.2024 08:30"));
    if (c.order == 0) {
      EXPECT_EQ(grid.cell(row, 2), ChkDmSeparator(QStringLiteral("1.000")));
      EXPECT_EQ(grid.cell(row, 11), ChkDmSeparator(QStringLiteral("10.000")));
    }
    // Record 1 is the oldest: the archive has ended.
    EXPECT_EQ(ctx.stop, c.number == QLatin1String("1")) << c.bytes;
  }
  EXPECT_EQ(ctx.numcol, 7);
  EXPECT_EQ(bar.position(), bar.maximum());
  EXPECT_EQ(value("SELECT COUNT(DISTINCT RECORDNUMBER) FROM MB_EK_ARCHIVE WHERE DEVNUM = 1234567"), 4);
  EXPECT_EQ(value("SELECT MAX(RECORDINGTIME) FROM MB_EK_ARCHIVE").toDateTime(),
            QDateTime(QDate(2024, 3, 15), QTime(8, 30)));
}

TEST_F(ModbusDecoders, ArchiveStatusFields)
{
  const struct {
    const char *bytes;
    QString text;
    bool written;
  } cases[] = {
      {"0000000000000012", "4.3", true},
      {"0000000000000001", "0", true},
      {"000000000000000A", "", false},
      {"0000009999999999", "", false},  // beyond the 32-bit range
      // The longest list of the range fits its column.
      {"0000002147483647", "31.30.29.28.27.26.25.24.23.22.21.20.19.18.17.16.15.14.13.12.11.10.9.8.7.6.5.4.3.2.1", true},
  };
  int number = 100;
  for (const auto &c : cases) {
    grid.cells.clear();
    QByteArray status;
    for (int i = 0; i < 5; ++i)
      status += hex(c.bytes);
    archive(record46(QByteArray::fromHex(QByteArray::number(number++, 16).rightJustified(8, '0')), status));
    const int row = ctx.numcol - 1;
    for (int col = 12; col <= 16; ++col) {
      EXPECT_EQ(grid.cell(row, col), c.text) << c.bytes << " " << col;
      EXPECT_EQ(grid.cells.contains(QStringLiteral("%1,%2").arg(row).arg(col)), c.written) << c.bytes;
    }
    const QVariant stored = value(QStringLiteral("SELECT TRIM(SYSSTATUS) FROM MB_EK_ARCHIVE WHERE RECORDNUMBER = %1")
                                      .arg(number - 1));
    EXPECT_EQ(stored, c.written ? QVariant(c.text) : QVariant(QStringLiteral("NULL"))) << c.bytes;
  }
}

TEST_F(ModbusDecoders, ArchiveRecordsAreStoredOncePerDevice)
{
  // Three reads of record 7: the second of the device and one of another device.
  for (const qint64 device : {1234567, 1234567, 7654321}) {
    ctx.NumberDevice = device;
    ctx.numcol = 1;
    archive(record46(hex("00000007")));
    EXPECT_EQ(grid.cell(1, 0), QStringLiteral("7"));  // every record is shown
  }
  EXPECT_EQ(count("MB_EK_ARCHIVE"), 2);
  EXPECT_EQ(value("SELECT COUNT(*) FROM MB_EK_ARCHIVE WHERE DEVNUM = 1234567 AND RECORDNUMBER = 7"), 1);
  EXPECT_EQ(ctx.numcol, 2);
  EXPECT_FALSE(ctx.stop);
  // In one read each record is the one before the record shown last: record 5 after 7 is refused.
  archive(record46(hex("00000006")));
  EXPECT_TRUE(ctx.ModbusReplyRefused.isEmpty());
  archive(record46(hex("00000004")));
  EXPECT_EQ(ctx.ModbusReplyRefused, QStringLiteral("получена запись 4"));
  EXPECT_EQ(ctx.numcol, 3);
  EXPECT_TRUE(grid.cell(3, 0).isEmpty());
  EXPECT_EQ(value("SELECT COUNT(*) FROM MB_EK_ARCHIVE WHERE RECORDNUMBER = 4"), 0);
  EXPECT_TRUE(modbusLog.entries.contains(QStringLiteral("Регистр 0: запись архива 4 вместо записи 5 не сохранена")));
  EXPECT_EQ(grid.topRow, 0);
  // With auto-scroll the grid follows the records once they pass row 10.
  controls.setValue("ModbusReadout", "chkAvtoScroll", "checked", true);
  ctx.numcol = 10;
  archive(record46(hex("00000008")));
  EXPECT_EQ(grid.topRow, 7);
}

TEST_F(ModbusDecoders, ArchiveEndsOnTheNoRecordException)
{
  // Another exception breaks the archive off.
  comm::TModbusReply other = reply(2092, {}, 3);
  other.priem_String = hex("018302");
  decoders().EKArchive(ctx, other);
  EXPECT_TRUE(ctx.stop);
  EXPECT_EQ(ctx.ModbusArchiveFailure, QStringLiteral("регистр 2092: исключение Modbus 2 (недопустимый адрес данных)"));
  EXPECT_TRUE(modbusLog.entries.isEmpty());
  ctx.stop = false;
  // A record cut short is not decoded.
  ctx.TypeDevice = QStringLiteral("EK260");
  archive(QByteArray(48, '\x01'));
  EXPECT_TRUE(grid.cells.isEmpty());

  ctx.EnableConnectModbus = true;
  comm::TModbusReply end = other;
  end.priem_String = hex("018304");
  decoders().EKArchive(ctx, end);
  EXPECT_TRUE(ctx.stop);
  EXPECT_FALSE(ctx.EnableConnectModbus);
  EXPECT_EQ(bar.position(), bar.maximum());
  EXPECT_TRUE(modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));
}

TEST_F(ModbusDecoders, ShortArchiveRecordWholeAndFractionValues)
{
  ctx.TypeDevice = QStringLiteral("EK260");
  ctx.modbusOptions.cbbWordSequence = 1;
  // Fractions 11 and 22, whole parts 1 and 2 (low word first), status 5, volumes 12345.7 and 9.10,
  // pressure 1.5, temperature 2.25, big volumes 70000.3 and 4.0.
  archive(hex("000B 0016 00010000 00020000 00050000 00003039 0007 00000009 000A 00003FC0 00004010"
              "11700001 00030000 00040000 00000000"));
  EXPECT_EQ(grid.row(1, 11), (QStringList{"11", "22", "1", "2", "3.1", "12345.7", "9.10", ChkDmSeparator("1.500"),
                                          ChkDmSeparator("2.250"), "70000.3", "4.0"}));
  EXPECT_EQ(count("MB_EK_ARCHIVE"), 0);
  EXPECT_EQ(bar.position(), 3);
  // Only a model with "260" after its first character reads the short record.
  for (const auto &[model, isShort] : {std::pair{"EK260", true}, {"260", false}, {"2600", false}, {"EK270", false}})
    EXPECT_EQ(TModbusPoll::ShortArchive(QString::fromLatin1(model)), isShort) << model;
}

TEST_F(ModbusDecoders, ParameterRegistersByAddressType)
{
  for (const int logic : {1, 0}) {
    ctx.Logiclevel = logic;
    ctx.EKMP.reset();
    grid.cells.clear();
    ctx.numrow = 0;
    // The request asked for register 300.
    decoders().EKParam(ctx, reply(300, hex("3FC00000")));
    EXPECT_EQ(ctx.EKMP->FPressureB, logic == 1 ? 1.5 : 0.0);
    EXPECT_EQ(grid.cell(1, 0), logic == 1 ? QStringLiteral("1.5") : QString());
  }
}

TEST_F(ModbusDecoders, ParameterCountersStatusAndSerialNumber)
{
  ctx.Logiclevel = 1;
  const struct {
    int reg;
    const char *data;
    QString shown;
  } cases[] = {
      {801, "000000123456 7890", "123456.7890"},
      {805, "000000123456 0050", "123456.0050"},
      {809, "009999999999 0001", "9999999999.0001"},  // beyond 32 bits
      {802, "00000000000A 0000", ""},                 // not decimal: refused
      {2, "0005", "3.1"},
      {2, "0001", ""},
      {2, "0000", ""},
      {813, "2024 0315 0830 00 45", "15.03.2024 08:30:45"},
  };
  for (const auto &c : cases) {
    grid.cells.clear();
    ctx.numrow = 0;
    ek(c.reg, c.data);
    EXPECT_EQ(grid.cell(1, 0), ChkDmSeparator(c.shown)) << c.reg << " " << c.data;
  }
  EXPECT_DOUBLE_EQ(ctx.EKMP->FWorkingVol, 123456.789);
  EXPECT_DOUBLE_EQ(ctx.EKMP->FStandartVol, 123456.005);
  EXPECT_DOUBLE_EQ(ctx.EKMP->FEnergy, 9999999999.0001);
  EXPECT_TRUE(modbusLog.entries.join(u'\n').contains(QStringLiteral("неверное значение счётчика")));

  // A serial number read while a new device is identified goes into the device editor.
  ek(817, "000012345678");
  EXPECT_EQ(controls.value("EditingDevices", "edtNumberPrib", "text").toString(), QStringLiteral("12345678"));
  EXPECT_EQ(ctx.EKMP->FSerialNumber, 0);
  ctx.flagConnectWithDevice = true;
  ek(817, "000087654321");
  EXPECT_EQ(ctx.EKMP->FSerialNumber, 87654321);
}

TEST_F(ModbusDecoders, GasDayStartCompletesTheRowWithThisReadingOnly)
{
  ctx.Logiclevel = 1;
  ek(1, "0064");
  ek(301, "3FC00000");
  ek(820, "0600");
  EXPECT_EQ(grid.row(1, 3), (QStringList{"100", "1.5", "06:00"}));
  EXPECT_EQ(ctx.numcol, 2);
  EXPECT_EQ(ctx.numrow, 0);
  ASSERT_EQ(count("MB_EK_PARAM"), 1);
  EXPECT_EQ(value("SELECT COUNT(*) FROM MB_EK_PARAM WHERE DEVNUM = 1234567 AND DEVTYPE = 'EK270' AND RAMBATPOWER = 100 "
                  "AND PRESSUREB = 1.5 AND DAYBEGIN = '06:00' AND \"DATETIME\" = '2024-05-06 07:08:09' AND ID = 1"),
            1);
  // The next reading keeps nothing of this one: what did not answer is Null.
  ek(303, "40000000");
  ek(820, "0700");
  EXPECT_EQ(value("SELECT COUNT(*) FROM MB_EK_PARAM WHERE DAYBEGIN = '07:00' AND PRESSUREB IS NULL "
                  "AND RAMBATPOWER IS NULL AND TEMPERATUREB = 2"),
            1);
  // While a named set is read the page stores it.
  ctx.readNabor = true;
  ek(820, "0800");
  EXPECT_EQ(count("MB_EK_PARAM"), 2);
  EXPECT_EQ(ctx.numcol, 3);
}

TEST_F(ModbusDecoders, ThirtyTwoBitRegistersTakeOneRegisterPerValue)
{
  ctx.Logiclevel = 1;
  ctx.modbusOptions.cbbSizeRegistr = QStringLiteral("32");
  ctx.flagConnectWithDevice = true;
  ek(1, "0064");         // a 16-bit reply: not this register size
  ek(1, "00640000");
  // One register holds only 8 of the serial number's 12 digits: no number is stored cut.
  ek(817, "12345678");
  EXPECT_TRUE(modbusLog.entries.join(u'\n').contains(QStringLiteral("неполный серийный номер")));
  ek(820, "06000000");
  EXPECT_EQ(value("SELECT RAMBATPOWER || ' ' || COALESCE(SERIALNUMBER, -1) || ' ' || DAYBEGIN FROM MB_EK_PARAM")
                .toString()
                .toStdString(),
            std::string("100 -1 06:00:00.0000"));
  // Two registers hold it whole.
  ek(817, "1234567890120000");
  ek(820, "06000000");
  EXPECT_EQ(value("SELECT MAX(SERIALNUMBER) FROM MB_EK_PARAM").toLongLong(), 123456789012LL);
}

TEST_F(ModbusDecoders, QSonicRegistersAndTheStoredReading)
{
  qs(400, "43AF0000");
  EXPECT_EQ(ctx.QSMP->FSpeedSound, 350.0);
  EXPECT_EQ(grid.cell(1, 0), QStringLiteral("350"));
  qs(600, "3F800000");
  EXPECT_EQ(ctx.ParamPathDouble[2][0], 1.0);
  EXPECT_EQ(grid.cell(1, 1), QStringLiteral("1065353216"));
  qs(616, "40000000");
  qs(632, "40400000");
  EXPECT_EQ(ctx.ParamPathDouble[4][0], 2.0);
  EXPECT_EQ(ctx.ParamPathDouble[3][0], 3.0);
  qs(2, "0005");
  qs(3, "0001");
  qs(200, "7FFFFFFF");
  qs(13, "0009");
  qs(662, "40800000");
  EXPECT_EQ(ctx.AdrParamInt, 700);
  EXPECT_EQ(ctx.numcol, 2);
  // Paths without any value answered are no rows.
  ASSERT_EQ(count("QSONIC_PATHPARAM"), 2);
  EXPECT_EQ(value("SELECT LIST(PATHNUM) FROM (SELECT PATHNUM FROM QSONIC_PATHPARAM ORDER BY PATHNUM)").toString().toStdString(),
            std::string("1,8"));
  EXPECT_EQ(value("SELECT TRIM(DIAGBIT) || ' ' || AGCLEVELTRDLA || ' ' || TRANSMITTIMEAB || ' ' "
                  "|| TRANSMITTIMEBA || ' ' || STDDEVTTAB FROM QSONIC_PATHPARAM WHERE PATHNUM = 1").toString().toStdString(),
            std::string("2147483647 9.000000000000000 1.000000000000000 3.000000000000000 2.000000000000000"));
  EXPECT_EQ(value("SELECT COUNT(*) FROM QSONIC_PATHPARAM WHERE PATHNUM = 8 AND DIAGBIT IS NULL AND CPPL IS NULL"), 1);
  EXPECT_EQ(value("SELECT SEQUENCENUMLOHI || ' ' || SPEEDSOUND || ' ' || COALESCE(NUMPATHS, -1) FROM QSONIC_PARAM").toString().toStdString(),
            std::string("65541 350.0000000000000 -1"));

  // The next reading keeps nothing of the last one; in dump mode its values go to the file and no row
  // without a value is stored.
  ctx.SaveInFile = true;
  qs(2, "0007");
  qs(3, "0000");
  qs(400, "43AF0000");
  qs(662, "40800000");
  EXPECT_EQ(count("QSONIC_PATHPARAM"), 2);
  EXPECT_EQ(count("QSONIC_PARAM"), 1);
  EXPECT_EQ(ctx.numcol, 3);
  QFile dump(comm::DumpFilePath(ctx.gst_Path));
  ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
  const QByteArray lines = dump.readAll();
  EXPECT_TRUE(lines.contains("400=350\r\n")) << lines.constData();
  EXPECT_TRUE(lines.contains("662=1082130432\r\n")) << lines.constData();
}

TEST_F(ModbusDecoders, QSonicReadingIsStoredWholeOrNotAtAll)
{
  ctx.TypeDevice = QString(41, u'Q');  // longer than the type column
  qs(400, "43AF0000");
  EXPECT_ANY_THROW(qs(662, "40800000"));
  EXPECT_EQ(count("QSONIC_PATHPARAM"), 0);
  EXPECT_EQ(count("QSONIC_PARAM"), 0);
}

TEST_F(ModbusDecoders, Fc1RegistersAndTheStoredReading)
{
  const QString hundred = ChkDmSeparator(QStringLiteral("100.0000"));
  fc(1004, "42C80000");
  EXPECT_EQ(ctx.FCMP->FQm, 100.0);
  EXPECT_EQ(grid.cell(1, 0), hundred);
  // A true tiny value keeps its bytes.
  fc(1010, "358637BD");
  EXPECT_FLOAT_EQ(float(ctx.FCMP->FQc), 1e-6f);
  fc(1000, "0000000000 01E240");
  EXPECT_EQ(ctx.FCMP->FVm, 123456.0);
  EXPECT_EQ(grid.cell(1, 2), QStringLiteral("123456"));
  fc(1072, "0005");
  EXPECT_EQ(ctx.FCMP->FVolMeasAlarm, 5.0);
  EXPECT_EQ(grid.row(1, 5), (QStringList{hundred, ChkDmSeparator("0.0000"), "123456", ChkDmSeparator("5.0000"), ""}));
  fc(1080, "0005");  // a two-byte reply to another register changes nothing
  EXPECT_EQ(ctx.numrow, 4);
  fc(1079, "00000000");
  EXPECT_EQ(ctx.numrow, 0);
  EXPECT_EQ(ctx.AdrParamInt, 1800);
  ASSERT_EQ(count("MB_FC_ASTR_PARAM"), 1);
  EXPECT_EQ(value("SELECT P1 || ' ' || P2 || ' ' || P32 FROM MB_FC_ASTR_PARAM").toString().toStdString(),
            std::string("123456.0000000000 100.0000000000000 5.000000000000000"));
  EXPECT_EQ(value("SELECT COUNT(*) FROM MB_FC_ASTR_PARAM WHERE P3 IS NULL AND P27 IS NULL AND P31 IS NULL "
                  "AND P33 IS NULL AND P36 = 0 AND P37 IS NULL AND DEVNUM = 1234567 "
                  "AND TIMERECORD = '2024-05-06 07:08:09'"),
            1);

  // Devices that send their floats reversed.
  ctx.modbusOptions.cbbFloatOrderFC1 = 1;
  fc(1004, "0000C842");
  EXPECT_EQ(ctx.FCMP->FQm, 100.0);
  fc(1079, "00000000");
  EXPECT_EQ(value("SELECT COUNT(*) FROM MB_FC_ASTR_PARAM WHERE P2 = 100 AND P1 IS NULL"), 1);

  // Dump mode: the values go to the dump file, and a reading without a value is no row.
  ctx.SaveInFile = true;
  fc(1010, "0000C842");
  fc(1000, "0000000000 01E240");
  fc(1079, "00000000");
  EXPECT_FLOAT_EQ(float(ctx.FCMP->FQc), 1e-6f);
  EXPECT_EQ(count("MB_FC_ASTR_PARAM"), 2);
  QFile dump(comm::DumpFilePath(ctx.gst_Path));
  ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
  const QByteArray lines = dump.readAll();
  EXPECT_TRUE(lines.contains("1010=100\r\n")) << lines.constData();
  EXPECT_TRUE(lines.contains("1000=123456\r\n")) << lines.constData();
}

}  // namespace
