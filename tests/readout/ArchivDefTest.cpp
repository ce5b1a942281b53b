/*
 * Checks how archive definitions from an INI-style file steer the reading of device archives. A
 * device type is chosen first, then an archive number or type; after that raw records in brackets
 * can be converted to tab-separated rows and the head lines built. Headlines reported by the
 * device override the definitions' column names and can remove columns, so they are set before the
 * rows and heads that depend on them. Most tests use a small definition text written to a
 * temporary directory, while the shipped tests walk through the real definition file.
 */
#include "readout/ArchivDef.h"

#include "common/IniFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace quorvel::readout;

namespace {

// Device sections map ARCHIVn to a type section, which may name a HEAD section. A COL entry starts
// with the 1-based number of the value in the record: negative marks a time, 0 stands for no
// value. EK27 is a prefix of EK270 on purpose of the USEDBY test, ARCHIV9 is empty, and NOTYPE_ARC
// has no TYPE, each leading to a different error.
const char *kDefinitions = R"([EK27]
ARCHIVS=1
ARCHIV3=INTERVAL

[EK270]
ARCHIVS=3
ARCHIV3=INTERVAL
ARCHIV4=STATUS
ARCHIV9=

[NOTYPE]
ARCHIVS=1
ARCHIV1=NOTYPE_ARC

[NOTYPE_ARC]
DESC=nothing

[INTERVAL]
TYPE=17
USEDBY=EK260,EK270
DESC=Archiv %s
HEAD=HEAD_INT
COLS=5
COL1=2,AONo,,N,
COL2=-3,Время,,T,
COL3=4,Vb,m3,C,
COL4=0,skipped,,,
COL5=5,p,bar,V,$DESC[3]$ $SRCPART[5]$
CONST=1
CONST1=45,$CONST:fixed
SIZE_BIG=10
SIZE_SMALL=2

[ARCHIVTYPE65]
TYPE=33
COLS=3
COL1=0,x,,,
COL2=1,y,,,
COL3=2,z,,,

[ARCHIVTYPE20]
TYPE=18
COLS=2
COL1=1,a,,,
COL2=2,b,,,

[ARCHIVTYPE113]
TYPE=17
COLS=3
COL1=1,AONo,,,
COL2=-2,Time,,,
COL3=3,V,,,

[ARCHIVTYPE7]
TYPE=17
DESC=no columns

[STATUS]
TYPE=19
USEDBY=TC220

[EK290]
ARCHIVS=3
ARCHIV3=T290
ARCHIV20=T290
ARCHIV23=T290

[T290]
TYPE=17
HEAD=H290

[H290]
CNT=1
DATA1=$DEVICETYPE,DEVICETYPE

[HEAD_INT]
CNT=4
DATA1=$DATE,DATERO
DATA2=%d:150.0,INTERVAL
DATA3=
DATA4=4:310.0,TEMP
)";

class ArchivDefTest : public ::testing::Test {
protected:
  // The file object closes when this method returns, so the text is on disk before make() opens
  // it.
  void SetUp() override {
    path = dir.filePath("ARCHIV.DEF");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kDefinitions);
  }
  // The clock is fixed to make date and time values predictable. Its one-digit hour shows that
  // times are written without a leading zero.
  std::unique_ptr<TArchivDef> make() {
    auto def = std::make_unique<TArchivDef>(path);
    def->setNow([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); });
    return def;
  }
  // Returns the message of an EArchivDefError, or an empty string when nothing was thrown, so
  // comparing with QString() means success. Other exception types pass through and fail the test.
  static QString errorOf(const std::function<void()> &f) {
    try {
      f();
    } catch (const EArchivDefError &e) {
      return e.message();
    }
    return {};
  }
  QTemporaryDir dir;
  QString path;
};

