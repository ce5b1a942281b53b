/*
 * Checks how TS2DeviceInfo is kept in an INI file. One test fills an object, saves it, checks the
 * raw bytes on disk, then loads them into a second object and compares the two, so a mistake
 * shared by writer and reader still shows. The other loads a hand-written, incomplete file.
 * Together they fix the rule that an existing file overwrites stored fields even where keys are
 * absent, while a missing file changes nothing.
 */
#include "readout/DeviceInfo.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel::readout;

TEST(DeviceInfo, RoundTripKeepsEveryStoredField)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("dev.ini"));
  TS2DeviceInfo a;
  a.mst_Number = QStringLiteral("Прибор 12345678");
  a.min_ConType = 5;
  a.men_Access = acCustomer;
  a.mst_LockVal = QStringLiteral("4711");
  a.min_Tries = -204;
  a.mdo_LastTry = 45371.5;
  a.min_cArchivs = 7;
  a.archiv(3).men_State = asReadOutDone;
  a.archiv(3).min_Type = 65;
  a.archiv(3).min_RON_Mode = 2;
  a.archiv(3).mbo_SaveROPos = true;
  // This is 2^32, so a 32-bit integer on the way out or back would turn it into 0.
  a.archiv(3).mlo_Position = 4294967296LL;  // beyond 32 bits
  a.archiv(3).min_BlockSize = {10, 20, 30};
  a.archiv(3).mst_Filename = QStringLiteral("/tmp/00000001.AGR");
  a.archiv(3).mst_Filename_txt = QStringLiteral("not saved");
  // Only the position is set here, so the byte check below sees the section's other keys at their
  // initial values.
  a.archiv(55).mlo_Position = -1;
  a.SaveToFile(file);

  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("[DEVICE]\r\nNUMBER="));
  EXPECT_TRUE(bytes.contains("POSITION=4294967296\r\n"));
  EXPECT_TRUE(bytes.contains("\xcf\xf0\xe8\xe1\xee\xf0"));  // Windows-1251
  EXPECT_TRUE(bytes.contains("[ARCHIV55]\r\nSTATE=0\r\nTYPE=0\r\nRONMODE=0\r\nSSAVEROPOS=0\r\nPOSITION=-1\r\n"
                             "BLOCKSIZE0=1\r\nBLOCKSIZE1=1\r\nBLOCKSIZE2=1\r\nFILENAME=\r\n"));

  TS2DeviceInfo b;
  // Set before the load, so the check below shows that loading leaves it alone.
  b.archiv(3).mbo_ReadArc = false;
  b.LoadFromFile(file);
  EXPECT_EQ(b.mst_Number, a.mst_Number);
  EXPECT_EQ(b.min_ConType, 5);
  EXPECT_EQ(b.men_Access, acCustomer);
  EXPECT_EQ(b.mst_LockVal, QStringLiteral("4711"));
  EXPECT_EQ(b.min_Tries, -204);
  EXPECT_DOUBLE_EQ(b.mdo_LastTry, 45371.5);
  EXPECT_EQ(b.min_cArchivs, 7);
  const TArchivData &r = b.archiv(3);
  EXPECT_EQ(r.men_State, asReadOutDone);
  EXPECT_EQ(r.min_Type, 65);
  EXPECT_EQ(r.min_RON_Mode, 2);
  EXPECT_TRUE(r.mbo_SaveROPos);
  EXPECT_EQ(r.mlo_Position, 4294967296LL);
  EXPECT_EQ(r.min_BlockSize, (std::array<qint32, 3>{10, 20, 30}));
  EXPECT_EQ(r.mst_Filename, QStringLiteral("/tmp/00000001.AGR"));
  EXPECT_FALSE(r.mbo_ReadArc);            // not stored: keeps its value
  EXPECT_TRUE(r.mst_Filename_txt.isEmpty());
  EXPECT_EQ(b.archiv(55).mlo_Position, -1);
  // These ones come from the file: a load that finds no such keys gives 0, as the next test shows.
  EXPECT_EQ(b.archiv(1).min_BlockSize, (std::array<qint32, 3>{1, 1, 1}));
}

TEST(DeviceInfo, LoadingFillsDefaultsCutsTheNumberAndIgnoresMissingFiles)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("dev.ini"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[DEVICE]\r\nNUMBER=" + QByteArray(50, 'x') + "\r\n[ARCHIV2]\r\nPOSITION=1.5e+06\r\nTYPE=abc\r\n");
  // Closing flushes the buffered text, which the load needs to find on disk.
  f.close();
  TS2DeviceInfo d;
  // Stale values in a slot whose section the file lacks; the load must reset them.
  d.archiv(1).men_State = asToReadout;
  d.archiv(1).mst_Filename = QStringLiteral("x");
  d.LoadFromFile(file);
  EXPECT_EQ(d.mst_Number, QString(40, QLatin1Char('x')));
  EXPECT_EQ(d.mst_LockVal, QStringLiteral("0"));
  EXPECT_EQ(d.min_cArchivs, -1);
  EXPECT_EQ(d.archiv(1).men_State, asNotUsed);
  EXPECT_EQ(d.archiv(1).min_BlockSize, (std::array<qint32, 3>{0, 0, 0}));
  EXPECT_TRUE(d.archiv(1).mst_Filename.isEmpty());
  EXPECT_EQ(d.archiv(2).mlo_Position, 1500000);  // the older floating-point form still reads
  // Text that is no number reads as 0.
  EXPECT_EQ(d.archiv(2).min_Type, 0);

  TS2DeviceInfo e;
  e.min_Tries = 3;
  e.LoadFromFile(dir.filePath(QStringLiteral("missing.ini")));
  EXPECT_EQ(e.min_Tries, 3);
  // Still the initial 1, not the 0 given for absent keys: no defaults were applied.
  EXPECT_EQ(e.archiv(1).min_BlockSize, (std::array<qint32, 3>{1, 1, 1}));
}
