/*
 * Checks how a device's parameter list becomes orders and how the answers are written out. The
 * first tests call the text helpers alone: order parsing, letter substitution and the selection of
 * list lines. The later ones write a command file, let the simulated device answer through a
 * ReadoutLink, and read the result back from disk. That result is either an RDT file, built
 * section by section between TxtFileMakeHead and Finish, or an AGR file in ini form whose name is
 * left in ctx.StringlistNameFiles. Each link has its own context, and gDeviceRecord has to be set
 * before a read, because the type and version in it choose the sections.
 */
#include "readout/ParamArchive.h"

#include "common/IniFile.h"
#include "common/Win1251.h"
#include "readout/CheckSums.h"
#include "readout/RdtFile.h"
#include "RdtCheck.h"
#include "ReadoutLinkSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::readout;
using namespace quorvel::testing;

namespace {

// The default version is the one the headers in the lists below carry, so a test that names only a
// type still selects sections. The default empty PeK value leaves out headers with a "%"
// condition.
TDeviceRecord device(const char *type, const char *version = "2.11", const char *pek = "")
{
  TDeviceRecord d;
  d.mst_DeviceType = QString::fromUtf8(type);
  d.mst_VersValue = QString::fromUtf8(version);
  d.mst_PeKValue = QString::fromUtf8(pek);
  return d;
}

// Flattens each record to "section/key=address", so one list comparison covers selection, order
// and address. The address stays as the list spells it, 1:400.0, without the padding that
// CheckCommand adds.
QStringList names(const QList<TIniRecord> &records)
{
  QStringList out;
  for (const auto &r : records)
    out << r.mst_Section + u'/' + r.mst_ValueName + u'=' + r.mst_address;
  return out;
}

// Each "#[section]$type;version" header opens a block of "#<key>" lines, each followed by its
// order. The blocks vary one condition at a time: a lower-case r1, an order without R1, a foreign
// type, the two EK290 channels and a "%3" PeK condition. The text ends without a line break right
// after a key, so the scan meets a key that has no order line; keep it that way when adding
// blocks.
const char *kParametric = R"(# parameter list
#[Прибор]$EK270;2.11
#<DeviceDateTime>
R1 1:400.0

#[Constants]$EK270;2.11
#<DEVICETYPE>
R1 1:181.0
#<Name>
R1 1:300.0
#<Refused>
R1 1:301.0
#<Pb>
r1 7:310.0
#<Odd>
  7:311.0
#[Other]$EK260;2.11
#<X>
R1 9:999.0
#[Flow1]$EK290_1;2.11
#<V1>
R1 4:300.0
#[Flow2]$EK290_2;2.11
#<V2>
R1 24:300.0
#[Mode]$EK270;2.11%3
#<M>
R1 8:317.0
#[Last]$EK270;2.11
#<Dangling>)";

}  // namespace

// The address column is the parsed command put together again, which shows the defaults: "6:A61"
// has neither attribute nor last part, so both become 0 and give 6:0A61.0. In "3:0C21.0" the 0
// before C21 is already the attribute and is not doubled. The closing "(1)" belongs to the format
// string here, not to the parsed value.
TEST(ParamArchive, CommandsAndLetters)
{
  const struct {
    const char *command;
    bool ok;
    const char *address;
    const char *value;
  } cases[] = {
      {"1:181.0", true, "1:0181.0(1)", ""},       {"1:0181.0", true, "1:0181.0(1)", ""},
      {"3:0C21.0", true, "3:0C21.0(1)", ""},      {"7:310_1.0", true, "7:0310_1.0(1)", ""},
      {"6:A61", true, "6:0A61.0(1)", ""},         {"1:180.0( 12/3)", true, "1:0180.0(1)", "12/3"},
      {"x:181.0", false, "", ""},                 {"181.0", false, "", ""},
      {"1:(5)", false, "", ""},
  };
  for (const auto &c : cases) {
    TIECCommand cmd;
    ASSERT_EQ(CheckCommand(QString::fromLatin1(c.command), cmd), c.ok) << c.command;
    if (!c.ok)
      continue;
    EXPECT_EQ(QStringLiteral("%1:%2%3.%4(1)").arg(cmd.mst_Instance, QString(cmd.mch_Attribute), cmd.mst_Typecode, cmd.mst_MCode),
              QString::fromLatin1(c.address)) << c.command;
    // A value in brackets loses its leading blank: "( 12/3)" gives "12/3". Its slash stays, as
    // parsing does not apply CheckValue.
    EXPECT_EQ(cmd.mst_Value, QString::fromLatin1(c.value)) << c.command;
  }
  // Eight ASCII characters stand for characters of the answer, one for one: | is /, [ is И, ] is
  // П, < is З, ^ is б, @ is н, > is ч and { is °.
  QString answer = QStringLiteral("|[]<^@>{");
  CheckResult(answer);
  EXPECT_EQ(answer, QStringLiteral("/ИПЗбнч°"));
  // The byte version has to agree with the text version, with its result already in Windows-1251.
  EXPECT_EQ(CheckResultBytes("|[]<^@>{"), common::toWin1251(u"/ИПЗбнч°"));
  // The opposite direction for the slash: a value has "/" turned into "|", which CheckResult turns
  // back.
  QString value = QStringLiteral("a/b");
  CheckValue(value);
  EXPECT_EQ(value, QStringLiteral("a|b"));
}