TEST_F(ArchivDefTest, MissingFileFailsOutsideModbusMode) {
  const QString missing = dir.filePath("none.def");
  EXPECT_EQ(errorOf([&] { TArchivDef d(missing); }), QStringLiteral("File %1 not found!").arg(missing));
  // With the second argument true a missing file is accepted: device types are then not looked up,
  // there are no archives, and the block size falls back to 1.
  TArchivDef modbus(missing, true);
  EXPECT_NO_THROW(modbus.SetDeviceType("EK270"));
  EXPECT_EQ(modbus.GetNoOfArchivs(), 0);
  EXPECT_EQ(modbus.GetBlockSize(0), 1);
}

TEST_F(ArchivDefTest, SelectionErrors) {
  auto d = make();
  // Number 3 is refused here because no device type has been chosen yet; the same number is valid
  // for EK270 later.
  EXPECT_EQ(errorOf([&] { d->SetArchivNo(3); }), QStringLiteral("Не правильный номер архива 3!"));
  EXPECT_EQ(errorOf([&] { d->SetDeviceType(" EK999 "); }), QStringLiteral("Тип прибора EK999 не имеет определения!"));
  d->SetDeviceType(" EK270 ");
  EXPECT_EQ(d->DeviceType(), QStringLiteral("EK270"));
  EXPECT_EQ(d->GetNoOfArchivs(), 3);
  EXPECT_EQ(errorOf([&] { d->SetArchivNo(0); }), QStringLiteral("Не правильный номер архива 0!"));
  // Number 9 exceeds ARCHIVS=3 and still gets past the number check, since ARCHIVS is a count and
  // not the highest number. It fails because its entry is empty.
  EXPECT_EQ(errorOf([&] { d->SetArchivNo(9); }), QStringLiteral("Определение для архива 9 не найдено!"));
  EXPECT_EQ(errorOf([&] { d->SetArchivNo(4); }), QStringLiteral("Archiv type STATUS not valid for device EK270"));
  // None of the failed selections has left a current archive behind.
  EXPECT_EQ(d->CurrArchiv(), 0);
  d->SetDeviceType("NOTYPE");
  EXPECT_EQ(errorOf([&] { d->SetArchivNo(1); }), QStringLiteral("Archiv type NOTYPE_ARC not defined"));
}

TEST_F(ArchivDefTest, UsedByIsASubstringTestAndClassMustBeKept) {
  auto d = make();
  d->SetDeviceType("EK27");
  // EK27 is not listed in USEDBY=EK260,EK270 but is accepted, because its name occurs inside
  // EK270.
  EXPECT_EQ(errorOf([&] { d->SetArchivType("INTERVAL"); }), QString());
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  EXPECT_EQ(d->CurrArchiv(), 3);
  EXPECT_EQ(d->ArchivTypeNo(), 17);
  EXPECT_EQ(d->GetBlockSize(0), 10);  // index 0 is SIZE_BIG
  EXPECT_EQ(d->GetBlockSize(1), 1);
  EXPECT_EQ(d->GetBlockSize(2), 2);
  // The class is the low four bits of TYPE: 17 gives 1 and 18 gives 2. Once archive 3 has set
  // class 1, a type of another class is refused.
  EXPECT_EQ(errorOf([&] { d->SetArchivTypeNum(20); }), QStringLiteral("Wrong archiv type ARCHIVTYPE20. Has to be 1, is 2"));
  EXPECT_EQ(errorOf([&] { d->SetArchivTypeNum(65); }), QString());  // 33 and 17 share the low four bits
  EXPECT_EQ(d->ArchivType(), QStringLiteral("ARCHIVTYPE65"));
}

