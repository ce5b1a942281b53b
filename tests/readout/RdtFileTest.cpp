/*
 * Runs the RDT and AGR writers in a temporary folder under a fixed clock and compares the files
 * they leave byte by byte or by checksum. An RDT job writes its head, opens and closes sections,
 * saves in between, and ends with Finish, which gives the file its final name and lists it in the
 * context. Trailers are then checked twice: by the coverage rule through verifyTrailers, and as a
 * consumer would split the file through sectionsThatVerify. AGR jobs also share a TArchivData,
 * which lets a later writer continue the file of an earlier one.
 */
#include "readout/AgrFile.h"
#include "readout/ArchivDef.h"
#include "readout/CheckSums.h"
#include "readout/DeviceInfo.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutFiles.h"
#include "RdtCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel::readout;
using namespace quorvel::testing;

namespace {

// The processing side's view: sections split at CR LF "[" and "#(", checked against S and A + S.
QStringList sectionsThatVerify(const QByteArray &body)
{
  // Without its star the corrector line starts with CR LF "[" like a section, so it becomes an
  // element of its own. Having no trailer, that element is skipped below.
  QByteArray text = body;
  text.replace("*[", "[");
  // Keeps the star, because the trailer of the following section was computed over the line as it
  // stands in the file.
  const QByteArray a = "*[Corrector Archive]\r\n";
  QStringList ok;
  const QList<QByteArray> elements = [&] {
    QList<QByteArray> out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf("\r\n[", 0); at >= 0; at = text.indexOf("\r\n[", from)) {
      out << text.mid(from, at - from);
      // Steps over CR LF and "[", so elements after the first come out without their bracket:
      // "Device data]..." instead of "[Device data]...".
      from = at + 3;
    }
    out << text.mid(from);
    return out;
  }();
  for (const QByteArray &e : elements) {
    const qsizetype at = e.indexOf("#(");
    // Exactly one trailer is required. Two in one element would mean that a section start was
    // missed by the split.
    if (at < 0 || e.indexOf("#(", at + 1) >= 0)
      continue;
    // The CR LF in front of "#(" is not covered by the checksum, hence the two bytes less.
    QByteArray s = e.left(at - 2);
    // Puts back the bracket that the split consumed. The first element still has its own, since
    // nothing was cut before it.
    if (!s.startsWith('['))
      s.prepend('[');
    const quint32 crc = e.mid(at + 2, e.indexOf(')', at) - at - 2).toUInt();
    // A section matches either alone or with the corrector line in front, as for "[Device data]"
    // when it was opened with that line.
    if (crc == bitCrc32(s) || crc == bitCrc32(a + s))
      ok << QString::fromLatin1(s.left(s.indexOf(']') + 1));
  }
  // Names are in file order and repeated ones stay, so a section that occurs twice is listed
  // twice.
  return ok;
}

// Common setup of a job. The folder is declared before the context, so it is removed only after
// the context is gone; a writer declared after the job in a test is destroyed before both.
struct RdtJob {
  RdtJob()
  {
    ctx.gre_Settings.mst_ArcFilePath = dir.path();
    ctx.gst_DeviceNo = QStringLiteral("12345678");
    ctx.gst_LogFile = dir.filePath(QStringLiteral("job.log"));
    // The 45 milliseconds appear in file names as three digits, 045.
    ctx.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(10, 15, 23, 45)); };
  }
  QTemporaryDir dir;
  ReadoutContext ctx;
};

}  // namespace

TEST(RdtFile, NameCarriesTimeAndOnlyTheDigitsOfTheDevice)
{
  RdtJob job;
  const QDateTime t = job.ctx.now();
  const QString name = GetUniqueName_txt(job.dir.path(), QStringLiteral("12345678"), t);
  // yyMMdd, then HHmmss with milliseconds, then the device number: 16 December 2026 10:15:23.045
  // gives 261216_101523045.
  EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("261216_101523045_12345678.~rdt"));
  // Same millisecond, file present: the next name.
  QFile(name).open(QIODevice::WriteOnly);
  EXPECT_EQ(QFileInfo(GetUniqueName_txt(job.dir.path(), QStringLiteral("12345678"), t)).fileName(),
            QStringLiteral("261216_101523046_12345678.~rdt"));
  // A device answer with path characters never leaves the folder.
  const QString evil = GetUniqueName_txt(job.dir.path(), QStringLiteral("../../12/34"), t);
  EXPECT_EQ(QFileInfo(evil).absolutePath(), QDir(job.dir.path()).absolutePath());
  // Dots and slashes are dropped and 1234 remains. The time part is 045 again, although that time
  // is taken for 12345678, because only the complete name has to be free.
  EXPECT_EQ(QFileInfo(evil).fileName(), QStringLiteral("261216_101523045_1234.~rdt"));
}