TEST(ParamArchive, ScanSelectsSectionsAndSkipsBadLines)
{
  const QStringList lines = QString::fromUtf8(kParametric).split(u'\n');
  QStringList skipped;
  // With PeK value 2 the "%3" block drops out, and the EK260 and EK290 blocks fail on the type.
  // Five orders remain, in list order, the lower-case r1 among them.
  const auto records =
      ScanParametric(lines, device("EK270", "2.11", "2"), QStringLiteral("1"), QStringLiteral("a.~AGR"), &skipped);
  EXPECT_EQ(names(records), (QStringList{QStringLiteral("Прибор/DeviceDateTime=1:400.0"),
                                         QStringLiteral("Constants/DEVICETYPE=1:181.0"), QStringLiteral("Constants/Name=1:300.0"),
                                         QStringLiteral("Constants/Refused=1:301.0"), QStringLiteral("Constants/Pb=7:310.0")}));
  EXPECT_EQ(records[0].mst_FileName, QStringLiteral("a.~AGR"));
  ASSERT_EQ(skipped.size(), 2);
  EXPECT_TRUE(skipped[0].contains(QStringLiteral("7:311.0")));   // no R1/W1: never repeats the order before it
  EXPECT_TRUE(skipped[1].contains(QStringLiteral("Dangling")));  // key line at the end of the file

  // "%" with the PeK value; the EK290 channels; an empty version selects nothing.
  EXPECT_EQ(ScanParametric(lines, device("EK270", "2.11", "3"), QStringLiteral("1"), {}).size(), 6);
  // The list has no plain EK290 block: the channel argument joins the type, so EK290 with channel
  // 2 matches only the header EK290_2.
  EXPECT_EQ(names(ScanParametric(lines, device("EK290"), QStringLiteral("2"), {})), QStringList{QStringLiteral("Flow2/V2=24:300.0")});
  EXPECT_EQ(names(ScanParametric(lines, device("EK290"), QStringLiteral("1"), {})), QStringList{QStringLiteral("Flow1/V1=4:300.0")});
  EXPECT_TRUE(ScanParametric(lines, device("EK270", ""), QStringLiteral("1"), {}).isEmpty());
}

TEST(ParamArchive, ActualDataLinesOfOneSection)
{
  const QStringList lines = {QStringLiteral("#[Device data]"), QStringLiteral("R1 1:180.0"),
                             QStringLiteral("r1 1:181.0"),     QStringLiteral("R1 3:0C21.0 $EK290 only"),
                             QStringLiteral("#[Actual counters]"), QStringLiteral("R1 4:300.0")};
  const auto ek270 = SelectActualData(lines, QStringLiteral("EK270"), QStringLiteral("Device data"));
  // The header counts as an entry: header, 1:180.0 and 1:181.0 make three, and the line marked
  // $EK290 is left out for this type.
  ASSERT_EQ(ek270.size(), 3);
  // The first member is the line's position counted from 1, so 1:181.0, at index 2 of the list,
  // has 3.
  EXPECT_EQ(ek270[2].first, 3);
  const auto ek290 = SelectActualData(lines, QStringLiteral("EK290"), QStringLiteral("Device data"));
  ASSERT_EQ(ek290.size(), 4);
  // For the matching type the order comes back without its "$EK290 only" tail, ready to be sent.
  EXPECT_EQ(ek290[3].second, QStringLiteral("R1 3:0C21.0"));
}