TEST_F(ArchivDefTest, ConvertBuildsRowsRecordNumberAndTimestamp) {
  auto d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  QString line = QStringLiteral("(12)(345)(2024-03-05,10:00:00)( 1234.5 )(skip)(4.0\\XB0)");
  QString ts;
  // The result is value 2, the record number. The row follows the columns 2, -3, 4, 0, 5: the
  // first value is not used, the column with 0 adds nothing, and blanks around 1234.5 are cut.
  EXPECT_EQ(d->Convert(line, ts), 345);
  EXPECT_EQ(line, QStringLiteral("345\t05.03.2024 10:00:00\t1234.5\tskip"));
  EXPECT_EQ(ts, QStringLiteral("2024-03-05,10:00:00"));
  // Value 6 belongs to no column but can still be read, with its escape B0 decoded to the degree
  // sign.
  EXPECT_EQ(d->GetDataString(6), QStringLiteral("4.0°"));

  // Month 13 and day 45 make no date, and the conversion throws instead of writing a row.
  QString bad = QStringLiteral("(1)(2)(2024-13-45,10:00:00)(1)(2)(3)");
  EXPECT_THROW(d->Convert(bad, ts), EArchivConvertError);

  // A record number with a colon is none.
  QString colon = QStringLiteral("(1)(2:3)(2024-03-05,10:00:00)(1)(2)(3)");
  EXPECT_EQ(d->Convert(colon, ts), 0);
  // Column 1 with index 0: the row begins with a tab; a single value gives neither number nor timestamp.
  d->SetArchivTypeNum(65);
  QString l65 = QStringLiteral("(a)(b)");
  EXPECT_EQ(d->Convert(l65, ts), 0);
  EXPECT_EQ(l65, QStringLiteral("\ta\tb"));
  QString one = QStringLiteral("(7)");
  EXPECT_EQ(d->Convert(one, ts), 0);
  // The timestamp of an earlier record does not linger; it is emptied when the new one has none.
  EXPECT_EQ(ts, QString());

  // In this type the record number is value 1 and the time value 2, one place earlier than in
  // INTERVAL, and both are still found.
  d->SetArchivType("ARCHIVTYPE113");
  QString l113 = QStringLiteral("(77)(2023-12-31,23:59:59)(5)");
  EXPECT_EQ(d->Convert(l113, ts), 77);
  EXPECT_EQ(ts, QStringLiteral("2023-12-31,23:59:59"));
  EXPECT_EQ(l113, QStringLiteral("77\t31.12.2023 23:59:59\t5"));
}

TEST_F(ArchivDefTest, EscapesAreDecodedOnlyInAgrMode) {
  auto d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  QString ts;
  QString agr = QStringLiteral("(1)(2)(2024-01-01,00:00:00)(\\XC0\\xff\\XZZ)(0)(0)");
  d->Convert(agr, ts);
  // C0 and ff are the Windows-1251 codes of the two letters, and either case of hex digits works.
  // ZZ is not hexadecimal, so that escape stays as it came.
  EXPECT_EQ(d->GetDataString(4), QStringLiteral("Ая\\XZZ"));
  d->setWriteArcTxt(true);
  QString rdt = QStringLiteral("(1)(2)(2024-01-01,00:00:00)(\\XC0)(0)(0)");
  d->Convert(rdt, ts);
  EXPECT_EQ(d->GetDataString(4), QStringLiteral("\\XC0"));
}

TEST_F(ArchivDefTest, MissingColsGivesEmptyRowsAndKeepsIndexFlag) {
  auto d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  ASSERT_TRUE(d->IndexSet());
  // This type has no COLS entry. The index flag set by archive 3 survives the change, so it says
  // nothing about the columns of the current type.
  d->SetArchivType("ARCHIVTYPE7");
  EXPECT_EQ(d->ColumnCount(), 0);
  EXPECT_TRUE(d->IndexSet());
  QString line = QStringLiteral("(1)(2)(3)"), ts;
  d->Convert(line, ts);
  EXPECT_EQ(line, QString());
}