TEST(RdtFile, HeadTrailerCoversTheThreeHeadLines)
{
  RdtJob job;
  TRdtFile rdt(job.ctx);
  rdt.TxtFileMakeHead(QStringLiteral("1.2.2.0"), QStringLiteral("1.2.2.0"));
  rdt.BeginSection(QStringLiteral("[Device data]"), QStringLiteral("*[Corrector Archive]"));
  rdt.Save();
  const QByteArray bytes = readBytes(rdt.FileName());
  const QByteArray head = "[Application] \r\nQuorvelRelease=1.2.2.0\r\nApplVersion=1.2.2.0";
  // 16 bytes for the first line and 24 for the second, both with CR LF, plus 19 for the third
  // without it: the CR LF before the trailer is not covered.
  ASSERT_EQ(head.size(), 59);
  const QByteArray trailer = "#(" + QByteArray::number(bitCrc32(head)) + ")";
  // The section is still open when saved, so its two opening lines are on disk with no trailer
  // after them.
  EXPECT_EQ(bytes, head + "\r\n" + trailer + "\r\n*[Corrector Archive]\r\n[Device data]\r\n");
}

TEST(RdtFile, EverySectionAndTheTailVerify)
{
  RdtJob job;
  TRdtFile rdt(job.ctx);
  rdt.TxtFileMakeHead(QStringLiteral("1.2.2.0"), QStringLiteral("1.2.3.4"));
  rdt.BeginSection(QStringLiteral("[Device data]"), QStringLiteral("*[Corrector Archive]"));
  // The literal is split after the control characters because a hex escape takes in the hex digits
  // that follow: "\x021" would be one character, and so would "\x03A".
  rdt.AppendLine("\x02" "1:180.0(12345678)\x03" "A");
  rdt.AppendLine("\x02" "1:181.0(EK270)\x03" "B");
  rdt.CloseSection();
  rdt.Save();
  // Kept to show that the second Save lets the same file grow.
  const qint64 afterFirst = QFileInfo(rdt.FileName()).size();
  rdt.BeginSection(QStringLiteral("[Actual counters]"));
  rdt.AppendLine("\x02" "4:300.0(123.4*m3)\x03" "C");
  rdt.CloseSection();
  // An archive without records leaves no section, also when part of it was saved already.
  rdt.BeginSection(QStringLiteral("[Archive7]"));
  rdt.AppendLine("\x02" "7:V.2(...)\x03" "D");
  rdt.Save();
  rdt.DiscardSection();
  rdt.BeginSection(QStringLiteral("[Archive3]"));
  rdt.AppendLine("\x02" "3:V.2(GONr)(AONr)(Zeit)\x03" "E");
  rdt.AppendLine("(1)(1)(2024-03-01,10:00:00)(0.1)\r\n(2)(2)(2024-03-01,11:00:00)(\x1a)");
  rdt.CloseSection();
  rdt.Save();
  EXPECT_GT(QFileInfo(rdt.FileName()).size(), afterFirst);
  const QString done = rdt.Finish();
  EXPECT_TRUE(done.endsWith(QStringLiteral("_12345678.rdt")));
  // Finish hands the file over: its final name joins the list of the job and the name of the file
  // in progress is cleared.
  EXPECT_EQ(job.ctx.StringlistNameFiles, QStringList{done});
  EXPECT_TRUE(job.ctx.gst_FileName_txt.isEmpty());

  // The tail keeps every byte (0x1A included) and covers them. It is on disk before the file has its
  // finished name, and finishing the file again adds no second one.
  const QByteArray after = readBytes(done);
  EXPECT_FALSE(CRC16Files(done, true).isEmpty());
  EXPECT_EQ(readBytes(done), after);
  QByteArray body;
  // Head, device data, counters and Archive3 make four; the discarded Archive7 leaves neither
  // bytes nor a trailer.
  EXPECT_EQ(verifyTrailers(after, &body), 4);
  EXPECT_FALSE(body.contains("Archive7"));
  EXPECT_EQ(sectionsThatVerify(body),
            (QStringList{QStringLiteral("[Application]"), QStringLiteral("[Device data]"), QStringLiteral("[Actual counters]"), QStringLiteral("[Archive3]")}));
}

