// The acquisition chain end to end: the scheduler plans a due device, the communication manager's router
// and client start the automatic reader on the device's channel, the read-out file lands in the archive
// folder and the automatic processing stores its records in the database.

#include "ChainSupport.h"

#include "readout/RdtCheck.h"

#include <csignal>

#include <QRegularExpression>
#include <QStringDecoder>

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
  // The scheduler's journal (its files are written in the Windows code page).
  QString schedulerJournal() const
  {
    QString all;
    QDirIterator it(path("LOG/LogQUORVEL_PLN"), {"*.log"}, QDir::Files);
    while (it.hasNext())
      all += QStringDecoder("windows-1251").decode(readBytes(it.next()));
    return all;
  }
  // Records stored after the one the device had before the read.
  int storedRows(qint64 device)
  {
    return value("SELECT COUNT(*) FROM INT260 WHERE DEVNUM = ? AND DEVDATE > ?", {device, lastStored(device)}).toInt();
  }
};

TEST_F(Chain, APlannedReadLandsInTheDatabase)
{
  const qint64 devices[] = {12345678, 87654321};
  addDevice(devices[0], 3, 21);
  addDevice(devices[1], 4, 22, "5551234");
  startChain();

  for (const qint64 device : devices) {
    const QStringList records = contents[device].archives[3].records;
    ASSERT_TRUE(waitFor([&] { return storedRows(device) >= records.size(); })) << device << logs().toStdString();
    ASSERT_TRUE(waitFor([&] { return processedFiles().filter(QString::number(device)).size() == 1; }))
        << device << logs().toStdString();
    EXPECT_EQ(storedRows(device), records.size());
    const QString file = processedFiles().filter(QString::number(device)).first();
    EXPECT_TRUE(file.contains("/Happily/")) << file.toStdString();
    const QByteArray rdt = readBytes(file);
    EXPECT_GE(quorvel::testing::verifyTrailers(rdt), 1);
    for (const QString &record : records)
      EXPECT_TRUE(rdt.contains(record.toLatin1())) << record.toStdString();

    // The device row: when it was asked and the span of the read; the enquiry counts as effective.
    ASSERT_TRUE(waitFor([&] { return !value("SELECT RECENT_STOP FROM X_DEVICE WHERE DEVNUM = ?", {device}).isNull(); }));
    EXPECT_FALSE(value("SELECT ENQUERY_DATE FROM X_DEVICE WHERE DEVNUM = ?", {device}).isNull());
    EXPECT_FALSE(value("SELECT RECENT_START FROM X_DEVICE WHERE DEVNUM = ?", {device}).isNull());
    EXPECT_EQ(value("SELECT SILENCECOUNT FROM X_DEVICE WHERE DEVNUM = ?", {device}).toInt(), 0);
  }
  EXPECT_TRUE(archiveFiles("*rdt").isEmpty());

  // The scheduler launched each device once and heard each reader's end; no reader is left.
  EXPECT_TRUE(waitFor([&] { return readerPids().isEmpty(); }));
  const QString journal = schedulerJournal();
  for (const qint64 device : devices)
    EXPECT_EQ(journal.count("Запуск сеанса сбора свежих данных. Прибор EK270 №" + QString::number(device)), 1)
        << journal.toStdString();
  const QStringList ends = journal.split(QRegularExpression("[\r\n]+")).filter(
      QRegularExpression("Cообщение от МС: Считыватель завершил работу$"));
  EXPECT_EQ(ends.size(), std::size(devices)) << journal.toStdString();
}

// Kill -9 of the reader in the middle of a read-out: the router reports 7204, the scheduler says the device
// will be asked again and goes on asking for channels, and the unfinished file stays for the housekeeping.
TEST_F(Chain, AReaderKilledInTheMiddleOfAReadIsReportedAndTheCycleGoesOn)
{
  constexpr qint64 kDevice = 12345678;
  addDevice(kDevice, 3, 21);
  direct[kDevice]->setReplyDelay(400);  // a read-out long enough to be interrupted
  startChain(false);

  ASSERT_TRUE(waitFor([&] { return !archiveFiles("*.~rdt").isEmpty() && !readerPids().isEmpty(); }))
      << logs().toStdString();
  for (const qint64 reader : readerPids())
    ::kill(pid_t(reader), SIGKILL);

  ASSERT_TRUE(waitFor([&] {
    return schedulerJournal().contains("Cчитыватель завершил работу некорректно. Опрос прибора №" +
                                       QString::number(kDevice) + " будет выполнен повротно.");
  })) << schedulerJournal().toStdString();
  // The cycle goes on: the scheduler asks the router for the next channel again.
  const int asked = schedulerJournal().count("Запрос первого по очереди прибора");
  EXPECT_TRUE(waitFor([&] { return schedulerJournal().count("Запрос первого по очереди прибора") > asked; }));
  EXPECT_FALSE(archiveFiles("*.~rdt").isEmpty());
  EXPECT_TRUE(archiveFiles("*.rdt").isEmpty());
}

}  // namespace