TEST_F(ArchivDefTest, SystemValues) {
  auto d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  // The number in $SOURCE[n] is a column, not a value: column 3 is defined with value 4, so
  // $SOURCE[3] gives the fourth bracket, 1-7:310.0. $SRCPART shortens that to 07:0, with the
  // instance in two digits.
  d->SetDLAHeadline(QStringLiteral("(1:1.0)(2:2.0)(3:3.0)(1-7:310.0)(2:311.0)"), hltSource);
  d->SetDLAHeadline(QStringLiteral("(a)(b)(c)(VbDev)(pDev)"), hltDescription);
  const struct {
    const char *text;
    QString value;
  } cases[] = {
      {"$DATE", "05.03.2024"},
      {"$TIME", "7:08:09"},
      {"$DATETIME", "05.03.2024 7:08:09"},
      {"$DEVICETYPE", "EK270"},
      {"$ARCHIVTYPE", "INTERVAL"},
      {"$CONST:abc", "abc"},
      {"$SOURCE[3]", "1-7:310.0"},
      {"$SOURCE[5]", "2:311.0"},
      {"$SRCPART[3]", "07:0"},
      {"$SRCPART[5]", "02:0"},
      {"$SRCPART[x]", ""},
      {"$DIM[3]", "m3"},
      {"$DESC[3]", "VbDev"},
      {"$DESC[51]", ""},
      {"$IPRT:$DEVICETYPE$ $$ $CONST:x$ end$", "EK270 $ x end"},
      {"$UNKNOWN", ""},
  };
  // No dimensions were sent by the device, so $DIM[3] comes from the definition. Inside $IPRT the
  // names stand between dollar signs, a double dollar gives one, and the lone one at the end
  // disappears. Unknown names and columns out of range give empty text.
  for (const auto &c : cases) EXPECT_EQ(d->GetSysVal(QString::fromUtf8(c.text)), c.value) << c.text;
  // Column 5's combined description replaces its description after the descriptions are read.
  EXPECT_EQ(d->HeadText(hltDescription, 5), QStringLiteral("VbDev 02:0"));
  d->setNow([] { return QDateTime(QDate(2024, 3, 5), QTime(0, 0)); });
  // At exactly midnight the time part is dropped, so code reading this value must accept a date
  // alone.
  EXPECT_EQ(d->GetSysVal("$DATETIME"), QStringLiteral("05.03.2024"));
}

TEST_F(ArchivDefTest, HeadRequestsValuesAndAgrHead) {
  auto d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  // Of four entries the empty DATA3 is left out, and %d is filled with 2 for archive 3.
  EXPECT_EQ(d->GetHeadData(), (QStringList{"$DATE", "2:150.0", "4:310.0"}));
  EXPECT_EQ(d->GetDataString(45), QStringLiteral("fixed"));
  // Three requests but two answers: $DATE is filled in from the clock and not asked of the device.
  // From (60*min) the part before the star is kept, and an answer without brackets gives an empty
  // value, not an error.
  d->SetHeadData({"2:150.0(60*min)", "4:310.0 no brackets"});
  EXPECT_EQ(d->HeadData(), (QStringList{"DATERO=05.03.2024", "INTERVAL=60", "TEMP="}));

  // A device that names none of its values: the definitions' texts.
  EXPECT_EQ(d->GetAGRHeadLine(hltDescription), QStringLiteral("#\tВремя\tVb\tskipped\tp"));
  EXPECT_TRUE(d->UnidentifiedColumns().isEmpty());
  // A device that names them: each column by its value's description (the first right after the marker), the
  // column without a value left out.
  d->SetDLAHeadline(QStringLiteral("(AONo)(GONo)(Zeit)(Vb)(p)"), hltDescription);
  d->SetDLAHeadline(QStringLiteral("()()()(m3)(bar)"), hltDimension);
  // Column 1 uses value 2, hence GONo and not AONo. In the dimension line below, values 2 and 3
  // have no unit, which leaves the gap of two tabs after the E.
  EXPECT_EQ(d->GetAGRHeadLine(hltDescription), QStringLiteral("#GONo\tZeit\tVb\tp"));
  EXPECT_EQ(d->GetAGRHeadLine(hltDimension), QStringLiteral("E\t\tm3\tbar"));
  d->setVersionInfo({"1.2.3.4", "1.0.0.0", "01.02.2024"});
  QByteArray out;
  EXPECT_EQ(d->MakeAGRHead("12345678", out), 0);
  // Splitting at the line feed leaves the carriage return on each piece, so the expected texts end
  // with one. The indexes below depend on the exact number of head lines.
  const QList<QByteArray> lines = out.split('\n');
  EXPECT_EQ(lines[0], "[DATA]\r");
  EXPECT_EQ(lines[1], "M\tArchiv 3\t12345678\tEK270\r");
  EXPECT_EQ(lines[5], "QuorvelRelease=1.2.3.4\r");
  EXPECT_EQ(lines[11], ";DATERO=05.03.2024\r");
  EXPECT_EQ(lines[15], "#GONo\tZeit\tVb\tp\r");
  EXPECT_EQ(lines[16], "E\t\tm3\tbar\r");
}

