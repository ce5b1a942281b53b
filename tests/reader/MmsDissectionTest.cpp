// Every frame of a simulated QSonic and FC1 session (our reader's requests, the simulator's replies)
// dissected by a standard protocol analyser: nothing malformed, no expert finding above a note.

#include "MmsJournalTestPage.h"

#include "mmssim/MmsSimCapture.h"
#include "reader/mms/MmsAssociation.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::JournalTestPage;
constexpr auto dt = quorvel::testing::utcTime;

namespace {

sim::MmsSimContent filled(sim::MmsSimContent content)
{
  for (const char *kind : {"daily", "errors", "interval", "monthly", "gq", "events", "sysparam", "metrology"})
    content.fillJournal(QString::fromLatin1(kind), 8, dt("01.06.2026 00:00:00"));
  content.setHourly(8, 0, dt("01.06.2026 00:00:00"));
  content.fillJournal(QStringLiteral("errors"), 150, dt("01.06.2026 00:00:00"));
  content.fillJournal(QStringLiteral("interval"), 150, dt("01.06.2026 00:00:00"));
  content.entriesPerReply = 100;
  return content;
}

// The association as the readers run it, every journal of the device read in each mode, the keep-alive
// and the release.
void session(JournalTestPage &page, const QList<JournalKind> &kinds)
{
  page.link.close();
  page.link.open(QStringLiteral("127.0.0.1"), page.port, quorvel::testing::kReplyMs);
  page.handles = associateMmsDevice(page.link, {quorvel::testing::kReplyMs, 100, 1000}).handles;
  page.options.edtKolvoZap = QStringLiteral("5");
  for (JournalKind kind : kinds)
    for (JournalReadMode mode : {JournalReadMode::Whole, JournalReadMode::LastRecords, JournalReadMode::BetweenDates})
      MmsJournalReaders(page).read(kind, mode);
  tryExchange(page.link, identifyRequest(98), quorvel::testing::kReplyMs);
  page.link.send(concludeRequest());
  page.link.receive(quorvel::testing::kReplyMs);
  page.link.send(releaseRequest());
  page.link.receive(quorvel::testing::kReplyMs);
}

// Frames with a finding above a note, or malformed, as "frame: message" lines; the count of MMS frames.
QString findings(const QString &tshark, const QString &capture, quint16 port, int &mmsFrames)
{
  auto run = [&](const QString &filter, const QStringList &fields) {
    QStringList args = {QStringLiteral("-r"), capture, QStringLiteral("-2"), QStringLiteral("-d"),
                        QStringLiteral("tcp.port==%1,tpkt").arg(port), QStringLiteral("-Y"), filter,
                        QStringLiteral("-T"), QStringLiteral("fields")};
    for (const QString &f : fields)
      args << QStringLiteral("-e") << f;
    QProcess p;
    p.start(tshark, args);
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
  };
  mmsFrames = int(run(QStringLiteral("mms"), {QStringLiteral("frame.number")}).split(u'\n', Qt::SkipEmptyParts).size());
  return run(QStringLiteral("_ws.malformed || _ws.expert.severity >= 0x00600000"),
             {QStringLiteral("frame.number"), QStringLiteral("_ws.expert.message"), QStringLiteral("_ws.col.info")});
}

// The analyser's expert summary of the capture: its findings of error and warning severity and its
// malformed frames, as "severity (count)" headings with their rows; empty when there are none. A frame the
// display filter cannot reach (a reassembly cut short by a BER error) still counts here.
QString expertFindings(const QString &tshark, const QString &capture, quint16 port)
{
  QProcess p;
  p.start(tshark, {QStringLiteral("-r"), capture, QStringLiteral("-2"), QStringLiteral("-d"),
                   QStringLiteral("tcp.port==%1,tpkt").arg(port), QStringLiteral("-q"), QStringLiteral("-z"),
                   QStringLiteral("expert")});
  EXPECT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QString summary = QString::fromUtf8(p.readAllStandardOutput());
  QString found;
  bool inBad = false;
  int headings = 0;  // the TCP handshake alone gives chats: a summary without headings was not read
  for (const QString &line : summary.split(u'\n')) {
    static const QRegularExpression heading(QStringLiteral("^(Errors|Warns|Notes|Chats|Comments) \\((\\d+)\\)"));
    if (const auto m = heading.match(line); m.hasMatch()) {
      ++headings;
      inBad = (m.captured(1) == u"Errors" || m.captured(1) == u"Warns") && m.captured(2).toInt() > 0;
    }
    if (inBad || line.contains(QLatin1String("Malformed"), Qt::CaseInsensitive))
      found += line + u'\n';
  }
  EXPECT_GT(headings, 0) << summary.toStdString();
  return found;
}

}  // namespace

TEST(MmsDissection, EveryFrameOfAQSonicAndAnFc1SessionIsStandard)
{
  const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
  if (tshark.isEmpty())
    GTEST_SKIP() << "tshark (Debian package tshark) is not installed: the sessions are not dissected";

  using Form = sim::MmsSimDevice::TextForm;
  const struct {
    sim::MmsSimContent content;
    bool infoAsReport;
    Form textForm;
    QList<JournalKind> kinds;
  } devices[] = {
      {filled(sim::MmsSimContent::qsonic()), false, Form::VisibleString,
       {JournalKind::QSonicHourly, JournalKind::QSonicDaily, JournalKind::QSonicErrors, JournalKind::Events,
        JournalKind::SysParamChanges, JournalKind::MetParamChanges}},
      {filled(sim::MmsSimContent::fc1()), true, Form::Annotation,
       {JournalKind::Fc1IntervalStream1, JournalKind::Fc1DailyStream2, JournalKind::Fc1MonthlyStream1,
        JournalKind::Fc1GasQuality, JournalKind::Events, JournalKind::SysParamChanges}},
  };
  for (const auto &d : devices) {
    SCOPED_TRACE(d.content.model.toStdString());
    JournalTestPage page(d.content);
    if (d.content.isFc1)
      page.typeDevice = QStringLiteral("FC1");
    page.device.withDevice([&](sim::MmsSimDevice &device) {
      device.infoAsReport = d.infoAsReport;  // and the device forms that trip a byte-pattern search
      device.identifierLastOctet = d.infoAsReport ? -1 : 0x21;
      device.entryLengthLowOctet = d.infoAsReport ? 0x90 : -1;
      device.logJournalsFirst = d.infoAsReport;
      device.textForm = d.textForm;
      return device.bilingualTexts = true;
    });
    session(page, d.kinds);
    page.device.stop();

    const QString capture = page.dir.filePath(QStringLiteral("session.pcap"));
    ASSERT_TRUE(sim::writeCapture(capture, page.device.wire(), page.port));
    int mmsFrames = 0;
    const QString bad = findings(tshark, capture, page.port, mmsFrames);
    EXPECT_TRUE(bad.isEmpty()) << bad.toStdString();
    const QString expert = expertFindings(tshark, capture, page.port);
    EXPECT_TRUE(expert.isEmpty()) << expert.toStdString();
    // Every request and reply of the session was dissected as MMS (some frames carry more than one PDU).
    EXPECT_GT(mmsFrames, 2 * page.device.requests().size() - 20) << mmsFrames;
  }
}