TEST(RdtFile, Ek290ParameterChannelsStayReadable)
{
  // Nothing between the channels: the second flow continues the section, one trailer covers both.
  {
    RdtJob job;
    TRdtFile rdt(job.ctx);
    rdt.TxtFileMakeHead(QStringLiteral("1"), QStringLiteral("2"));
    rdt.BeginParamSection(QStringLiteral("1"));
    rdt.AppendLine("\x02" "7:310.0(1.01*bar)\x03" "a");
    rdt.CloseParamSection(QStringLiteral("1"), true);
    rdt.BeginParamSection(QStringLiteral("2"));
    rdt.AppendLine("\x02" "27:310.0(2.02*bar)\x03" "b");
    rdt.CloseParamSection(QStringLiteral("2"), true);
    const QString done = rdt.Finish();
    CRC16Files(done, true);
    QByteArray body;
    // One trailer for the head and one for both channels together.
    EXPECT_EQ(verifyTrailers(readBytes(done), &body), 2);
    EXPECT_EQ(body.count("[Device Param]"), 1);
    EXPECT_EQ(sectionsThatVerify(body), (QStringList{QStringLiteral("[Application]"), QStringLiteral("[Device Param]")}));
  }
  // "[Archive16]" between the channels: channel 1 is sealed before it, channel 2 gets a section of
  // its own, and every section verifies.
  {
    RdtJob job;
    TRdtFile rdt(job.ctx);
    rdt.TxtFileMakeHead(QStringLiteral("1"), QStringLiteral("2"));
    rdt.BeginParamSection(QStringLiteral("1"));
    rdt.AppendLine("\x02" "7:310.0(1.01*bar)\x03" "a");
    rdt.CloseParamSection(QStringLiteral("1"), true);
    rdt.BeginSection(QStringLiteral("[Archive16]"));
    rdt.AppendLine("\x02" "16:V.2(x)\x03" "c");
    rdt.CloseSection();
    rdt.BeginParamSection(QStringLiteral("2"));
    rdt.AppendLine("\x02" "27:310.0(2.02*bar)\x03" "b");
    rdt.CloseParamSection(QStringLiteral("2"), true);
    const QString done = rdt.Finish();
    CRC16Files(done, true);
    QByteArray body;
    // Head, channel 1, Archive16 and channel 2 are each sealed on their own.
    EXPECT_EQ(verifyTrailers(readBytes(done), &body), 4);
    EXPECT_EQ(body.count("\r\n[Device Param]\r\n"), 2);
    EXPECT_EQ(sectionsThatVerify(body), (QStringList{QStringLiteral("[Application]"), QStringLiteral("[Device Param]"), QStringLiteral("[Archive16]"),
                                                     QStringLiteral("[Device Param]")}));
    // Checksums also match over a section that lost its rows, so the row of channel 2 is looked up
    // itself.
    EXPECT_TRUE(body.contains("27:310.0(2.02*bar)"));
  }
}

// Closing channel 1 leaves its section open for a possible channel 2. If none follows, Finish has
// to add the trailer, otherwise verifyTrailers would find bytes after the last one.
TEST(RdtFile, ChannelOneWithoutChannelTwoIsSealedAtTheEnd)
{
  RdtJob job;
  TRdtFile rdt(job.ctx);
  rdt.TxtFileMakeHead(QStringLiteral("1"), QStringLiteral("2"));
  rdt.BeginParamSection(QStringLiteral("1"));
  rdt.AppendLine("\x02" "7:310.0(1.01*bar)\x03" "a");
  rdt.CloseParamSection(QStringLiteral("1"), true);
  const QString done = rdt.Finish();
  CRC16Files(done, true);
  EXPECT_EQ(verifyTrailers(readBytes(done)), 2);
}

