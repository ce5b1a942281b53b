// The MMS link against the device simulator and a raw loopback peer: whole replies, faults reported.

#include "MmsTestSupport.h"

#include "reader/mms/JournalRequests.h"
#include "reader/mms/MmsDecode.h"
#include "tcppeer/TcpPeer.h"
#include "support/ProcessMemory.h"

#include <QElapsedTimer>

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::hex;
using quorvel::testing::qsonicHandles;
using quorvel::testing::associate;
using quorvel::testing::kReplyMs;

namespace {

QByteArray hourlyRead(qint32 start, qint64 count = 6)
{
  ReadJournalParams p;
  p.startEntry = start;
  p.count = count;
  return readJournalRequest(qsonicHandles(), p);
}

MmsFailure failureOf(const std::function<void()> &f)
{
  try {
    f();
  } catch (const MmsTransportError &e) {
    return e.failure();
  }
  ADD_FAILURE() << "no MMS failure raised";
  return MmsFailure::Framing;
}

}  // namespace

TEST(MmsTransport, AssociationAndSessionAgainstTheSimulator)
{
  sim::MmsSimulator device;
  const quint16 port = device.start();
  ASSERT_NE(port, 0);
  MmsTransport link;
  associate(link, port);
  EXPECT_EQ(link.exchange(getNameListProgramInvocations(), kReplyMs).kind, MmsReplyKind::Response);
  const MmsReply identify = link.exchange(identifyRequest(3), kReplyMs);
  EXPECT_EQ(identify.invokeId, 3u);
  link.exchange(serialNumberRequest(), kReplyMs);
  const MmsReply journals = link.exchange(getNameListJournals(), kReplyMs);
  const QString text = replyText(journals.bytes, 3001);
  EXPECT_TRUE(text.contains(QStringLiteral("ArchiveFiscal_I01_QR01_0A1B2C3D"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("LogArchive_I01_QR10_5F607182")));
  const MmsReply serial = link.exchange(readQSonicSerialNumber(), kReplyMs);
  EXPECT_EQ(decodeString(serial.bytes), QStringLiteral("12345678"));
  EXPECT_EQ(link.exchange(concludeRequest(), kReplyMs).kind, MmsReplyKind::ConcludeResponse);
  EXPECT_EQ(link.exchange(releaseRequest(), kReplyMs).kind, MmsReplyKind::Released);

  // The device saw every request whole and in order.
  const QList<sim::MmsSimRequest> seen = device.requests();
  QList<QByteArray> services;
  for (const auto &r : seen)
    services << r.service;
  EXPECT_EQ(services, (QList<QByteArray>{"CR", "associate", "GetNameList", "Identify", "Read", "GetNameList",
                                         "Read", "Conclude", "Release"}));
  EXPECT_EQ(seen[1].bytes, associationRequest());
  EXPECT_EQ(seen[5].detail, "8");
}

TEST(MmsTransport, SplitAndMultiUnitRepliesAreReadWhole)
{
  sim::MmsSimulator device(sim::MmsSimContent::qsonic(40));
  device.withDevice([](sim::MmsSimDevice &d) {
    d.content().entriesPerReply = 10;
    d.tpduSize = 256;  // long answers go in several data units
  });
  sim::MmsSimFaults faults;
  faults.splitReplies = true;  // every answer in two writes, 300 ms apart
  device.setFaults(faults);
  const quint16 port = device.start();
  comm::ScaledClock fast(50);  // 5000 clock ms is 100 ms real: the real floor still waits for the 300 ms
  MmsTransport link(fast);
  associate(link, port);

  for (qint32 start : {0, 10, 20}) {
    const MmsReply r = link.exchange(hourlyRead(start, 10), kReplyMs);
    ASSERT_EQ(r.kind, MmsReplyKind::Response);
    // The template's invoke ID first, then one of its own for each request sent again.
    EXPECT_EQ(r.invokeId, start == 0 ? std::optional<quint32>(57) : link.lastInvokeId());
    EXPECT_NE(r.invokeId, start == 0 ? std::nullopt : std::optional<quint32>(57));
    EXPECT_GT(r.bytes.size(), 1000);
    EXPECT_EQ((quint8(r.bytes[2]) << 8) | quint8(r.bytes[3]), r.bytes.size());
    // Ten entries, the first one the start entry: nothing of a reply runs into the next one.
    int entries = 0;
    for (int j = 4; j + 6 < r.bytes.size(); ++j)
      if (quint8(r.bytes[j]) == 0x80 && r.bytes[j + 1] == 0x06 && quint8(r.bytes[j - 3]) == 0x30) {
        if (entries++ == 0) {
          EXPECT_EQ(entryNumber(r.bytes.mid(j + 2, 4)), start);
        }
      }
    EXPECT_EQ(entries, 10);
  }
}

TEST(MmsTransport, LateAndCutRepliesNeverMixWithTheNextOne)
{
  sim::MmsSimulator device;
  const quint16 port = device.start();
  MmsTransport link;
  associate(link, port);

  // A reply cut in two with 1.5 s between the halves: the time-out ends the exchange, the rest that comes
  // later is dropped, and the next exchange (with the same invoke ID) gets its own whole reply.
  sim::MmsSimFaults faults;
  faults.splitReplies = true;
  faults.splitDelayMs = 1500;
  device.setFaults(faults);
  EXPECT_EQ(failureOf([&] { link.exchange(hourlyRead(0), 600); }), MmsFailure::Timeout);
  device.setFaults({});
  MmsReply r = link.exchange(hourlyRead(6), kReplyMs);
  EXPECT_EQ(r.kind, MmsReplyKind::Response);
  EXPECT_EQ(entryNumber(r.bytes.mid(r.bytes.indexOf(hex("80 06")) + 2, 4)), 6);

  // A late reply to an earlier request that lands after the next request went out is told apart by its
  // invoke ID.
  faults = {};
  faults.replyDelayMs = 900;
  device.setFaults(faults);
  EXPECT_EQ(failureOf([&] { link.exchange(hourlyRead(12), 300); }), MmsFailure::Timeout);
  r = link.exchange(identifyRequest(98), kReplyMs);
  EXPECT_EQ(r.invokeId, 98u);
}

TEST(MmsTransport, DeviceFaultsAreReported)
{
  sim::MmsSimulator device;
  const quint16 port = device.start();

  // Silence: the time-out is driven by the test's clock; the device still had its real time.
  {
    sim::MmsSimFaults f;
    f.silentFrom = 3;
    device.setFaults(f);
    quorvel::testing::SteppedClock clock;
    MmsTransport link(clock);
    associate(link, port);
    QElapsedTimer real;
    real.start();
    EXPECT_EQ(failureOf([&] { link.exchange(identifyRequest(3), 60000); }), MmsFailure::Timeout);
    EXPECT_GE(clock.nowMs(), 60000);
    EXPECT_GE(real.elapsed(), MmsTransport::kMinRealWaitMs - 50);
  }
  // An error PDU, a connection closed at the n-th request, a reject of a negative invoke ID.
  const struct {
    sim::MmsSimFaults faults;
    QByteArray request;
    MmsFailure failure;
  } cases[] = {
      {{.errorPduAtRequest = 3}, hourlyRead(0), MmsFailure::ErrorPdu},
      {{.closeAtRequest = 3}, hourlyRead(0), MmsFailure::Closed},
      {{}, identifyRequest(3).replace(24, 1, "\x80"), MmsFailure::Reject},
  };
  for (const auto &c : cases) {
    device.setFaults(c.faults);
    MmsTransport link;
    associate(link, port);
    EXPECT_EQ(failureOf([&] { link.exchange(c.request, kReplyMs); }), c.failure) << int(c.failure);
  }
  // A request to a closed link, and no device at all.
  MmsTransport link;
  EXPECT_EQ(failureOf([&] { link.send(identifyRequest(3)); }), MmsFailure::Closed);
  EXPECT_EQ(failureOf([&] { link.open(QStringLiteral("127.0.0.1"), quint16(tools::refusedLoopbackPort()), 3000); }),
            MmsFailure::Refused);
}

TEST(MmsTransport, DisconnectAbortAndBadFramingFromARawPeer)
{
  const struct {
    const char *answer;
    MmsFailure failure;
  } cases[] = {
      {"03 00 00 0B 06 80 00 10 00 01 00", MmsFailure::Disconnect},
      {"03 00 00 0A 02 F0 80 19 01 00", MmsFailure::Abort},
      {"03 00 00 19 02 F0 80 01 00 01 00 61 0C 30 0A 02 01 01 A0 05 64 03 80 01 01", MmsFailure::Abort},
      {"03 00 00 0A 02 F0 80 0C 01 00", MmsFailure::Refused},
      {"48 54 54 50 2F 31 2E 31", MmsFailure::Framing},
  };
  for (const auto &c : cases) {
    tools::TcpPeer peer;
    const QByteArray answer = hex(c.answer);
    const int port = peer.start([&](const QByteArray &) { return answer; });
    MmsTransport link;
    link.open(QStringLiteral("127.0.0.1"), quint16(port), kReplyMs);
    EXPECT_EQ(failureOf([&] { link.exchange(identifyRequest(3), kReplyMs); }), c.failure) << c.answer;
  }
}


// A device that floods the link with 300 MB of replies to other invoke IDs and information reports before its
// answer: the wait takes in a bounded amount and fails as a flood, memory stays within a fixed bound.
TEST(MmsTransport, AFloodOfForeignRepliesAndReportsFailsTheWaitInBoundedMemory)
{
  sim::MmsSimulator device(sim::MmsSimContent::qsonic(40));
  device.setFaults({.floodAtRequest = 3, .floodBytes = 300LL * 1024 * 1024});
  const quint16 port = device.start();
  MmsTransport link;
  associate(link, port);
  testsupport::resetPeakMemory();
  const qint64 before = testsupport::peakKb();
  try {
    link.exchange(hourlyRead(0), kReplyMs);
    ADD_FAILURE() << "the flood was taken for a reply";
  } catch (const MmsTransportError &e) {
    EXPECT_EQ(e.failure(), MmsFailure::Flood) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(QStringLiteral("не отвечающих на запрос"))) << e.message().toStdString();
  }
  const qint64 peak = testsupport::peakKb();
  std::printf("flood of 300 MB: resident memory %lld KiB before, peak %lld KiB\n", before, peak);
  // What one wait takes in (8 MiB) and, in the sanitized build, the freed blocks its quarantine holds.
  EXPECT_LT(peak - before, 96 * 1024);
  EXPECT_FALSE(link.isOpen());
}
