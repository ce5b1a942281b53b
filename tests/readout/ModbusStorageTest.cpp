// The Modbus job end to end with the reply decoders: the poll reads the simulator on a pty and the rows
// stored in a copy of the template database hold what the simulator holds.
#include "readout/ModbusStoringSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;
using namespace quorvel::testing;

namespace {

TEST(ModbusStorage, EkParametersInEveryFrameRegisterSizeAndWordOrder)
{
  const struct {
    sim::ModbusFraming framing;
    int bits;
    bool lowWordFirst;
    int status;  // system status register
    const char *stored;
  } cases[] = {
      {sim::ModbusFraming::Rtu, 16, false, 5, "4711 EK270 77 3.1 1.500000000000000 20.25000000000000 123456.7890000000 "
                                              "12345678 06:00:00.0000"},
      // A healthy status (no bit set) is the empty list, not a missing value; the 12-digit serial number of
      // 32-bit registers is asked whole.
      {sim::ModbusFraming::Rtu, 32, true, 1, "4711 EK270 77  1.500000000000000 20.25000000000000 123456.7890000000 "
                                             "123456789012 06:00:00.0000"},
      {sim::ModbusFraming::Ascii, 16, true, 0, "4711 EK270 77  1.500000000000000 20.25000000000000 123456.7890000000 "
                                               "12345678 06:00:00.0000"},
      {sim::ModbusFraming::Ascii, 32, false, 5, "4711 EK270 77 3.1 1.500000000000000 20.25000000000000 "
                                                "123456.7890000000 123456789012 06:00:00.0000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bits);
    SCOPED_TRACE(int(c.framing));
    sim::ModbusContent content = sim::ModbusContent::ek(c.bits);
    content.lowWordFirst = c.lowWordFirst;
    // Logical register N lives at N - 1.
    // A 16-bit value in a 32-bit register takes its first two bytes.
    content.setValue(0, c.bits == 16 ? QStringLiteral("u16:77") : QStringLiteral("hex:004D0000"));
    content.setValue(1, c.bits == 16 ? QStringLiteral("u16:%1").arg(c.status)
                                     : QStringLiteral("hex:%1").arg(c.status, 4, 16, QLatin1Char('0')) + "0000");
    content.setValue(300, QStringLiteral("f32:1.5"));
    content.setValue(338, QStringLiteral("f32:20.25"));
    content.setValue(800, QStringLiteral("hex:0000001234567890"));
    content.setValue(808, QStringLiteral("hex:0000000000420010"));
    content.setValue(816, c.bits == 16 ? QStringLiteral("hex:000012345678") : QStringLiteral("hex:1234567890120000"));
    content.setValue(819, c.bits == 16 ? QStringLiteral("hex:0600") : QStringLiteral("hex:06000000"));
    StoringRig rig(content, c.framing);
    rig.ctx.modbusOptions.cbbSizeRegistr = QString::number(c.bits);
    rig.ctx.modbusOptions.cbbWordSequence = c.lowWordFirst ? 1 : 0;
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.reads().size(), 37 + 1);  // the registers and the step check
    EXPECT_EQ(rig.value("SELECT COUNT(*) FROM MB_EK_PARAM"), std::string("1"));
    EXPECT_EQ(rig.value("SELECT DEVNUM || ' ' || TRIM(DEVTYPE) || ' ' || RAMBATPOWER || ' ' || TRIM(SYSSTATUS) || ' ' || "
                        "PRESSUREB || ' ' || TEMPERATURE || ' ' || WORKINGVOL || ' ' || SERIALNUMBER || ' ' || DAYBEGIN "
                        "FROM MB_EK_PARAM"),
              std::string(c.stored));
    // Every value the poll asks for is stored.
    EXPECT_EQ(rig.value("SELECT COUNT(*) FROM MB_EK_PARAM WHERE SYSSTATUS IS NOT NULL AND ENERGY IS NOT NULL AND "
                        "STANDARTVOL IS NOT NULL AND TEMPERATUREB IS NOT NULL AND COEFDENSITY IS NOT NULL"),
              std::string("1"));
    EXPECT_EQ(rig.grid.cell(1, 0), QStringLiteral("77"));
    EXPECT_EQ(rig.ctx.numcol, 2);
  }
}

TEST(ModbusStorage, EkArchiveIsStoredOnceAndEndsOnTheDevicesException)
{
  sim::ModbusContent content = sim::ModbusContent::ek();
  content.lowWordFirst = true;
  content.archiveRecords.clear();
  content.generateArchive(5);
  content.archiveRecords.removeLast();  // the oldest record (number 1) is gone: the device ends with exception 4
  StoringRig rig(content);
  rig.ctx.ModbusTip = 3;
  rig.ctx.CheckBox1 = true;
  rig.ctx.modbusOptions.cbbWordSequence = 1;
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.reads().size(), 5);
  EXPECT_EQ(rig.value("SELECT LIST(RECORDNUMBER) FROM (SELECT RECORDNUMBER FROM MB_EK_ARCHIVE ORDER BY 1)"),
            std::string("2,3,4,5"));
  EXPECT_EQ(rig.value("SELECT MIN(RECORDINGTIME) FROM MB_EK_ARCHIVE"), std::string("2024-03-15T20:00:00.000"));
  EXPECT_TRUE(rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));

  // Reading again stores nothing twice; the full archive ends with its record 1.
  rig.sim.withDevice([](sim::ModbusDevice &d) {
    d.content.archiveRecords.clear();
    d.content.generateArchive(5);
  });
  rig.ctx.modbusPoll().ResetOnConnect(true);
  rig.ctx.numcol = 1;
  rig.ctx.gbo_UsrCancel = false;
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.value("SELECT COUNT(*) || ' ' || COUNT(DISTINCT RECORDNUMBER) FROM MB_EK_ARCHIVE"), std::string("5 5"));
  EXPECT_EQ(rig.grid.cell(5, 0), QStringLiteral("1"));
}

