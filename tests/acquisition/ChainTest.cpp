// The acquisition chain end to end: the scheduler plans a due device, the communication manager's router
// and client start the automatic reader on the device's channel, the read-out file lands in the archive
// folder and the automatic processing stores its records in the database.

#include "ChainSupport.h"

#include "readout/RdtCheck.h"

using namespace quorvel;
using namespace quorvel::acquisition;
using quorvel::testsupport::readBytes;

namespace {

class Chain : public quorvel::testsupport::ChainFixture {
protected:
  // Read-out files the processing has filed, wherever under its folder.
  QStringList processedFiles() const
  {
    QStringList out;
    QDirIterator it(path("OBS"), {"*.rdt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      out << it.next();
    return out;
  }
  // Records stored after the one the device had before the read.
  int storedRows(qint64 device)
  {
    return value("SELECT COUNT(*) FROM INT260 WHERE DEVNUM = ? AND DEVDATE > ?", {device, lastStored(device)}).toInt();
  }
};

TEST_F(Chain, APlannedReadLandsInTheDatabase)
{
  constexpr qint64 kDevice = 12345678;
  addDevice(kDevice, 3, 21);
  const sim::Lis200Content &content = contents[kDevice];
  const int records = int(content.archives[3].records.size());
  ASSERT_GT(records, 0);
  startChain();

  ASSERT_TRUE(waitFor([&] { return storedRows(kDevice) >= records; })) << logs().toStdString();
  EXPECT_EQ(storedRows(kDevice), records);
  ASSERT_TRUE(waitFor([&] { return !processedFiles().isEmpty(); })) << logs().toStdString();
  const QStringList files = processedFiles();
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(files.first().contains("/Happily/")) << files.first().toStdString();
  const QByteArray rdt = readBytes(files.first());
  EXPECT_GE(quorvel::testing::verifyTrailers(rdt), 1);
  for (const QString &record : content.archives[3].records)
    EXPECT_TRUE(rdt.contains(record.toLatin1())) << record.toStdString();
  EXPECT_TRUE(archiveFiles("*rdt").isEmpty());

  // The device row: when it was asked and the span of the read; the enquiry counts as effective.
  ASSERT_TRUE(waitFor([&] { return !value("SELECT RECENT_STOP FROM X_DEVICE WHERE DEVNUM = ?", {kDevice}).isNull(); }));
  EXPECT_FALSE(value("SELECT ENQUERY_DATE FROM X_DEVICE WHERE DEVNUM = ?", {kDevice}).isNull());
  EXPECT_FALSE(value("SELECT RECENT_START FROM X_DEVICE WHERE DEVNUM = ?", {kDevice}).isNull());
  EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = ?", {kDevice}).toInt(), 0);

  // The scheduler heard the reader's end; no reader is left.
  EXPECT_TRUE(waitFor([&] { return logs().contains("7201"); })) << logs().toStdString();
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
}

}  // namespace