TEST(ParamArchive, RdtSectionsFromTheDevice)
{
  sim::Lis200Content content = sim::Lis200Content::defaultEk270();
  content.values[QStringLiteral("1:300.0")] = QStringLiteral("Z<@>");
  content.values[QStringLiteral("7:310.0")] = QStringLiteral("1.01325*bar");
  // The device answers this address with an error instead of a value, so the read has to go on
  // past it to reach 7:310.0.
  content.errors[QStringLiteral("1:301.0")] = QStringLiteral("0004");
  content.values[QStringLiteral("4:300.0")] = QStringLiteral("123.4*m3");
  ReadoutLink link(content);
  link.ctx.gDeviceRecord = device("EK270");
  link.writeProgramFile(QStringLiteral("parametric.wpp"), kParametric);
  link.writeProgramFile(QStringLiteral("ActualData.wpp"),
                        "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\n#[Actual counters]\r\nR1 4:300.0\r\n");
  TRdtFile rdt(link.ctx);
  // The head comes first and counts as a section of its own; the sections after it stand in the
  // file in the order of these calls.
  rdt.TxtFileMakeHead(QStringLiteral("1.0.0.0"), QStringLiteral("1.0.0.1"));
  ASSERT_TRUE(GetPametricActSecArcTxt(link.ctx, link.cc, rdt, QStringLiteral("Device data")));
  ASSERT_TRUE(GetPametricActSecArcTxt(link.ctx, link.cc, rdt, QStringLiteral("Actual counters")));
  ASSERT_TRUE(GetPametricArcTxt(link.ctx, link.cc, rdt, QStringLiteral("1")));
  EXPECT_FALSE(link.ctx.bReadParamArc);
  const QString done = rdt.Finish();
  ASSERT_FALSE(CRC16Files(done, true).isEmpty());
  QByteArray body;
  // Four trailers: the head, Device data, Actual counters and Device Param.
  EXPECT_EQ(verifyTrailers(readBytes(done), &body), 4);
  // The literal is split after \x02 because a hex escape takes in all hex digits that follow;
  // written in one piece, the "1" of the address would become part of the escape.
  EXPECT_TRUE(body.contains("\r\n*[Corrector Archive]\r\n[Device data]\r\n\x02" "1:0180.0(12345678)\x03"));
  EXPECT_TRUE(body.contains(")\r\n[Actual counters]\r\n\x02" "4:0300.0(123.4*m3)\x03"));
  const qsizetype param = body.indexOf("\r\n[Device Param]\r\n");
  ASSERT_GT(param, 0);
  // Device data holds 1:0181.0 as well, so the search is cut down to what follows the [Device
  // Param] heading; otherwise the earlier line could satisfy the check.
  const QByteArray section = body.mid(param);
  EXPECT_TRUE(section.contains("\x02" "1:0181.0(EK270)\x03"));
  // The device sent Z<@>; the letters are replaced on the way to the file, giving ZЗнч in
  // Windows-1251.
  EXPECT_TRUE(section.contains("1:0300.0(Z" + common::toWin1251(u"Знч") + ")\x03"));
  EXPECT_TRUE(section.contains("\x02" "7:0310.0(1.01325*bar)\x03"));
  EXPECT_FALSE(section.contains("1:0301.0"));  // refused: left out, the list goes on
  EXPECT_FALSE(section.contains("400.0"));     // the "Прибор" section is not read for the RDT file
  EXPECT_FALSE(link.sim.orders().join(u' ').contains(QStringLiteral("7:311")));
}

