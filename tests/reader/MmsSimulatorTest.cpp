// The device simulator read with the rules the journal readers scan by: entries, time stamps, values,
// range answers, the FC1 serial number, the content file and the program's options.

#include "MmsTestSupport.h"

#include "reader/mms/JournalRequests.h"
#include "reader/mms/JournalScan.h"
#include "reader/mms/MmsDecode.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::reader;
constexpr auto dt = quorvel::testing::utcTime;
using quorvel::testing::associate;
using quorvel::testing::kReplyMs;

namespace {

// Filled in steps: scan() creates it with the number alone, then adds the time and the values as
// it meets them further on. An empty time means that no stamp could be decoded for the entry.
struct ScannedEntry {
  qint32 number = 0;
  QString time;
  QList<qint64> values;
};

// Entry number after 0x30 at j-3 or j-4, time stamp after 0x21 at j-3..j-5, unsigned values (0x86).
QList<ScannedEntry> scan(const QByteArray &r)
{
  QList<ScannedEntry> out;
  // Reads outside the reply give 0, which matches none of the tags tested below, so the looks back
  // to j - 5 and ahead to j + 1 need no bounds checks of their own.
  auto at = [&](int i) { return i >= 0 && i < r.size() ? quint8(r[i]) : 0; };
  for (int j = 31; j < r.size(); ++j) {
    // Time stamps and entry identifiers both begin 80 06; only the octet a few places earlier
    // tells them apart. The 0x30 test comes first and wins when both marks are within reach.
    if (at(j) == 0x80 && at(j + 1) == 0x06 && (at(j - 3) == 0x30 || at(j - 4) == 0x30)) {
      // Of the six identifier octets only the first four make up the number, so a device may put
      // anything in the last two without changing it.
      out.append({entryNumber(r.mid(j + 2, 4)), {}, {}});
    } else if (at(j) == 0x80 && at(j + 1) == 0x06 && (at(j - 3) == 0x21 || at(j - 4) == 0x21 || at(j - 5) == 0x21)) {
      // A stamp belongs to the entry opened last. One found before any entry, or one that does not
      // decode, is dropped and the scan goes on.
      if (const auto t = decodeTimeOfDay(r, j); t && !out.isEmpty())
        out.last().time = t->toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
    } else if (at(j) == 0x86 && at(j + 1) < 10 && !out.isEmpty()) {
      // A value that cannot be decoded is kept as -1, so the later values of the entry keep their
      // positions in the list.
      out.last().values.append(bigEndianValue(r.mid(j + 2, at(j + 1))).value_or(-1));
      // Steps over the value so that its octets are not taken for tags. With 86 05 and five
      // octets, j grows by 6 and the loop adds one more, landing on the octet after the value.
      j += 1 + at(j + 1);
    }
  }
  return out;
}


}  // namespace

TEST(MmsSimulator, HourlyJournalAsTheReadersScanIt)
{
  // Twenty hourly entries numbered from 140, so the journal ends at 159 and entry 142 is two hours
  // after the start.
  sim::MmsSimulator device(sim::MmsSimContent::qsonic(20, 140, dt("01.12.2024 00:00:00")));
  const quint16 port = device.start();
  MmsTransport link;
  associate(link, port);
  const JournalHandles h = quorvel::testing::qsonicHandles();

  ReadJournalParams p;
  p.startEntry = 142;
  const MmsReply r = link.exchange(readJournalRequest(h, p), kReplyMs);
  const QList<ScannedEntry> entries = scan(r.bytes);
  // Eighteen entries remain from 142 on, yet one reply carries six, 142 to 147; a reader has to
  // ask again for the rest.
  ASSERT_EQ(entries.size(), 6);
  EXPECT_EQ(entries[0].number, 142);
  EXPECT_EQ(entries[0].time, QStringLiteral("01.12.24 02:00:00"));
  EXPECT_EQ(entries[5].number, 147);
  // An assertion, not an expectation, because the next line indexes the list.
  ASSERT_EQ(entries[0].values.size(), 8);
  // The first counter grows by 1250000000 an hour, and entry 142 is two steps past 140:
  // 1237000000000. The LL suffixes keep the product out of 32-bit arithmetic, where 2500000000
  // would overflow.
  EXPECT_EQ(entries[0].values[0], 1234500000000LL + 2 * 1250000000LL);
  for (int k : {100, 101, 102, 103})
    EXPECT_NE(r.bytes[k], 0) << k;  // a full reply passes the readers' reply check
  EXPECT_EQ(device.requests().last().startEntry, 142);
  // No count was set in the parameters, so this is what the request carries by default: the
  // largest signed 32-bit number.
  EXPECT_EQ(device.requests().last().count, 2147483647);

  // Count and end of the journal: two asked, two given; past the end nothing.
  p.mode = JournalReadMode::LastRecords;
  p.form = CountForm::OneByte;
  p.count = 2;
  EXPECT_EQ(scan(link.exchange(readJournalRequest(h, p), kReplyMs).bytes).size(), 2);
  // The last entry is 159, so 160 is the first number past the end.
  p.startEntry = 160;
  EXPECT_TRUE(scan(link.exchange(readJournalRequest(h, p), kReplyMs).bytes).isEmpty());
}

