// The block callback of the archive read: line split, one conversion per record, intermediate saves,
// the multi-block mode's records; and the byte mapping of archive titles.
#include "readout/ArchiveBlock.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReadoutContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::readout;

namespace {

// The number stands twice, then a time on 1 January whose hour is n % 24, then 1000 + n. Record 25
// reads (25)(25)(2024-01-01,01:00:00)(1025)(0x8104), so from 24 on the hours repeat and the
// number, not the time, tells records apart.
QString record(int n)
{
  return QStringLiteral("(%1)(%1)(2024-01-01,%2:00:00)(%3)(0x8104)").arg(n).arg(n % 24, 2, 10, QLatin1Char('0')).arg(1000 + n);
}

QString records(int from, int count, const QString &separator = QStringLiteral("\r\n"))
{
  QStringList r;
  for (int i = 0; i < count; ++i)
    r << record(from + i);
  return r.join(separator);
}

// The job is built from ctx, link, dev and steps, so these must be declared before it. The folder
// comes first and is therefore removed last, after the job and its file object are gone.
struct CallbackJob {
  CallbackJob() : def(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF")), job(ctx, link, dev, steps)
  {
    ctx.log = nullptr;
    ctx.gre_Settings.mst_ArcFilePath = dir.path() + u'/';
    ctx.gre_Settings.min_CurrentArc = 3;
    def.SetDeviceType(QStringLiteral("EK270"));
    def.SetArchivNo(3);
    // Points into this same object, so a copied fixture would still refer to the old def.
    ctx.gcl_Archiv = &def;
    job.agr = std::make_unique<TAgrFile>(ctx, dev.archiv(3));
  }
  int feed(QString block)
  {
    qint64 p1 = block.size(), p2 = 0;
    return TArchivCallBack(job)(6, block, p1, p2);
  }
  // Shows what has been saved so far, not the lines the job still holds, so tests call Save first
  // when they want the rest. A missing file looks like an empty one.
  QStringList rowsOnDisk() const
  {
    QFile f(dev.archiv(3).mst_Filename);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                                       : QStringList();
  }

  QTemporaryDir dir;
  ReadoutContext ctx;
  TReadoutLink link;
  TS2DeviceInfo dev;
  TReadoutSteps steps;
  TArchivDef def;
  TReadoutJob job;
};

}  // namespace

TEST(ArchiveBlock, EveryLineOfABlockIsConvertedOnce)
{
  const struct {
    QString block;
    int result;
    qint64 lines;
    qint64 last;
  } cases[] = {
      {records(1, 3), 0, 3, 3},
      {records(1, 3) + QStringLiteral("\r\n"), 0, 3, 3},  // ends in CR LF: the last record once
      {QString(), comm::stOrdNoFailure, 0, 0},            // empty block
      {QStringLiteral("\r\n") + records(1, 2), comm::stOrdNoFailure, 0, 0},
  };
  for (const auto &c : cases) {
    CallbackJob t;
    EXPECT_EQ(t.feed(c.block), c.result) << c.block.toStdString();
    EXPECT_EQ(t.job.gin_cLines, c.lines) << c.block.toStdString();
    EXPECT_EQ(t.job.glw_OrdNoCurr, c.last);
    t.job.agr->Save();
    EXPECT_EQ(t.rowsOnDisk().size(), c.lines);
  }
}

TEST(ArchiveBlock, LongBlockIsSavedEveryHundredLines)
{
  CallbackJob t;
  ASSERT_EQ(t.feed(records(1, 250)), 0);
  EXPECT_EQ(t.job.gin_cLines, 250);
  EXPECT_EQ(t.job.intermediateSaves, 2);
  EXPECT_EQ(t.rowsOnDisk().size(), 202);  // saved after lines 101 and 202
  // 250 % 24 is 10, so the last record reads 10:00.
  EXPECT_EQ(t.ctx.gre_Settings.mar_CurrentValue[3], QDateTime(QDate(2024, 1, 1), QTime(250 % 24, 0)));
}

TEST(ArchiveBlock, MultiBlockRecordsAreConvertedOneByOne)
{
  CallbackJob t;
  t.ctx.bReadArchiveMoreBlokRead = true;
  t.ctx.TypeDevice = QStringLiteral("EK280");
  t.ctx.iCountTelegrammInAnswer = 4;
  // The records sit between the control characters 2 (STX) and 3 (ETX); the rows compared below
  // show that neither reaches the file.
  ASSERT_EQ(t.feed(QChar(2) + records(7, 4) + QStringLiteral("\r\n") + QChar(3)), 0);
  EXPECT_EQ(t.job.glw_OrdNoCurr, 10);  // the last record's number, not the first one's
  EXPECT_EQ(t.job.glw_OrdNoPrev, 9);
  EXPECT_EQ(t.job.gin_cLines, 4);       // counted from the driver's telegram count
  t.job.agr->Save();
  EXPECT_EQ(t.rowsOnDisk(), records(7, 4).split(QStringLiteral("\r\n")));  // each record once, as received
}

TEST(ArchiveBlock, TitleBytes)
{
  // U+0416 lands on its Windows-1251 byte, while U+00E9 keeps its own code as the byte.
  EXPECT_EQ(AddRussianSimboltoArchive(QString(QChar(0x0416))), QByteArray("\xC6"));
  EXPECT_EQ(AddRussianSimboltoArchive(QString(QChar(0x00E9))), QByteArray("\xE9"));
}