// A job stopped while the current values are asked keeps only whole sections: the device data read before the
// stop stay, the counters section it was writing is dropped; a value the device refuses leaves out that line only.
TEST(ParamArchive, AStopInTheCurrentValuesDropsTheSectionItWasWriting)
{
  // Cancels at a chosen telegram by watching the status text the read reports, so the stop falls
  // at the same place on every run, whatever the timing. It only sets the flag; the exception
  // comes from the read itself.
  struct StopAt : ReaderActions {
    ReadoutContext *ctx = nullptr;
    QString text;
    void setStatusText(const QString &t) override
    {
      if (t == text)
        ctx->gbo_UsrCancel = true;
    }
  };
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    sim::Lis200Content content = sim::Lis200Content::defaultEk270();
    content.values[QStringLiteral("4:302.0")] = QStringLiteral("222.5*m3");
    content.errors[QStringLiteral("4:300.0")] = QStringLiteral("0004");
    ReadoutLink link(content);
    StopAt actions;
    actions.ctx = &link.ctx;
    // R1 4:302.0 is the sixth line of the command file, counted from 1 with the headers. The stop
    // therefore falls after the refused 4:300.0, while the counters section is already open.
    actions.text = stop ? QStringLiteral("Телеграмма 6 из 7") : QString();
    link.ctx.actions = &actions;
    link.ctx.gDeviceRecord = device("EK270");
    link.writeProgramFile(QStringLiteral("ActualData.wpp"), "#[Device data]\r\nR1 1:180.0\r\nR1 1:181.0\r\n"
                                                            "#[Actual counters]\r\nR1 4:300.0\r\nR1 4:302.0\r\n");
    TRdtFile rdt(link.ctx);
    rdt.TxtFileMakeHead(QStringLiteral("1.0.0.0"), QStringLiteral("1.0.0.1"));
    ASSERT_TRUE(GetPametricActSecArcTxt(link.ctx, link.cc, rdt, QStringLiteral("Device data")));
    if (stop)
      EXPECT_ANY_THROW(GetPametricActSecArcTxt(link.ctx, link.cc, rdt, QStringLiteral("Actual counters")));
    else
      ASSERT_TRUE(GetPametricActSecArcTxt(link.ctx, link.cc, rdt, QStringLiteral("Actual counters")));
    // Finish is called after the exception too, and still has to leave a readable file with valid
    // trailers.
    const QString done = rdt.Finish();
    QByteArray body;
    // A stopped job has the head and Device data, two trailers; a complete one adds Actual
    // counters, which makes three.
    EXPECT_EQ(verifyTrailers(readBytes(done), &body), stop ? 2 : 3);
    EXPECT_TRUE(body.contains("[Device data]\r\n\x02" "1:0180.0(12345678)\x03"));
    EXPECT_EQ(body.contains("[Actual counters]"), !stop);
    EXPECT_EQ(body.contains("4:0302.0(222.5*m3)"), !stop);
    EXPECT_FALSE(body.contains("4:0300.0"));
  }
}

TEST(ParamArchive, AgrParameterFile)
{
  sim::Lis200Content content = sim::Lis200Content::defaultEk270();
  content.values[QStringLiteral("1:181.0")] = QStringLiteral("EK290");
  content.values[QStringLiteral("4:300.0")] = QStringLiteral("5");
  content.values[QStringLiteral("24:300.0")] = QStringLiteral("7");
  // The device clock reads 07:08:09 and the computer's 07:08:00, so the two time entries in the
  // file cannot be mistaken for each other.
  content.values[QStringLiteral("1:400.0")] = QStringLiteral("2024-03-05,07:08:09");
  ReadoutLink link(content, false);
  link.ctx.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 0)); };
  link.ctx.gDeviceRecord = device("EK290");
  link.writeProgramFile(QStringLiteral("parametric.wpp"),
                        "#[Прибор]$EK290_2;2.11\n#<DeviceDateTime>\nR1 1:400.0\n"
                        "#[Flow2]$EK290_2;2.11\n#<DEVICETYPE>\nR1 1:181.0\n#<V2>\nR1 24:300.0\n"
                        "#[Flow1]$EK290_1;2.11\n#<V1>\nR1 4:300.0\n");
  ASSERT_TRUE(GetPametricArc(link.ctx, link.cc, QStringLiteral("2")));
  // The channel takes part in choosing sections but must not stay in the shared record: after
  // channel 2 the type is still EK290, not EK290_2, so a read of another channel starts from the
  // same type.
  EXPECT_EQ(link.ctx.gDeviceRecord.mst_DeviceType, QStringLiteral("EK290"));
  ASSERT_EQ(link.ctx.StringlistNameFiles.size(), 1);
  const QString name = link.ctx.StringlistNameFiles[0];
  EXPECT_TRUE(name.endsWith(QStringLiteral(".AGR")));
  const QByteArray bytes = readBytes(name);
  // Cyrillic section names show the encoding: "Пр" is CF F0 in Windows-1251, and in UTF-8 CF would
  // need a continuation byte between 80 and BF after it.
  EXPECT_FALSE(common::isValidUtf8(bytes));  // Windows-1251
  common::IniFile ini(name);
  // Only the first ten characters, the date, are compared: 2024-03-05 from the device has become
  // 05.03.2024.
  EXPECT_EQ(ini.readString(QStringLiteral("Прибор"), QStringLiteral("DeviceDateTime")).left(10), QStringLiteral("05.03.2024"));
  EXPECT_EQ(ini.readString(QStringLiteral("Прибор"), QStringLiteral("PCDateTime")), QStringLiteral("05.03.2024 07:08:00"));
  EXPECT_EQ(ini.readString(QStringLiteral("Flow2"), QStringLiteral("DEVICETYPE")), QStringLiteral("EK290"));
  EXPECT_EQ(ini.readString(QStringLiteral("Flow2"), QStringLiteral("Channel")), QStringLiteral("Поток 2"));
  EXPECT_EQ(ini.readString(QStringLiteral("Flow2"), QStringLiteral("V2")), QStringLiteral("7"));
  EXPECT_FALSE(ini.sectionExists(QStringLiteral("Flow1")));
}