TEST(MmsSimulator, RangeAndJournalInfoAnswers)
{
  sim::MmsSimulator device(sim::MmsSimContent::qsonic(48, 500, dt("01.12.2024 00:00:00")));
  // Makes just one range answer come without the equals sign; the same request sent a second time
  // then gets the full form.
  device.withDevice([](sim::MmsSimDevice &d) { d.rangeRepliesWithoutEquals = 1; });
  const quint16 port = device.start();
  MmsTransport link;
  associate(link, port);
  const JournalHandles h = quorvel::testing::qsonicHandles();
  const QByteArray range = rangeRequest(h, JournalKind::QSonicHourly, dt("01.12.2024 10:00:00"),
                                        dt("01.12.2024 20:30:00"));
  // First answer without "=", then "=" first LF last LF.
  EXPECT_FALSE(link.exchange(range, kReplyMs).bytes.contains('='));
  const QByteArray answer = link.exchange(range, kReplyMs).bytes;
  // Entry 500 is stamped 00:00, so 10:00 is entry 510. The end, 20:30, falls between two entries
  // and gives the one before it, 520 at 20:00.
  EXPECT_TRUE(answer.contains("=510\n520\n")) << answer.toStdString();

  const QString info = replyText(
      link.exchange(startJournalInfoRequest(QStringLiteral("ArchiveFiscal_I01_GR02_1B2C3D4E")), kReplyMs).bytes);
  EXPECT_TRUE(info.contains(QStringLiteral("Daily counters")));
  // An unknown journal: the device answers with an error PDU.
  try {
    link.exchange(startJournalInfoRequest(QStringLiteral("Archive_I01_GR99_00000000000")), kReplyMs);
    // Reached only if exchange() returns normally; without it a device that accepted the unknown
    // journal would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const MmsTransportError &e) {
    EXPECT_EQ(e.failure(), MmsFailure::ErrorPdu);
  }
}

TEST(MmsSimulator, Fc1SerialNamesAndVariables)
{
  sim::MmsSimulator device(sim::MmsSimContent::fc1("7654321"));
  const quint16 port = device.start();
  MmsTransport link;
  associate(link, port);
  const SerialReply serial = decodeSerialReply(link.exchange(serialNumberRequest(), kReplyMs).bytes);
  EXPECT_TRUE(serial.fc1);
  EXPECT_EQ(serial.number, QStringLiteral("7654321"));

  const QString names = replyText(link.exchange(getNameListJournals(), kReplyMs).bytes, 3001);
  // The order of the names matters here as well as their presence: interval archives are listed
  // ahead of the logs.
  EXPECT_LT(names.indexOf(QStringLiteral("Archive_I01_QR07_06172839")), names.indexOf(QStringLiteral("LogArchive_")));
  const QString info =
      replyText(link.exchange(startJournalInfoRequest(QStringLiteral("Archive_I01_GR07_06172839")), kReplyMs).bytes);
  EXPECT_TRUE(info.contains(QStringLiteral("QQ interval"))) << info.toStdString();

  EXPECT_EQ(decodeString(link.exchange(readFc1Variable(4, "I01$Infos$Info_1$Version$Val"), kReplyMs).bytes),
            QStringLiteral("1.1.0"));
  // 120.5 has an exact binary form, so comparing for equality is sound. The decoder returns an
  // optional, and an empty one would compare unequal and fail the test.
  EXPECT_EQ(decodeFloat(link.exchange(readFc1Variable(19, "I01$DeltaVbEM$QM$Val"), kReplyMs).bytes), 120.5);
  EXPECT_EQ(decodeUnsigned(link.exchange(readFc1Variable(24, "I01$DeltaVbEM$Vb$Val"), kReplyMs).bytes), 98765);
  // A variable the device does not have: an access failure, no value.
  EXPECT_FALSE(decodeFloat(link.exchange(readFc1Variable(19, "I09$Nothing$Val"), kReplyMs).bytes).has_value());
}

