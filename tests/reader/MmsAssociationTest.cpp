// The association and the journal handle discovery against the device simulator over loopback TCP.

#include "MmsTestSupport.h"

#include "reader/mms/MmsAssociation.h"

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::SteppedClock;

namespace {

// Starts the simulator on its own port, opens the link to it over loopback and returns what the
// association found. The caller owns both ends, so it can still read device.requests() afterwards,
// and an MmsTransportError passes straight through to it.
MmsAssociationResult associateWith(sim::MmsSimulator &device, MmsTransport &link)
{
  const quint16 port = device.start();
  // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_NE(port, 0);
  link.open(QStringLiteral("127.0.0.1"), port, quorvel::testing::kReplyMs);
  return associateMmsDevice(link, {quorvel::testing::kReplyMs, 100, 1000});
}

}  // namespace

TEST(MmsAssociation, QSonicHandlesFromTheNameList)
{
  sim::MmsSimulator device(sim::MmsSimContent::qsonic());
  SteppedClock clock;
  MmsTransport link(clock);
  const MmsAssociationResult r = associateWith(device, link);
  EXPECT_FALSE(r.serial.fc1);
  EXPECT_TRUE(r.fc1Journals.isEmpty());
  EXPECT_EQ(r.handles.journalName(JournalKind::QSonicHourly), "ArchiveFiscal_I01_GR01_0A1B2C3D");
  EXPECT_EQ(r.handles.journalName(JournalKind::QSonicErrors), "ArchiveFiscal_I01_GR13_2C3D4E5F");
  EXPECT_EQ(r.handles.journalName(JournalKind::SysParamChanges), "LogArchive_I01_GR01_3D4E5F60");
  EXPECT_EQ(r.handles.journalName(JournalKind::Events), "LogArchive_I01_GR10_5F607182");
  // A QSonic has no FC1 monthly journal, and the handle of a journal that was not found stays
  // eleven zero bytes rather than empty.
  EXPECT_EQ(r.handles.ArcHandleMonthlyArcFCS1, QByteArray(11, '\0'));
}

TEST(MmsAssociation, Fc1SerialAndHandlesFromTheJournalDescriptions)
{
  sim::MmsSimulator device(sim::MmsSimContent::fc1("12345"));
  SteppedClock clock;
  MmsTransport link(clock);
  const MmsAssociationResult r = associateWith(device, link);
  EXPECT_TRUE(r.serial.fc1);
  EXPECT_EQ(r.serial.number, "12345");
  // Log journals are not asked for a description.
  EXPECT_EQ(r.fc1Journals.size(), 7);
  EXPECT_EQ(r.handles.journalName(JournalKind::Fc1IntervalStream1), "Archive_I01_GR01_A0B1C2D3");
  EXPECT_EQ(r.handles.journalName(JournalKind::Fc1DailyStream2), "Archive_I01_GR04_D3E4F506");
  EXPECT_EQ(r.handles.journalName(JournalKind::Fc1MonthlyStream1), "Archive_I01_GR05_E4F50617");
  EXPECT_EQ(r.handles.journalName(JournalKind::Fc1GasQuality), "Archive_I01_GR07_06172839");
  EXPECT_EQ(r.handles.journalName(JournalKind::Events), "LogArchive_I01_GR10_394A5B6C");
  int infos = 0;
  // The bracket in the prefix matters: range requests are recorded as "ArchRange(:" and must not
  // be counted as descriptions.
  for (const sim::MmsSimRequest &q : device.requests())
    infos += q.detail.startsWith("Arch(:") ? 1 : 0;
  EXPECT_EQ(infos, 7);
}

TEST(MmsAssociation, ARefusedAssociationRaises)
{
  sim::MmsSimulator device(sim::MmsSimContent::qsonic());
  sim::MmsSimFaults faults;
  // Requests count from 1 and the connection request is the first, so the link drops on the
  // associate request, after the transport connection was accepted.
  faults.closeAtRequest = 2;
  device.setFaults(faults);
  SteppedClock clock;
  MmsTransport link(clock);
  EXPECT_THROW(associateWith(device, link), MmsTransportError);
}

