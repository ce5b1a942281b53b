#include <gtest/gtest.h>

#include "FastReadoutSupport.h"
#include "processing/RdtLines.h"

#include <QComboBox>
#include <QRegularExpression>

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;

TEST(FastReadoutWindow, ReadsProcessesAndFilesTheDevice)
{
  FastReadout r;
  AnalysisPeer local(kAnalysisCaptionLocal), server(kAnalysisCaptionServer);
  ASSERT_EQ(r.fastReadout(), 0) << r.lines().join(u'\n').toStdString();
  EXPECT_EQ(r.page.presses, 1);
  const QStringList lines = r.lines();
  for (const char *line : {"Старт задания", "Задание завершено", "Обработка сформированных файлов",
                           "Обработка файлов завершена"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join(u'\n').toStdString();
  EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^Файл .* обработан$"))).isEmpty());

  // The files were finished with their tail, processed cleanly and filed as successful below OBSDir.
  const QDir filedDir(r.app.dir.filePath(QStringLiteral("Obs/Happily/№ ") + QString::number(kDevice)));
  const QStringList filed = filedDir.entryList(QDir::Files);
  ASSERT_FALSE(filed.isEmpty()) << r.listing().join(u'\n').toStdString() << r.prcLog().toStdString();
  for (const QString &f : filed)
    EXPECT_TRUE(testsupport::readBytes(filedDir.filePath(f)).contains("\r\nCRC ")) << f.toStdString();
  EXPECT_FALSE(QDir(r.app.dir.filePath(QStringLiteral("Obs/Awfully"))).exists()) << r.listing().join(u'\n').toStdString();
  EXPECT_TRUE(QDir(r.app.dir.filePath(QStringLiteral("ARC"))).entryList({QStringLiteral("*.AG*")}, QDir::Files).isEmpty());
  EXPECT_EQ(r.count(QStringLiteral("select count(*) from LogBase")), filed.size());  // one entry per file
  EXPECT_TRUE(r.prcLog().contains(QStringLiteral("Начало обработки")));

  // The interval archive is stored as the simulator holds it: record and archive numbers, time, both volumes
  // and the state; the increments between the regular records sum up to the growth of the working volume.
  const QStringList records = r.sim.withDevice([](sim::Lis200Device &d) { return d.content().archives.value(3).records; });
  const QString where = QStringLiteral(" from Int260 where DevNum = :p1 and FlowNum = 1 order by DevDate");
  const QStringList glNum = r.column(QStringLiteral("select GlNum") + where), arcNum = r.column(QStringLiteral("select ArcNum") + where),
                    at = r.column(QStringLiteral("select DevDate") + where), vm = r.column(QStringLiteral("select VolRTot") + where),
                    vb = r.column(QStringLiteral("select VolStTot") + where), state = r.column(QStringLiteral("select StAe") + where);
  ASSERT_EQ(glNum.size(), records.size()) << r.prcLog().toStdString();
  for (qsizetype k = 0; k < records.size(); ++k) {
    const QStringList v = processing::BracketsLineToArray(records[k]);
    EXPECT_EQ(glNum[k], v[0]) << k;
    EXPECT_EQ(arcNum[k], v[1]) << k;
    EXPECT_EQ(QDateTime::fromString(at[k].left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss")),
              QDateTime::fromString(v[2], QStringLiteral("yyyy-MM-dd,hh:mm:ss"))) << at[k].toStdString();
    EXPECT_DOUBLE_EQ(vm[k].toDouble(), v[4].toDouble()) << k;
    EXPECT_DOUBLE_EQ(vb[k].toDouble(), v[6].toDouble()) << k;
    EXPECT_EQ(state[k], v[16]) << k;
  }
  const QStringList increments = r.column(QStringLiteral("select V from IntVal where DevNum = :p1 and FlowNum = 1"));
  EXPECT_EQ(increments.size(), records.size() - 2);
  double sum = 0;
  for (const QString &i : increments)
    sum += i.toDouble();
  EXPECT_NEAR(sum, vm.last().toDouble() - vm.first().toDouble(), 1e-6);

  // Both analysis windows heard of it; the device left the unsorted folder and the list was built again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return local.dataChanged >= 1 && server.dataChanged >= 1; }, 10000));
  EXPECT_EQ(r.value(QStringLiteral("select CUSTNUM from Devices where DEVNUM = :p1"), {kDevice}).toInt(), 3);
  EXPECT_EQ(r.count(QStringLiteral("select count(*) from Z_PUNKT where KPRGNUM = :p1"), {kDevice}), 1);
  EXPECT_FALSE(r.form->job().gbo_Busy());

  // The next read-out updates the time of the last one.
  r.exec(QStringLiteral("UPDATE Z_PUNKT SET CALIBRATIONDATE = '2020-01-01 00:00:00'"));
  ASSERT_EQ(r.fastReadout(), 0) << r.lines().join(u'\n').toStdString();
  EXPECT_GT(r.value(QStringLiteral("select CALIBRATIONDATE from Z_PUNKT where KPRGNUM = :p1"), {kDevice}).toDateTime(),
            QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
}

// The card's "Запуск" reads the device each time it is pressed: a read-out that ended by itself leaves the
// button ready for the next one. The first read-out moves the device out of the unsorted folder and the list
// is built again; the card of the second stays for the third.
TEST(FastReadoutWindow, TheCardReadsAgainAfterAReadoutEnded)
{
  FastReadout r;
  r.ctx.gre_Settings.mar_ReadArc[16] = false;  // no parameter archive in the simulator
  for (int readout = 1; readout <= 3; ++readout) {
    TCategoryPanel *panel = r.form->QuickReadPanelOf(kDevice);
    ASSERT_NE(panel, nullptr);
    panel->expand();
    auto *card = panel->findChild<TFrameLis200ViewDeviceDetails *>(QStringLiteral("FrameLis200ViewDeviceDetails"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->btnFastReadout->isEnabled()) << readout;
    card->btnFastReadout->click();
    EXPECT_EQ(r.lines().count(QStringLiteral("Старт задания")), readout) << r.lines().join(u'\n').toStdString();
    EXPECT_EQ(r.lines().count(QStringLiteral("Задание завершено")), readout);
    if (QPointer<TFrameLis200ViewDeviceDetails> same(card); readout > 1) {
      ASSERT_FALSE(same.isNull());
      EXPECT_EQ(card->btnFastReadout->text(), QStringLiteral("Запуск"));
      EXPECT_TRUE(card->btnFastReadout->isEnabled());
      // The card's strip shows the job's log, its last line on top.
      EXPECT_EQ(card->cbb_Log->currentText(), r.lines().last());
      EXPECT_GE(card->cbb_Log->findText(QStringLiteral("Старт задания")), 0);
    }
  }
}

// A lock code that is no number ends the job with that cause, not with a silent device.
TEST(FastReadoutWindow, AFailedJobNamesItsCause)
{
  FastReadout r;
  r.exec(QStringLiteral("UPDATE LIS200_OPTION SET KEYCODE = 'Qv-17' WHERE DEVNUM = %1").arg(kDevice));
  r.ctx.gre_Settings.min_RepDialNum = 0;
  EXPECT_NE(r.fastReadout(), 0);
  const QStringList lines = r.lines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.last(), QStringLiteral("Задание не было выполнено: Код доступа к замку не является целым числом"))
      << lines.join(u'\n').toStdString();
}
