// The walk over journal replies by their structure through the real transport: an FC1 entry the device
// sends twice, entries whose neighbours' bytes look like identifiers, time stamps or values, and an entry
// with an impossible time.

#include "MmsJournalTestPage.h"

#include "reader/mms/JournalScan.h"

#include <QSqlQuery>

#include <tuple>

using namespace quorvel;
using namespace quorvel::reader;
using quorvel::testing::JournalTestPage;
constexpr auto dt = quorvel::testing::utcTime;

TEST(MmsJournalWalk, AnFc1EntrySentTwiceIsStoredOnce)
{
  sim::MmsSimContent content = sim::MmsSimContent::fc1();
  QList<sim::MmsSimEntry> monthly =
      sim::MmsSimContent::fc1Entries("FFUUFUFUUFUFUUFUFUUFUFF", 4, 40, dt("01.01.2026 00:00:00"), 86400 * 31, 1);
  monthly.insert(2, monthly[1]);  // entry 41 again, in the same reply
  monthly.append(monthly.last()); // entry 43 again, at the end of the journal
  content.setEntries("Archive_I01_GR05_", monthly);
  JournalTestPage page(content);
  page.useFc1();
  page.options.rgArchivaMMS = JournalReadMode::BetweenDates;
  MmsJournalReaders readers(page);
  EXPECT_EQ(readers.read(JournalKind::Fc1MonthlyStream1, JournalReadMode::BetweenDates), JournalReadResult::Complete);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM MMS_FC1_MONTHLY_FR_ARC")), 4);
  EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(DISTINCT NUMBERRECORD) FROM MMS_FC1_MONTHLY_FR_ARC")), 4);
}


namespace {

// Entry number -> time of the rows of a table for device 4711.
QMap<int, QDateTime> storedTimes(JournalTestPage &page, const QString &table)
{
  QMap<int, QDateTime> out;
  QSqlQuery q(page.db.sqlDatabase());
  EXPECT_TRUE(q.exec(QStringLiteral("SELECT NUMBERRECORD, TIMERECORD FROM %1 WHERE DEVNUM = 4711").arg(table)));
  while (q.next())
    out.insert(q.value(0).toInt(), QDateTime(q.value(1).toDateTime().date(), q.value(1).toDateTime().time(), Qt::UTC));
  return out;
}

QMap<int, QDateTime> contentTimes(const QList<sim::MmsSimEntry> &entries)
{
  QMap<int, QDateTime> out;
  for (const sim::MmsSimEntry &e : entries)
    out.insert(e.number, e.time);
  return out;
}

}  // namespace

TEST(MmsJournalWalk, NoEntryIsReadWithTheBytesOfAnother)
{
  const QDateTime start = dt("08.12.2026 02:00:00");
  // Identifiers ending in 0x21 and entries whose last octet is 0x21.
  QList<sim::MmsSimEntry> hourly = sim::MmsSimContent::counterEntries(40, 1, start, 3600, 1250000000LL);
  for (sim::MmsSimEntry &e : hourly)
    e.values.last().second.value = 0x121;
  QStringList texts;
  for (int i = 0; i < 30; ++i)
    texts.append(QStringLiteral("Событие %1").arg(i));
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(0);
  content.setEntries("ArchiveFiscal_I01_GR01_", hourly);
  content.setEntries("LogArchive_I01_GR10_", sim::MmsSimContent::textEntries(texts, 320, start, false));
  content.setEntries("LogArchive_I01_GR01_", sim::MmsSimContent::textEntries(texts, 320, start, false));
  content.setEntries("ArchiveFiscal_I01_GR13_", sim::MmsSimContent::errorEntries(10, 5, start));
  JournalTestPage page(content);
  page.useQSonicLogs();
  page.options.dtpBeginDate = start.addDays(-1);
  page.device.withDevice([](sim::MmsSimDevice &d) { return d.identifierLastOctet = 0x21; });
  EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, JournalReadMode::BetweenDates),
            JournalReadResult::Complete);
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC")), contentTimes(hourly));

  // Length octets 0x90 and 0x87 right before the entries' identifiers.
  for (const auto &[octet, kind, table, entries] :
       {std::tuple{0x90, JournalKind::Events, "MMS_Q_EVENT_ARC", 30},
        std::tuple{0x90, JournalKind::SysParamChanges, "MMS_Q_SYSPARAM_ARC", 30},
        std::tuple{0x87, JournalKind::QSonicErrors, "MMS_Q_ERROR_ARC", 10}}) {
    SCOPED_TRACE(table);
    page.device.withDevice([octet = octet](sim::MmsSimDevice &d) { return d.entryLengthLowOctet = octet; });
    EXPECT_EQ(MmsJournalReaders(page).read(kind, JournalReadMode::Whole), JournalReadResult::Complete);
    EXPECT_EQ(storedTimes(page, QString::fromLatin1(table)).size(), entries);
  }
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_EVENT_ARC")),
            contentTimes(sim::MmsSimContent::textEntries(texts, 320, start, false)));
  EXPECT_TRUE(page.log.isEmpty()) << page.log.join(u'\n').toStdString();
}

TEST(MmsJournalWalk, AnEntryWithAnImpossibleTimeIsLoggedAndNotStored)
{
  QList<sim::MmsSimEntry> hourly = sim::MmsSimContent::counterEntries(8, 0, dt("01.12.2024 00:00:00"), 3600);
  hourly[3].timeOfDayMs = 25 * 3600000;
  sim::MmsSimContent content = sim::MmsSimContent::qsonic(0);
  content.setEntries("ArchiveFiscal_I01_GR01_", hourly);
  JournalTestPage page(content);
  EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::QSonicHourly, JournalReadMode::Whole),
            JournalReadResult::Complete);
  hourly.removeAt(3);
  EXPECT_EQ(storedTimes(page, QStringLiteral("MMS_Q_HOURS_ARC")), contentTimes(hourly));
  ASSERT_EQ(page.log.size(), 1);
  EXPECT_EQ(page.log[0], QStringLiteral("M\tАрхив ArchiveFiscal_I01_GR01_0A1B2C3D: запись 3 не прочитана: неверное "
                                        "время записи (90000000 мс от начала суток)."));
}