// Each column is named by what the device says its value is, its source address before its description, and a
// value the device names neither way is left out of the column lines and the rows; a column holds the date
// when its value's source is the time (1:400), whatever the definitions' sign.
TEST_F(ArchivDefTest, ColumnsAreNamedByTheSourcesOfTheirValues) {
  auto d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  // The device keeps its time as value 4 and its volume as value 3; value 5 it names by description only.
  d->SetDLAHeadline(QStringLiteral("(0003:0A20)(0001:01F8)(0002:0302)(0001:0400)()"), hltSource);
  d->SetDLAHeadline(QStringLiteral("(AONo)()(Vb.T)(Time)(p.MP)"), hltDescription);
  // Columns stay in the definitions' order and take the names of values 2, 3, 4 and 5. Value 5 has
  // an empty source, so its description p.MP is used.
  EXPECT_EQ(d->GetAGRHeadLine(hltDescription), QStringLiteral("#0001:01F8\t0002:0302\t0001:0400\tp.MP"));
  EXPECT_TRUE(d->UnidentifiedColumns().isEmpty());
  QString line = QStringLiteral("(7)(8)(123.5)(2024-01-02,03:04:05)(1.5)"), ts;
  d->Convert(line, ts);
  // Value 3 is written as a plain number although its column is marked as a time with -3, and
  // value 4 is written as a date, because its source is the time.
  EXPECT_EQ(line, QStringLiteral("8\t123.5\t02.01.2024 03:04:05\t1.5"));

  // Value 5 named neither way: left out, and told.
  d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  d->SetDLAHeadline(QStringLiteral("(0003:0A20)(0001:01F8)(0001:0400)(0002:0302)()"), hltSource);
  EXPECT_EQ(d->GetAGRHeadLine(hltDescription), QStringLiteral("#0001:01F8\t0001:0400\t0002:0302"));
  // Column 4, whose number is 0, is not reported: it never stood for a value that could be
  // missing.
  EXPECT_EQ(d->UnidentifiedColumns(), QStringList{QStringLiteral("5 (p)")});
  line = QStringLiteral("(7)(8)(2024-01-02,03:04:05)(123.5)(1.5)");
  d->Convert(line, ts);
  EXPECT_EQ(line, QStringLiteral("8\t02.01.2024 03:04:05\t123.5"));
}

TEST_F(ArchivDefTest, Ek290HeadLinesCarryTheChannel) {
  // All three numbers use the same type T290, so the channel line depends on the archive number
  // alone: 3 gives 1, 23 gives 2, and 20 gives no line at all.
  for (auto [archiv, channel] : {std::pair{3, QByteArray(";CHANNEL=1\r\n")}, {23, ";CHANNEL=2\r\n"}, {20, ""}}) {
    auto d = make();
    d->SetDeviceType("EK290");
    d->SetArchivNo(quint16(archiv));
    d->SetHeadData({});
    QByteArray out;
    d->MakeAGRHead("1", out);
    EXPECT_TRUE(out.contains(";DEVICETYPE=EK290\r\n" + channel + ";\r\n#")) << archiv;
  }
}

