// The walk over journal replies by their structure through the real transport: an FC1 entry the device
// sends twice, entries whose neighbours' bytes look like identifiers, time stamps or values, an entry with
// an impossible time, log texts in every standard form and entries without what their journal keeps.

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

// Log texts as a device written from the standard may send them: an MMS string, a visible-string or the
// entry's annotation, with the Russian text alone or after an English one; the text after the first "ru"
// mark is stored.
TEST(MmsJournalWalk, LogTextsOfEveryStandardFormAreStoredAfterTheirLanguageMark)
{
  using Form = sim::MmsSimDevice::TextForm;
  const QStringList texts = {QStringLiteral("Включение питания"), QStringLiteral("Ошибка датчика P"),
                             QStringLiteral("Поток 2: ёмкость")};
  const struct {
    Form form;
    bool bilingual;
    bool fc1;
  } cases[] = {{Form::MmsString, true, false},     {Form::VisibleString, false, false},
               {Form::Annotation, true, false},    {Form::Annotation, false, true},
               {Form::VisibleString, true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(QStringLiteral("form %1, bilingual %2, FC1 %3").arg(int(c.form)).arg(c.bilingual).arg(c.fc1)
                     .toStdString());
    sim::MmsSimContent content = c.fc1 ? sim::MmsSimContent::fc1() : sim::MmsSimContent::qsonic(0);
    content.setEntries("LogArchive_I01_GR10_",
                       sim::MmsSimContent::textEntries(texts, 7, dt("05.05.2025 10:00:00"), c.fc1));
    JournalTestPage page(content);
    if (c.fc1)
      page.useFc1();
    else
      page.useQSonicLogs();
    page.device.withDevice([&](sim::MmsSimDevice &d) {
      d.textForm = c.form;
      return d.bilingualTexts = c.bilingual;
    });
    EXPECT_EQ(MmsJournalReaders(page).read(JournalKind::Events, JournalReadMode::Whole), JournalReadResult::Complete);
    QMap<int, QString> stored;
    QSqlQuery q(page.db.sqlDatabase());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT NUMBERRECORD, DATARECORD FROM %1 WHERE DEVNUM = 4711")
                           .arg(c.fc1 ? QStringLiteral("MMS_FC1_EVENT_ARC") : QStringLiteral("MMS_Q_EVENT_ARC"))));
    while (q.next())
      stored.insert(q.value(0).toInt(), q.value(1).toString().trimmed());
    EXPECT_EQ(stored, (QMap<int, QString>{{7, texts[0]}, {8, texts[1]}, {9, texts[2]}}));
    EXPECT_TRUE(page.log.isEmpty()) << page.log.join(u'\n').toStdString();
  }
}

// An entry that holds nothing its journal keeps (a log entry without a text, an error entry without floats,
// an FC1 entry with the filler alone) is logged with its number; its neighbours are stored.
TEST(MmsJournalWalk, AnEntryWithoutWhatItsJournalKeepsIsLoggedWithItsNumber)
{
  const QDateTime start = dt("01.02.2026 00:00:00");
  const struct {
    bool fc1;
    JournalKind kind;
    const char *prefix;
    QList<sim::MmsSimEntry> entries;
    QList<QPair<QByteArray, sim::MmsSimVariable>> middle;  // the values of the second entry
    const char *table;
    int rows;
    const char *line;
  } cases[] = {
      {false, JournalKind::Events, "LogArchive_I01_GR10_",
       sim::MmsSimContent::textEntries({QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три")}, 0,
                                       start, false),
       {{"Code", sim::MmsSimVariable{'U', 5}}}, "MMS_Q_EVENT_ARC", 2,
       "Архив LogArchive_I01_GR10_5F607182: запись 1 не прочитана: в ней нет текста."},
      {false, JournalKind::QSonicErrors, "ArchiveFiscal_I01_GR13_", sim::MmsSimContent::errorEntries(3, 0, start),
       {}, "MMS_Q_ERROR_ARC", 2 * 6,
       "Архив ArchiveFiscal_I01_GR13_2C3D4E5F: запись 1 не прочитана: в ней нет значений."},
      {true, JournalKind::Fc1MonthlyStream1, "Archive_I01_GR05_",
       sim::MmsSimContent::fc1Entries("FFUUFUFUUFUFUUFUFUUFUFF", 3, 0, start, 86400 * 31, 1),
       {{"S1CHCHA", sim::MmsSimVariable{'U', 1024}}}, "MMS_FC1_MONTHLY_FR_ARC", 2,
       "Архив Archive_I01_GR05_E4F50617: запись 1 не прочитана: в ней нет значений."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table);
    QList<sim::MmsSimEntry> entries = c.entries;
    entries[1].values = c.middle;
    sim::MmsSimContent content = c.fc1 ? sim::MmsSimContent::fc1() : sim::MmsSimContent::qsonic(0);
    content.setEntries(c.prefix, entries);
    JournalTestPage page(content);
    if (c.fc1)
      page.useFc1();
    else
      page.useQSonicLogs();
    EXPECT_EQ(MmsJournalReaders(page).read(c.kind, JournalReadMode::Whole), JournalReadResult::Complete);
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE NUMBERRECORD = 1").arg(QLatin1String(c.table))),
              0);
    EXPECT_EQ(page.count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(c.table))), c.rows);
    EXPECT_EQ(page.log, QStringList{QStringLiteral("M\t") + QString::fromUtf8(c.line)});
  }
}