TEST(ModbusStorage, ADeviceAtAnotherAddressEndsItsArchiveWithItsOwnException)
{
  sim::ModbusContent content = sim::ModbusContent::ek();
  content.address = 2;
  content.archiveRecords.removeLast();
  StoringRig rig(content);
  rig.ctx.ModbusTip = 3;
  rig.ctx.CheckBox1 = true;
  rig.ctx.modbusOptions.vledGasMeterConnectAddress = QStringLiteral("2");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.reads().size(), 3);  // two records and 02 83 04
  EXPECT_EQ(rig.value("SELECT COUNT(*) FROM MB_EK_ARCHIVE"), std::string("2"));
  EXPECT_TRUE(rig.modbusLog.entries.contains(QStringLiteral("Считывание архива завершено")));
}

TEST(ModbusStorage, Ek260ArchiveShowsItsRecordsUpToTheEnd)
{
  StoringRig rig(sim::ModbusContent::ek260());
  rig.ctx.ModbusTip = 3;
  rig.ctx.CheckBox1 = true;
  rig.ctx.TypeDevice = QStringLiteral("EK260");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.reads().size(), 4);  // three records and the device's "no more"
  EXPECT_EQ(rig.ctx.numcol, 4);
  EXPECT_EQ(rig.archiveBar.position(), rig.archiveBar.maximum());
  EXPECT_EQ(rig.value("SELECT COUNT(*) FROM MB_EK_ARCHIVE"), std::string("0"));
}

