// The walk over journal replies as the automatic reader's between-dates reads meet it: an FC1 entry the
// device sends twice, and the start of a reply that never holds an entry.

#include "MmsJournalTestPage.h"

#include "reader/mms/JournalScan.h"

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