TEST_F(ArchivDefTest, MultiBlockConversionTakesTheFirstRecordOfTheRawBuffer) {
  auto d = make();
  d->SetDeviceType("EK270");
  d->SetArchivNo(3);
  const QByteArray raw("\x02(12)(345)(2024-03-05,10:00:00)(1\xC2.5)(0)(~9)\r\n(13)(346)");
  // The buffer only points into raw, which therefore has to outlive the conversion.
  const TMultiBlockBuffer buffer{reinterpret_cast<const quint8 *>(raw.constData()), int(raw.size())};
  QString line, ts;
  EXPECT_EQ(d->Convert(line, ts, &buffer), 345);
  // Byte C2 is 194, which replaceStrtoByte turns into "3", so the value reads 13.5. The leading
  // control byte is skipped and the second record, 346, is not touched.
  EXPECT_EQ(line, QStringLiteral("345\t05.03.2024 10:00:00\t13.5\t0"));
  EXPECT_EQ(TArchivDef::replaceStrtoByte("31"), QStringLiteral(","));
  EXPECT_EQ(TArchivDef::replaceStrtoByte("39"), QStringLiteral("\""));
  EXPECT_EQ(TArchivDef::replaceStrtoByte("95"), QStringLiteral("_"));
  EXPECT_EQ(TArchivDef::replaceStrtoByte("194"), QStringLiteral("3"));
  EXPECT_EQ(TArchivDef::replaceStrtoByte("32"), QString());
}