// No parametric.wpp is written for this link. The call still succeeds and lists a name, so an
// entry in StringlistNameFiles does not prove that the file exists; code that uses the list has to
// allow for that.
TEST(ParamArchive, MissingCommandFileStillListsTheName)
{
  ReadoutLink link;
  link.ctx.gbo_WriteArcTxt = false;
  link.ctx.gDeviceRecord = device("EK290");
  ASSERT_TRUE(GetPametricArc(link.ctx, link.cc, QStringLiteral("2")));
  EXPECT_EQ(link.ctx.gDeviceRecord.mst_DeviceType, QStringLiteral("EK290"));
  ASSERT_EQ(link.ctx.StringlistNameFiles.size(), 1);
  EXPECT_FALSE(QFile::exists(link.ctx.StringlistNameFiles[0]));
  // With the cancel already set before the call, the answer is a plain false; an exception here
  // would fail the test.
  link.ctx.gbo_UsrCancel = true;
  EXPECT_FALSE(GetPametricArc(link.ctx, link.cc, QStringLiteral("1")));
}

// The interactive reader takes the ЭK270 family's type from the sign-on and writes the type names in their
// own form; the unattended reader's build reads and writes the type as the device gives it.
TEST(ParamArchive, TypeCasesOfTheEk270FamilyOnlyInTheInteractiveBuild)
{
  const char *program = "#[Constants]$EK270;2.11\n#<DEVICETYPE>\nR1 1:181.0\n";
  const struct {
    bool typeCases;
    const char *deviceAnswer;
    const char *written;
  } names[] = {{true, "EK271", "ЭK270"}, {false, "EK271", "EK271"}, {true, "ORN-EK", "ОРН-ЭK22"}, {false, "ORN-TK", "ORN-TK"}};
  for (const auto &c : names) {
    sim::Lis200Content content = sim::Lis200Content::defaultEk270();
    content.values[QStringLiteral("1:181.0")] = QString::fromUtf8(c.deviceAnswer);
    ReadoutLink link(content, false);
    link.ctx.paramArchiveTypeCases = c.typeCases;
    // The record says EK270 in every case, so the same section is selected whatever the device
    // answers to 1:181.0; only the written text differs.
    link.ctx.gDeviceRecord = device("EK270");
    link.writeProgramFile(QStringLiteral("parametric.wpp"), program);
    ASSERT_TRUE(GetPametricArc(link.ctx, link.cc, QStringLiteral("1")));
    ASSERT_EQ(link.ctx.StringlistNameFiles.size(), 1);
    common::IniFile ini(link.ctx.StringlistNameFiles[0]);
    EXPECT_EQ(ini.readString(QStringLiteral("Constants"), QStringLiteral("DEVICETYPE")), QString::fromUtf8(c.written))
        << c.typeCases << ' ' << c.deviceAnswer;
  }
  // RDT mode: the type the sign-on recognised stands in for the device's answer only in the interactive build.
  for (const bool typeCases : {true, false}) {
    ReadoutLink link(sim::Lis200Content::defaultEk270());
    link.ctx.paramArchiveTypeCases = typeCases;
    link.ctx.gDeviceRecord = device("EK270");
    link.writeProgramFile(QStringLiteral("parametric.wpp"), program);
    TRdtFile rdt(link.ctx);
    rdt.TxtFileMakeHead(QStringLiteral("1.0.0.0"), QStringLiteral("1.0.0.1"));
    QString signOn = QStringLiteral("ЭK270");
    ASSERT_TRUE(GetPametricArcTxt(link.ctx, link.cc, rdt, QStringLiteral("1"), &signOn));
    const QByteArray body = readBytes(rdt.Finish());
    EXPECT_EQ(body.contains("1:0181.0(EK270)"), !typeCases);
    // The order itself must be missing, not just the line in the file: with the type cases on, the
    // sign-on type makes asking for 1:181.0 needless. With them off, the argument is passed all
    // the same, yet the device is asked and its EK270 is written.
    EXPECT_EQ(link.sim.orders().join(u' ').contains(QStringLiteral("181")), !typeCases);
  }
}