TEST(MmsSimulator, ContentFile)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("fc1.txt"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# an FC1 with another serial number\nkind = FC1\nserial = 99887766\n"
          "var.FlowConv/I01$DeltaVm$Qm$Val = U:12\n");
  // Closing flushes the buffered text to disk; loadFile() opens the path on its own and could
  // otherwise read an incomplete file.
  f.close();
  sim::MmsSimContent c;
  QString error;
  ASSERT_TRUE(c.loadFile(path, &error)) << error.toStdString();
  EXPECT_TRUE(c.isFc1);
  EXPECT_EQ(c.serialNumber, "99887766");
  // The key is the text after "var.", domain and slash included, and the "U:" before the number is
  // not part of the value.
  EXPECT_EQ(c.variables.value("FlowConv/I01$DeltaVm$Qm$Val").value.toLongLong(), 12);

  const struct {
    const char *text;
    bool ok;
  } cases[] = {{"kind = QSonic\nhourly.count = 3\nhourly.start = 02.01.2025 05:00:00\n", true},
               {"kind = Modbus\n", false},
               {"hourly.count = many\n", false},
               {"var.NoDomain = U:1\n", false},
               {"colour = red\n", false}};
  // Each case is parsed into fresh content, so a setting left by one text cannot decide the result
  // of the next.
  for (const auto &k : cases)
    EXPECT_EQ(sim::MmsSimContent().parse(QString::fromLatin1(k.text), &error), k.ok) << k.text;
  // Drops the FC1 content loaded above before the QSonic text is parsed.
  c = sim::MmsSimContent();
  ASSERT_TRUE(c.parse(QString::fromLatin1(cases[0].text)));
  EXPECT_EQ(c.journalByPrefix("ArchiveFiscal_I01_GR01_")->entries.size(), 3);
  // Parsed over the QSonic content on purpose left in place: the new kind has to bring its own
  // journals, with the counts given here.
  ASSERT_TRUE(c.parse(QStringLiteral("kind = FC1\ninterval.count = 4\nevents.count = 2\n")));
  EXPECT_EQ(c.journalByPrefix("Archive_I01_GR02_")->entries.size(), 4);
  EXPECT_EQ(c.journalByPrefix("LogArchive_I01_GR10_")->entries.size(), 2);
  EXPECT_FALSE(c.parse(QStringLiteral("weekly.count = 2\n")));
}