TEST(AgrFile, StemsAreFreeAndFilesAppend)
{
  RdtJob job;
  // Each state object stands for one archive and remembers its file between writers, which is how
  // the third block below finds the first file again.
  TArchivData a3, a7;
  QString name3;
  {
    TAgrFile agr(job.ctx, a3);
    EXPECT_FALSE(agr.Continued());
    EXPECT_TRUE(agr.FileName().endsWith(QStringLiteral(".~AGR")));
    EXPECT_EQ(QFileInfo(agr.FileName()).completeBaseName().size(), 8);
    agr.AppendRow(QStringLiteral("1\t2024-03-01,10:00:00\t0.1"));
    agr.Save();
    // The writer goes out of scope without Finish, so the file stays on disk under its ".~AGR"
    // name.
    name3 = agr.FileName();
    EXPECT_EQ(job.ctx.gst_FileName, name3);
  }
  {
    // A second archive in the same tick: another stem, since ".~AGR" files block theirs.
    TAgrFile agr(job.ctx, a7);
    EXPECT_NE(QFileInfo(agr.FileName()).completeBaseName(), QFileInfo(name3).completeBaseName());
  }
  {
    // The archive read again: the same file continues without a head.
    TAgrFile agr(job.ctx, a3);
    EXPECT_TRUE(agr.Continued());
    agr.AppendRaw("\x02raw\x03");
    const QString done = agr.Finish();
    EXPECT_TRUE(done.endsWith(QStringLiteral(".AGR")));
    // AppendRow ends its line with CR LF, while AppendRaw adds nothing to the bytes it is given.
    EXPECT_EQ(readBytes(done), QByteArray("1\t2024-03-01,10:00:00\t0.1\r\n\x02raw\x03"));
    EXPECT_TRUE(job.ctx.StringlistNameFiles.contains(done));
  }
}

TEST(AgrFile, Ek290FileHasHeadChannelVersionsAndRows)
{
  // The channel line follows from the archive number: 3 belongs to channel 1, 23 to channel 2.
  for (const auto &[archive, channel] : {std::pair{3, QByteArray(";CHANNEL=1\r\n")}, {23, ";CHANNEL=2\r\n"}}) {
    RdtJob job;
    // Reads the definition file of the source tree, so an edit of the EK290 archives there can
    // change what this test sees.
    TArchivDef def(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"));
    def.SetDeviceType(QStringLiteral("EK290"));
    def.SetArchivNo(quint16(archive));
    def.SetHeadData({});
    def.setVersionInfo({QStringLiteral("1.2.2.0"), QStringLiteral("1.2.3.4"), QStringLiteral("01.02.2024")});
    TArchivData state;
    TAgrFile agr(job.ctx, state);
    agr.WriteHead(def, QStringLiteral("12345678"));
    agr.AppendRow(QStringLiteral("1\t01.03.2024 10:00:00\t0.1"));
    const QByteArray bytes = readBytes(agr.Finish());
    EXPECT_TRUE(bytes.startsWith("[DATA]\r\nM\t")) << archive;
    EXPECT_TRUE(bytes.contains("\t12345678\tEK290\r\n;\r\n;\r\n;\r\nQuorvelRelease=1.2.2.0\r\nApplVersion=1.2.3.4\r\n"
                               "ApplBuildDate=01.02.2024\r\n;\r\n;\r\n;\r\n"));
    EXPECT_TRUE(bytes.contains(";DEVICETYPE=EK290\r\n" + channel)) << archive;
    // The CR LF before the row shows that the head ended its last line and that nothing stands
    // between head and row.
    EXPECT_TRUE(bytes.endsWith("\r\n1\t01.03.2024 10:00:00\t0.1\r\n"));
  }
}

// Both writers keep the lock across Save, and Finish has to release it so that the finished file
// can be picked up.
TEST(ReadoutFileWriters, HoldTheirFileLockedUntilFinished)
{
  RdtJob job;
  TRdtFile rdt(job.ctx);
  rdt.TxtFileMakeHead(QStringLiteral("1.0.0.0"), QStringLiteral("1.0.0.0"));
  rdt.Save();
  EXPECT_TRUE(isReadoutFileLocked(rdt.FileName()));
  const QString rdtDone = rdt.Finish();
  EXPECT_FALSE(isReadoutFileLocked(rdtDone));

  TArchivData archive;
  TAgrFile agr(job.ctx, archive);
  agr.AppendRow(QStringLiteral("1\t2024-03-01,10:00:00\t0.1"));
  agr.Save();
  EXPECT_TRUE(isReadoutFileLocked(agr.FileName()));
  const QString agrDone = agr.Finish();
  EXPECT_FALSE(isReadoutFileLocked(agrDone));
}

TEST(AgrFile, StemsKeepTheirEightDigitsAtAnyTick)
{
  QTemporaryDir dir;
  EXPECT_EQ(GetAgrStem(dir.path(), 1234), QStringLiteral("00001234"));
  // A nine-digit tick keeps only its last eight digits: 100001234 becomes 00001234.
  EXPECT_EQ(GetAgrStem(dir.path(), 100001234), QStringLiteral("00001234"));
  QFile taken(dir.filePath(QStringLiteral("00001234.AGR")));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  // A finished ".AGR" blocks its stem too, and the search goes on with the next number.
  EXPECT_EQ(GetAgrStem(dir.path(), 1234), QStringLiteral("00001235"));
}