TEST(ArchivDefShipped, EveryDeviceTypeDefinesItsArchives) {
  TArchivDef d(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"));
  for (const char *type : {"EK220", "EK260", "EK270", "EK280", "EK280R", "EK290", "TC210", "TC215", "TC220",
                           "TK220", "ОРН-TK12", "ЭK270", "ОРН-ЭK22", "BK-G4_TC", "BK-G6_TC"}) {
    const QString t = QString::fromUtf8(type);
    d.SetDeviceType(t);
    // Types starting with T, or with T after the prefix, have archive 3 alone. EK290 repeats its
    // six archives with 20 added for its second flow.
    const QList<int> archives = t.startsWith(u"T") || t.startsWith(u"ОРН-T") ? QList<int>{3}
                                : t == u"EK290" ? QList<int>{1, 2, 3, 4, 5, 7, 21, 22, 23, 24, 25, 27}
                                                : QList<int>{1, 2, 3, 4, 5, 7};
    for (int a : archives) {
      EXPECT_NO_THROW(d.SetArchivNo(quint16(a))) << type << " " << a;
      EXPECT_GT(d.ColumnCount(), 0) << type << " " << a;
    }
  }
  d.SetDeviceType("EK280");
  d.SetArchivNo(3);
  EXPECT_NO_THROW(d.SetArchivTypeNum(65));
  // The number 65 replaces the type within the class of archive 3. The record has 18 values; the
  // blank in the last one is removed, giving CRCOk, and the six zeros before it do not appear at
  // the end of the row.
  QString line = QStringLiteral("(1)(2)(2024-03-05,10:00:00)(1)(2)(3)(4)(5.0)(6.0)(1)(1)(0)(0)(0)(0)(0)(0)(CRC Ok)");
  QString ts;
  EXPECT_EQ(d.Convert(line, ts), 2);
  EXPECT_TRUE(line.startsWith(QStringLiteral("2\t05.03.2024 10:00:00\t"))) << line.toStdString();
  EXPECT_TRUE(line.endsWith(QStringLiteral("\t1\tCRCOk"))) << line.toStdString();
}

// Every archive of every device type of the shipped file: the current values of its head are those of the
// archive's own flow (instances 2, 4, 6, 7; the second flow of an EK290, archives 21 and up: 22, 24, 26, 27),
// and the head of an interval archive (which sets the device's channel numbers) gives the four channel numbers.
TEST(ArchivDefShipped, EveryHeadReadsItsOwnFlowAndGivesTheChannelNumbers) {
  const QString path = QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF");
  const quorvel::common::IniFile ini(path);
  TArchivDef d(path);
  int heads = 0;
  for (const QString &type : ini.sectionNames()) {
    // A section counts as a device type if it has an ARCHIVS key; type and head sections are
    // passed over.
    if (!ini.keyExists(type, QStringLiteral("ARCHIVS")))
      continue;
    for (const QString &key : ini.keyNames(type)) {
      if (!key.startsWith(QLatin1String("ARCHIV"), Qt::CaseInsensitive) || key.compare(QLatin1String("ARCHIVS"), Qt::CaseInsensitive) == 0)
        continue;
      // The number follows the six letters of the key, so ARCHIV23 gives 23. The ARCHIVS key
      // itself shares the prefix and is skipped above.
      const int a = key.mid(6).toInt();
      SCOPED_TRACE((type + u' ' + QString::number(a)).toStdString());
      d.SetDeviceType(type);
      d.SetArchivNo(quint16(a));
      const QStringList head = d.ReadHeadInfo(false);
      const QStringList flowInstances = a >= 21 ? QStringList{QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"), QStringLiteral("27")}
                                                : QStringList{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("7")};
      QStringList names;
      for (const QString &line : head) {
        // A head line is split at its first comma: 2:150.0,INTERVAL gives the order 2:150.0 and
        // the name INTERVAL. The part of the order before the colon, here 2, is the instance to
        // compare.
        const QString order = line.section(u',', 0, 0), name = line.section(u',', 1);
        names << name;
        if (name.startsWith(QLatin1String("MRRO")) || name.startsWith(QLatin1String("MRSRO")))
          EXPECT_TRUE(flowInstances.contains(order.section(u':', 0, 0))) << line.toStdString();
      }
      if ((d.ArchivTypeNo() & 0xF) == 1) {
        ++heads;
        for (const char *channel : {"DEVNOA", "DEVNOD", "DEVNOE", "DEVNOF"})
          EXPECT_TRUE(names.contains(QLatin1String(channel))) << channel;
      }
    }
  }
  // The exact total, 20 + 2 + 5 = 27, keeps the test from passing when the loops find no archives.
  // It must be adapted when a device type or an interval archive is added to the shipped file.
  EXPECT_EQ(heads, 10 * 2 + 2 + 5);  // archives 3 and 7 of the ten EK types, 23 and 27 of the EK290, 3 of five TC
}

}  // namespace

// The constructor alone must refuse these lines, before any device type is chosen. DATA1 is
// checked even though it stands in a type section that no HEAD names. The smallest 32-bit integer
// is among the cases because it has no positive counterpart, while -3 is an ordinary time column.
TEST(ArchivDefHostile, OutOfRangeNumbersAreRefusedWithFileAndLine) {
  const struct {
    const char *line;
    const char *refused;  // part of the message; empty: accepted
  } cases[] = {
      {"COL1=-2147483648,Time,,T,", "номер столбца '-2147483648'"},
      {"COL1=99999999999,AONo,,N,", "номер столбца '99999999999'"},
      {"COL1=51,AONo,,N,", "номер столбца '51'"},
      {"COL1=-3,Time,,T,", ""},
      {"DATA1=%999999999d:150.0", "формат '%999999999d'"},
      {"DATA1=%.300000000d:150.0", "формат '%.300000000d'"},
      {"DATA1=%1:99999999999999d", "формат '%1:99999999999999d'"},
      {"DATA1=%-65d", "формат '%-65d'"},
      {"DATA1=%2:-8.4d:0150.0,INTERVAL", ""},
      {"DESC=100%% %s", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ARCHIV.DEF"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[EK270]\r\nARCHIVS=1\r\nARCHIV3=T\r\n[T]\r\nTYPE=17\r\n") + c.line + "\r\n");
    // Closing writes out buffered data, which the constructor needs to find in the file.
    f.close();
    QString message;
    try {
      TArchivDef d(path);
    } catch (const EArchivDefError &e) {
      message = e.message();
    }
    if (*c.refused == 0) {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    } else {
      EXPECT_TRUE(message.startsWith(QStringLiteral("ARCHIV.DEF, строка 6: "))) << message.toStdString();
      EXPECT_TRUE(message.contains(QString::fromUtf8(c.refused))) << message.toStdString();
    }
  }
}