// The program with the device's forms and faults given as options, read through the transport: log texts
// as bilingual annotations, identifiers ending in 0x21, a late reply first sent with another invoke ID.
TEST(MmsSimulator, TheProgramTakesTheDeviceFormsAndFaultsAsOptions)
{
  // QUORVEL_BIN_DIR has to be defined as a string literal, since it is joined to the program name
  // at compile time.
  const QString program = QStringLiteral(QUORVEL_BIN_DIR "/mmssim");
  QProcess help;
  help.start(program, {QStringLiteral("--help")});
  ASSERT_TRUE(help.waitForFinished(30000));
  EXPECT_EQ(help.exitCode(), 0);
  const QString usage = QString::fromUtf8(help.readAllStandardOutput());
  // Matched word for word with the placeholders, so renaming an option or its argument in the help
  // text means changing this list too.
  for (const char *option : {"--info-report", "--logs-first", "--reply-delay MS", "--trickle BYTES",
                             "--stale-duplicate N", "--wrong-invoke-id N", "--wrong-invoke-id-only",
                             "--oversized-tpkt N", "--entry-length-octet OCTET", "--identifier-last-octet OCTET",
                             "--text-form mms|visible|annotation", "--bilingual-texts", "--names-per-reply N",
                             "--ignore-start", "--ignore-count", "--ignore-continue-after", "--refuse-description PREFIX",
                             "--resend-under-id K", "--report-before N", "--report-lag MS"})
    EXPECT_TRUE(usage.contains(QLatin1String(option))) << option;
  QProcess bad;
  // 300 does not fit in one octet. The program must refuse it with exit code 2 and name both value
  // and option on standard error.
  bad.start(program, {QStringLiteral("--identifier-last-octet"), QStringLiteral("300")});
  ASSERT_TRUE(bad.waitForFinished(30000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_TRUE(bad.readAllStandardError().contains("bad value \"300\" of --identifier-last-octet"));

  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("qsonic.txt"));
  QFile f(config);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("kind = QSonic\nevents.count = 4\n");
  f.close();
  // If an assertion below leaves the test early, the QProcess destructor kills the program, so no
  // simulator stays behind.
  QProcess device;
  device.start(program, {"--config", config, "--text-form", "annotation", "--bilingual-texts",
                         "--identifier-last-octet", "0x21", "--reply-delay", "200", "--wrong-invoke-id", "3"});
  ASSERT_TRUE(device.waitForStarted(30000));
  QByteArray line;
  // Output may arrive in pieces, so it is gathered until a whole line is there; 30 seconds of
  // silence or the end of the program also stops the loop.
  while (!line.contains('\n') && device.waitForReadyRead(30000))
    line += device.readAllStandardOutput();
  ASSERT_TRUE(line.startsWith("TCP 127.0.0.1:")) << line.toStdString();
  const quint16 port = quint16(line.mid(14).trimmed().toUInt());

  MmsTransport link;
  associate(link, port);
  JournalHandles h;
  // Only the events journal is read, so the other handles stay unset.
  h.ArcHandleEvent = "5F607182";
  ReadJournalParams p;
  p.kind = JournalKind::Events;
  const QByteArray reply = link.exchange(readJournalRequest(h, p), kReplyMs).bytes;
  // The identifier of the first entry, ending in the octet asked for. 0x21 is also the mark scan()
  // takes for a time stamp, so walkJournalReply() has to find the four entries by structure.
  EXPECT_TRUE(reply.contains(QByteArray::fromHex("8006000000000021")));
  const JournalReply walked = walkJournalReply(reply, JournalValues::Texts);
  EXPECT_TRUE(walked.broken.isEmpty()) << walked.broken.toStdString();
  ASSERT_EQ(walked.entries.size(), 4);
  for (int i = 0; i < 4; ++i) {
    // Must hold before the text is dereferenced below.
    ASSERT_TRUE(walked.entries[i].text) << i;
    EXPECT_TRUE(walked.entries[i].text->startsWith(QStringLiteral("en Entry %1 running; ru").arg(i)));
    // With false, journalText() picks the Russian half of the annotation. The English half counts
    // from 0 and the Russian from 1, so entry 0 reads "Entry 0" and "Событие 1".
    EXPECT_EQ(journalText(*walked.entries[i].text, false), QStringLiteral("Событие %1: ёмкость, Gas").arg(i + 1));
  }
  link.close();
  device.terminate();
  EXPECT_TRUE(device.waitForFinished(30000));
}

// Calls the device object directly, without port or transport. One object takes all the rounds, so
// whatever state a damaged request leaves behind is carried into the following ones.
TEST(MmsSimulator, HostileRequestsGetNoCrash)
{
  // Real requests with bytes flipped or cut: the device answers something or nothing, never reads past.
  sim::MmsSimDevice device;
  const QList<QByteArray> seeds = {associationRequest(), serialNumberRequest(), readQSonicSerialNumber(),
                                   readJournalRequest(quorvel::testing::qsonicHandles(), ReadJournalParams()),
                                   getNameListJournals(), getNameListJournals("ArchiveFiscal_I01_GR01_0A1B2C3D"),
                                   startJournalInfoRequest(QStringLiteral("Archive_I01_GR"))};
  // Seeded differently on each run, so the damaged requests are not the same from one run to the
  // next.
  auto *rng = QRandomGenerator::global();
  for (int round = 0; round < 3000; ++round) {
    // A copy, so the seeds stay intact. Seven seeds against a cut every third round means that
    // each seed is sent both cut and at full length.
    QByteArray r = seeds[round % seeds.size()];
    for (int k = 0; k < 3; ++k)
      r[int(rng->bounded(int(r.size())))] = char(rng->bounded(256));
    // The new length runs from 0 to one less than the old, so a cut removes at least one octet and
    // can leave an empty request.
    if (round % 3 == 0)
      r.truncate(int(rng->bounded(int(r.size()))));
    device.answer(r);
  }
  // The answers are not inspected; getting here without a crash or an exception is the result.
  SUCCEED();
}