TEST(ModbusStorage, QSonicReadingIsStoredAsEightPathsAndTheMeter)
{
  StoringRig rig(sim::ModbusContent::qsonic());
  rig.ctx.boolQS = true;
  rig.ctx.nameQS = QStringLiteral("QSonic");
  rig.ctx.TypeDevice = QStringLiteral("QSonic");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.reads().size(), 118 + 1);  // the registers and the step check
  EXPECT_EQ(rig.value("SELECT COUNT(*) || ' ' || MIN(PATHNUM) || ' ' || MAX(PATHNUM) FROM QSONIC_PATHPARAM"),
            std::string("8 1 8"));
  // Path 3: valid samples register 7, gain A 15, diagnostic bits 100202, speed of sound 408/4, transit time
  // with the flow 604/8, against 636/8, deviations 620/8 and 652/8.
  EXPECT_EQ(rig.value("SELECT VALIDSAMPLES || ' ' || AGCLEVELTRDLA || ' ' || TRIM(DIAGBIT) || ' ' || CPPL || ' ' || "
                      "TRANSMITTIMEAB || ' ' || TRANSMITTIMEBA || ' ' || STDDEVTTAB || ' ' || STDDEVTTBA "
                      "FROM QSONIC_PATHPARAM WHERE PATHNUM = 3"),
            std::string("7 15.00000000000000 100202 102.0000000000000 75.50000000000000 79.50000000000000 "
                           "77.50000000000000 81.50000000000000"));
  EXPECT_EQ(rig.value("SELECT INSTRUMENTTYPE || ' ' || SEQUENCENUMLOHI || ' ' || FORWARDVOLUME || ' ' || CHECKSUM2 "
                      "|| ' ' || SPEEDSOUND || ' ' || METERFACTOR || ' ' || TRIM(DEVTYPE) FROM QSONIC_PARAM"),
            std::string("0 196610 100208.0000000000 100213 100.0000000000000 106.0000000000000 QSonic"));
}

TEST(ModbusStorage, Fc1ReadingIsStoredAsOneRow)
{
  sim::ModbusContent content = sim::ModbusContent::fc1();
  content.setValue(1000, QStringLiteral("hex:000000000001E240"));
  content.setValue(1072, QStringLiteral("u16:3"));
  StoringRig rig(content);
  rig.ctx.boolQS = true;
  rig.ctx.nameQS = QStringLiteral("FC1");
  rig.ctx.TypeDevice = QStringLiteral("FC1");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.reads().size(), 36 + 1);  // the registers and the step check
  EXPECT_EQ(rig.value("SELECT COUNT(*) FROM MB_FC_ASTR_PARAM"), std::string("1"));
  EXPECT_EQ(rig.value("SELECT P1 || ' ' || P2 || ' ' || P23 || ' ' || P30 || ' ' || P32 FROM MB_FC_ASTR_PARAM"),
            std::string("123456.0000000000 100.4000015258789 105.4000015258789 106.8000030517578 "
                           "3.000000000000000"));
  // pb (1062), K (1070) and the four differences (1073 to 1079) as the device answered them.
  EXPECT_EQ(rig.value("SELECT ROUND(P27, 1) || ' ' || ROUND(P31, 1) || ' ' || ROUND(P33, 1) || ' ' || ROUND(P34, 1) "
                      "|| ' ' || ROUND(P35, 1) || ' ' || ROUND(P36, 1) FROM MB_FC_ASTR_PARAM"),
            std::string("106.2 107.0 107.3 107.5 107.7 107.9"));
}

TEST(ModbusStorage, DumpModeWritesTheFileAndStoresNoEmptyRows)
{
  for (const QString &family : {QStringLiteral("QSonic"), QStringLiteral("FC1")}) {
    SCOPED_TRACE(family.toStdString());
    const bool qsonic = family == QLatin1String("QSonic");
    StoringRig rig(qsonic ? sim::ModbusContent::qsonic() : sim::ModbusContent::fc1());
    rig.ctx.boolQS = true;
    rig.ctx.nameQS = rig.ctx.TypeDevice = family;
    rig.ctx.SaveInFile = true;
    rig.storing.stopAt = 2;
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.reads().size(), qsonic ? 2 * 119 : 2 * 37);  // each reading with its step check
    for (const char *table : {"QSONIC_PARAM", "QSONIC_PATHPARAM", "MB_FC_ASTR_PARAM"})
      EXPECT_EQ(rig.count((std::string("SELECT COUNT(*) FROM ") + table).c_str()), 0) << table;
    QFile dump(comm::DumpFilePath(rig.ctx.gst_Path));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray lines = dump.readAll();
    EXPECT_EQ(lines.count("\r\n"), qsonic ? 2 * 118 : 2 * 36);
    EXPECT_TRUE(lines.contains(qsonic ? "400=100\r\n" : "Qp 1004=100.400001525879\r\n")) << lines.constData();
  }
}

}  // namespace