TEST(MmsAssociation, DeviceNumbersCompareAsNumbers)
{
  // Leading zeros and surrounding spaces do not matter, but an empty number is not zero, and "12a"
  // is not cut down to 12.
  const struct {
    const char *read, *topology;
    bool same;
  } cases[] = {{"12345", "0012345", true}, {"12345", "123456", false}, {"", "0", false},
               {" 77 ", "77", true},       {"12a", "12", false}};
  for (const auto &c : cases)
    EXPECT_EQ(sameDeviceNumber(c.read, c.topology), c.same) << c.read << " " << c.topology;
}

TEST(MmsAssociation, Fc1HandlesWhateverTheNameOrderAndTheFormOfTheDescriptions)
{
  // All four combinations of the two flags. Only the first element spells out std::pair; the
  // braced ones take their type from it.
  for (const auto &[logsFirst, report] : {std::pair{false, false}, {true, true}, {true, false}, {false, true}}) {
    SCOPED_TRACE(QStringLiteral("logs first %1, report %2").arg(logsFirst).arg(report).toStdString());
    sim::MmsSimulator device(sim::MmsSimContent::fc1("12345"));
    // The flags are set before associateWith starts the device, so they hold from the first
    // request. The init captures copy the structured bindings, which a lambda could not capture
    // before C++20.
    device.withDevice([&, logsFirst = logsFirst, report = report](sim::MmsSimDevice &d) {
      d.logJournalsFirst = logsFirst;
      d.infoAsReport = report;
      return 0;
    });
    SteppedClock clock;
    MmsTransport link(clock);
    const MmsAssociationResult r = associateWith(device, link);
    EXPECT_EQ(r.fc1Journals.size(), 7);
    EXPECT_EQ(r.handles.journalName(JournalKind::Fc1IntervalStream1), "Archive_I01_GR01_A0B1C2D3");
    EXPECT_EQ(r.handles.journalName(JournalKind::Fc1MonthlyStream2), "Archive_I01_GR06_F5061728");
    EXPECT_EQ(r.handles.journalName(JournalKind::Fc1GasQuality), "Archive_I01_GR07_06172839");
    EXPECT_EQ(r.handles.journalName(JournalKind::MetParamChanges), "LogArchive_I01_GR02_28394A5B");
  }
}

TEST(MmsAssociation, ASilentDeviceFailsInOneWaitARefusedOneIsAskedNoJournal)
{
  sim::MmsSimulator device(sim::MmsSimContent::fc1("12345"));
  // Requests 1 and 2, the connection and the associate, are answered; the third, the name list, is
  // recorded but gets no reply.
  device.setFaults({.silentFrom = 3});
  // Started here and not through associateWith, because the second half connects again to the same
  // running device and port.
  const quint16 port = device.start();
  SteppedClock clock;
  MmsTransport link(clock);
  // A try block instead of EXPECT_THROW, since the kind of failure has to be checked too;
  // ADD_FAILURE covers the path where nothing is thrown.
  try {
    link.open(QStringLiteral("127.0.0.1"), port, quorvel::testing::kReplyMs);
    associateMmsDevice(link, {quorvel::testing::kReplyMs, 100, 1000});
    ADD_FAILURE() << "no failure";
  } catch (const MmsTransportError &e) {
    EXPECT_EQ(e.failure(), MmsFailure::Timeout);
  }
  EXPECT_EQ(device.requests().size(), 3);  // one wait, no further request

  // The check refuses the device after its serial number: no name list, no journal description.
  device.setFaults({});
  // Drops the three requests of the silent attempt, so that the list compared at the end begins
  // with the new connection.
  device.clearRequests();
  link.close();
  link.open(QStringLiteral("127.0.0.1"), port, quorvel::testing::kReplyMs);
  std::optional<SerialReply> seen;
  // A check that returns false ends the association with a normal result marked refused, not with
  // an exception.
  const MmsAssociationResult r = associateMmsDevice(link, {quorvel::testing::kReplyMs, 100, 1000},
                                                    [&](const SerialReply &serial) {
                                                      seen = serial;
                                                      return false;
                                                    });
  EXPECT_TRUE(r.refused);
  // Fatal, because the next line dereferences seen, which stays empty if the check was never
  // called.
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->number, "12345");
  QList<QByteArray> services;
  for (const sim::MmsSimRequest &q : device.requests())
    services.append(q.service);
  // The one GetNameList stands ahead of Identify and Read, so it goes out before the check can
  // refuse; nothing follows the Read. The parentheses keep the commas of the list from splitting
  // the macro's arguments.
  EXPECT_EQ(services, (QList<QByteArray>{"CR", "associate", "GetNameList", "Identify", "Read"}));
}
