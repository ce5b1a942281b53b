/*
 * Reads the archives of one device and stores their records in the RDT file in text mode or in an
 * AGR file otherwise. ReadOutArchives walks the archive positions and hands each wanted archive to
 * Readout, which fixes the range, asks for the record count, writes the head and starts the
 * transfer in Archiv. During the transfer the driver passes blocks to TArchivCallBack, which
 * splits them into lines and converts and stores them one at a time. The counters in the job tie
 * these steps together: the announced count must be known before the transfer, because records
 * beyond it are held back until the transfer has ended well. After a failure the position of the
 * last record kept lets a repeated attempt read on from there.
 */
#include "readout/ArchiveBlock.h"

#include "comm/IecDriver.h"
#include "comm/Modem.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutFiles.h"
#include "readout/ReadoutHelpers.h"
#include "readout/ValueOrders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace quorvel::readout {

using comm::TCommClass;

namespace {

// Set in the driver for the length of one archive transfer; Archiv puts 1024 back when it leaves.
constexpr int kBlockBufferSize = 8191;
// The test is "greater than", so the save comes when the line counter reaches 101; the counter
// then starts again at 0.
constexpr int kSaveEveryLines = 100;
// No archive of the family holds more records than this; a larger count is no count.
constexpr qint64 kMaxArchiveRecords = 1000000;

// Records a device may send beyond the count it announced (records added while it is read).
qint64 recordSlack(const TReadoutJob &job)
{
  // The allowance is twice the block size but at least 10: a block size of 25 gives 50, a block
  // size of 3 gives 10.
  return qMax<qint64>(10, 2 * qint64(job.ctx.gre_Settings.min_BlockSizeAll));
}

bool beyondAnnouncedCount(const TReadoutJob &job)
{
  return job.gin_cHits > 0 && job.gin_cLines > job.gin_cHits + recordSlack(job);
}

// A substring test, so wider than the fixed list of isTcFamily. It selects the devices whose
// multi-block records are counted line by line.
bool isTcTk(const QString &type)
{
  return type.contains(QLatin1String("TC")) || type.contains(QLatin1String("TK"));
}

bool isTcFamily(const QString &type)
{
  static const QStringList tc = {QStringLiteral("TC210"), QStringLiteral("TC215"), QStringLiteral("TC220"),
                                 QStringLiteral("TK220"), QStringLiteral("ОРН-TK12")};
  return tc.contains(type);
}

QString archivDeviceType(const TReadoutJob &job)
{
  // The type held by the archive definitions wins over the job's own, so that archive selection
  // and column layouts follow the same device type.
  return job.ctx.gcl_Archiv ? job.ctx.gcl_Archiv->DeviceType() : job.deviceType;
}

QByteArray rawBuffer(const TReadoutJob &job)
{
  // The answer length is clamped to the buffer's size, so a wrong length cannot read past its end.
  // The result is a copy and stays valid when the next answer overwrites the buffer.
  const int n = qBound(0, job.ctx.iCountLenAnswer, int(job.ctx.buferByte.size()));
  return QByteArray(reinterpret_cast<const char *>(job.ctx.buferByte.data()), n);
}

void setProgress(ProgressView *bar, int pos, int max = -1)
{
  if (!bar)
    return;
  // The maximum goes first so that the position is set against the new range; the default of -1
  // leaves the maximum as it is.
  if (max >= 0)
    bar->setMaximum(max);
  bar->setPosition(pos);
}

bool pastAnnouncedCount(const TReadoutJob &job)
{
  // Decides holding back, not cutting off: with 100 announced and a slack of 20, records 101 to
  // 120 are held, and record 121 makes beyondAnnouncedCount end the transfer.
  return job.gin_cHits > 0 && job.recordsKept >= job.gin_cHits;
}

// A block of text mode into the RDT file: the records within the announced count at once, the rest held
// back until the transfer ends well.
void appendBlockWithinCount(TReadoutJob &job, const QByteArray &bytes)
{
  // cut is the number of leading bytes that may go into the file at once; without an announced
  // count that is the whole block.
  qsizetype cut = bytes.size();
  if (job.gin_cHits > 0) {
    // Records that still fit. With 100 announced and 95 kept, room is 5 and the cut falls behind
    // the fifth CR of the block; with no room left the whole block is held.
    const qint64 room = job.gin_cHits - job.recordsKept;
    cut = room <= 0 ? 0 : bytes.size();
    qint64 lines = 0;
    for (qsizetype i = 0; room > 0 && i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && ++lines == room) {
        // The cut goes behind the CR and a following LF, so that the pair is not torn between the
        // file and the held part.
        cut = i + 1;
        if (cut < bytes.size() && bytes[cut] == '\n')
          ++cut;
        break;
      }
    }
  }
  if (cut >= bytes.size() && job.heldRdt.isEmpty()) {
    job.rdtFile().AppendLine(bytes);
    return;
  }
  if (cut > 0) {
    QByteArray head = bytes.left(cut);
    // A part cut behind a bare CR gets its LF here, so that what is appended next starts on a new
    // line.
    if (!head.endsWith('\n'))
      head += '\n';
    job.rdtFile().Append(head);
  }
  // The CR LF closes the held part, because the next held block is joined directly to it.
  job.heldRdt += bytes.mid(cut) + "\r\n";
}

// The end of a transfer: held records go into the files when it ended well and are dropped otherwise; the
// counters then follow the records kept.
void settleHeldRecords(TReadoutJob &job, bool transferOk)
{
  // With nothing held back every record received is already in the file, so the counters stay as
  // they are even after a failure.
  if (job.heldRdt.isEmpty() && job.heldAgr.isEmpty())
    return;
  if (transferOk) {
    if (!job.heldRdt.isEmpty())
      job.rdtFile().Append(job.heldRdt);
    if (!job.heldAgr.isEmpty() && job.agr)
      job.agr->AppendRaw(job.heldAgr);
  } else {
    // The dropped records must not count: with 100 announced and a failure after 103, the line
    // count goes back to 100 and the order number to the last one kept. Readout takes its resume
    // position from these, so it matches the end of the file.
    job.gin_cLines = job.recordsKept;
    job.glw_OrdNoCurr = job.glw_OrdNoPrev = job.ordNoKept;
  }
  job.heldRdt.clear();
  job.heldAgr.clear();
}

// The AGR file of the archive (continued when the archive already has one on disk).
TAgrFile &agrFile(TReadoutJob &job, TArchivData &ad)
{
  // Created at first use. Readout resets job.agr at the start of an archive, so the object found
  // here belongs to the current one.
  if (!job.agr)
    job.agr = std::make_unique<TAgrFile>(job.ctx, ad);
  return *job.agr;
}

// Saves the AGR file of the archive and finishes it; the finished name is kept for a later read.
void finishAgr(TReadoutJob &job, TArchivData &ad)
{
  if (!job.agr)
    return;
  // An empty result leaves the earlier file name of the archive in place.
  const QString done = job.agr->Finish();
  if (!done.isEmpty())
    ad.mst_Filename = done;
  job.ctx.gst_FileName = ad.mst_Filename;
}

// Check boxes of the LIS-200 page: the archive boxes and the two parameter-channel boxes.
const QString kPage = QStringLiteral("Lis200Readout");
constexpr int kArchiveBoxColour = 14792072;  // red 136, green 181, blue 225

QString archiveBox(int archive)
{
  // Box numbers equal archive numbers except for archive 7, which has box 6. An archive without a
  // box gives an empty name, which setBox ignores.
  switch (archive) {
  case 1: case 2: case 3: case 4: case 5: return QStringLiteral("chkArc%1").arg(archive);
  case 7: return QStringLiteral("chkArc6");
  case 21: case 22: case 23: case 24: case 25: case 27: return QStringLiteral("chkArc%1").arg(archive);
  default: return {};
  }
}

void setBox(const ReadoutContext &ctx, const QString &box, const char *property, const QVariant &value)
{
  // Without controls or a box name nothing happens, so callers need no test of their own.
  if (ctx.controls && !box.isEmpty())
    ctx.controls->setValue(kPage, box, QLatin1String(property), value);
}

}  // namespace

// The boxes as the selection stands: TC devices offer archive 3 only, the second-flow boxes belong to
// the EK290, archives 24 and 25 are never offered.
void ShowArchiveBoxes(const TReadoutJob &job)
{
  const QString type = archivDeviceType(job);
  const TSettings &s = job.ctx.gre_Settings;
  const bool tc = isTcFamily(type), ek290 = type == QLatin1String("EK290");
  // For the TC family the user's selection is not consulted here; for other devices the box
  // follows mar_ReadArc.
  for (const int a : {1, 2, 3, 4, 5, 7})
    setBox(job.ctx, archiveBox(a), "enabled", tc ? a == 3 : s.mar_ReadArc[a]);
  for (const int a : {21, 22, 23, 27})
    setBox(job.ctx, archiveBox(a), "enabled", ek290 && s.mar_ReadArc[a]);
  // Both parameter boxes depend on the selection of archive 16, just as ReadOutArchives reads
  // archive 36 under that same flag.
  setBox(job.ctx, QStringLiteral("chkParam25"), "enabled", s.mar_ReadArc[16]);
  setBox(job.ctx, QStringLiteral("chkParam36"), "enabled", ek290 && s.mar_ReadArc[16]);
  setBox(job.ctx, archiveBox(24), "enabled", false);
  setBox(job.ctx, archiveBox(25), "enabled", false);
}

QByteArray AddRussianSimboltoArchive(const QString &text)
{
  return ReadoutTextBytes(text);
}

int CountArchivsToReadout(const TS2DeviceInfo &dev)
{
  // Archives in progress or already read count as well, so the total does not shrink when a pass
  // is repeated after some archives are finished.
  int n = 0;
  for (const TArchivData &a : dev.mrea_Archiv)
    n += a.men_State == asToReadout || a.men_State == asReadOutInProgress || a.men_State == asReadOutDone;
  return n;
}

// --- The archive pass -----------------------------------------------------------------------------

void ReadOutArchives(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  TSettings &s = ctx.gre_Settings;
  // The RDT head is written when the pass counter stands at 0; the increment that follows keeps a
  // repeated pass from writing a second head into the same file.
  job.gin_ArcCount = CountArchivsToReadout(job.dev);
  if (job.textMode() && ctx.gin_PressNumberArc == 0)
    job.steps.WriteRdtHead(job);
  ++ctx.gin_PressNumberArc;
  if (ctx.gbo_Debug)
    job.log(QStringLiteral("Опрашиваемый прибор содержит %1 архивов").arg(job.gin_ArcCount));

  const QString type = archivDeviceType(job);
  // TC devices always read archives 3 and 16; the user's choice comes back after the pass.
  const bool forceTc = isTcFamily(type);
  const bool user3 = s.mar_ReadArc[3], user16 = s.mar_ReadArc[16];
  // The destructor puts the two flags back on every way out, including an exception from Readout.
  // The values are taken before the loop overwrites them.
  struct Restore {
    TSettings &s;
    bool on, a3, a16;
    ~Restore()
    {
      if (on) {
        s.mar_ReadArc[3] = a3;
        s.mar_ReadArc[16] = a16;
      }
    }
  } restore{s, forceTc, user3, user16};

  // Declared outside the try block because the handler needs to know whether a parameter archive
  // was being read when the error came.
  int archive = 0;
  try {
    for (int pos = 1; pos <= comm::kArchiveSlots; ++pos) {
      // The loop runs over positions, not archive numbers: ConvertActualNumArc gives the number
      // for this device type, and a result outside 1..kArchiveSlots is skipped before it is used
      // as an index.
      if (!GetActualNumArc(type, pos))
        continue;
      archive = ConvertActualNumArc(type, pos);
      if (archive < 1 || archive > comm::kArchiveSlots)
        continue;
      CheckAbort(ctx);
      // The parameter list is read at most once successfully: mar_ReadArcOut16 keeps the result,
      // so a repeated pass reads it again only after a failure.
      if (archive == 16 && s.mar_ReadArc[16] && !s.mar_ReadArcOut16[16]) {
        if (!job.textMode()) {
          s.mar_ReadArcOut16[16] = job.steps.GetPametricArc(job, 1);
        } else if (!ctx.gbo_CurrentNumDev) {
          s.mar_ReadArcOut16[16] = job.steps.GetPametricArcTxt(job, 1);
          // For the EK290 the section is not closed here; its close follows with "2" after the
          // list of archive 36 has been read.
          if (type != QLatin1String("EK290"))
            job.rdtFile().CloseParamSection(QStringLiteral("1"), false);
          job.rdtFile().Save();
        }
        if (s.mar_ReadArcOut16[16])
          setBox(ctx, QStringLiteral("chkParam25"), "checked", true);
      }
      if (type == QLatin1String("EK290") && archive == 36 && s.mar_ReadArc[16] && !s.mar_ReadArcOut36[16]) {
        if (job.textMode()) {
          if (!ctx.gbo_CurrentNumDev) {
            job.rdtFile().Save();
            s.mar_ReadArcOut36[16] = job.steps.GetPametricArcTxt(job, 2);
            job.rdtFile().CloseParamSection(QStringLiteral("2"), true);
            job.rdtFile().Save();
          }
        } else {
          s.mar_ReadArcOut36[16] = job.steps.GetPametricArc(job, 2);
        }
        if (s.mar_ReadArcOut36[16])
          setBox(ctx, QStringLiteral("chkParam36"), "checked", true);
      }
      // The parameter steps above do not depend on this state. From here on, only archives marked
      // for reading, begun or done go further.
      const TArchivState state = job.dev.archiv(archive).men_State;
      if (state != asToReadout && state != asReadOutInProgress && state != asReadOutDone)
        continue;
      setProgress(ctx.pbArchive2, 0);
      setProgress(ctx.pbComData2, 0);
      ShowArchiveBoxes(job);
      // Must come before the selection is looked at below, so that archive 3 of a TC device is
      // read in session 0 whatever the user ticked.
      if (forceTc) {
        s.mar_ReadArc[3] = true;
        s.mar_ReadArc[16] = true;
      }
      if (state == asReadOutDone)
        continue;
      // The name stays empty for an archive that is not selected, which turns the three box
      // updates below into no-ops.
      const QString box = s.mar_ReadArc[archive] ? archiveBox(archive) : QString();
      setBox(ctx, box, "checkState", int(Qt::PartiallyChecked));
      // Session 0 follows the user's selection. Other sessions follow mar_ReadArcOut, which
      // Readout sets for archives that failed or came in with a record count other than the
      // announced one.
      const bool wanted = s.min_CurrentSession != 0 ? s.mar_ReadArcOut[archive] : s.mar_ReadArc[archive];
      if (wanted) {
        // DoConvertData files the timestamp of each record under this number, so it has to be set
        // before the transfer starts.
        s.min_CurrentArc = archive;
        Readout(job, archive);
      }
      setBox(ctx, box, "checkState", int(Qt::Checked));
      setBox(ctx, box, "color", kArchiveBoxColour);
      if (ctx.pbInfoConnect1)
        ctx.pbInfoConnect1->step();
    }
  } catch (...) {
    // An error in the middle of a parameter list would leave its section open in the RDT file; it
    // is closed and saved before the error goes on to the caller.
    if (job.textMode() && (archive == 16 || archive == 36) && job.rdtFile().ParamSectionOpen()) {
      job.rdtFile().CloseParamSection(archive == 16 ? QStringLiteral("1") : QStringLiteral("2"), false);
      job.rdtFile().Save();
    }
    throw;
  }
  if (ctx.pbInfoConnect1)
    ctx.pbInfoConnect1->toMaximum();
}

// --- One archive ----------------------------------------------------------------------------------

void Readout(TReadoutJob &job, int a)
{
  ReadoutContext &ctx = job.ctx;
  TSettings &s = ctx.gre_Settings;
  if (!GetActualNumArc(archivDeviceType(job), a))
    return;
  TArchivData &ad = job.dev.archiv(a);
  TCommClass &cc = job.cc();
  ctx.clock->wait(500);
  cc.CheckCommArc();
  ctx.clock->wait(500);
  job.log(QStringLiteral("Выборка архива %1").arg(a));
  // Drops the file object of the previous archive, so that agrFile opens one for this archive
  // instead of appending to the old one.
  job.agr.reset();
  qint64 hits = 0;
  // Counts belong to one archive: nothing of the previous one may close or number this one.
  job.gin_cLines = job.gin_cHits = 0;
  job.glw_OrdNoCurr = job.glw_OrdNoPrev = 0;

  ad.mst_Filename_txt = ctx.gst_FileName_txt;
  ad.men_State = asReadOutInProgress;
  if (ctx.gcl_Archiv) {
    ctx.gcl_Archiv->SetArchivNo(quint16(a));
    // A type number the definitions do not have keeps the archive's own definition; a defined type
    // of another class than the archive's, or not for this device, ends the archive.
    if (ctx.gcl_Archiv->HasArchivType(ad.min_Type)) {
      try {
        ctx.gcl_Archiv->SetArchivTypeNum(ad.min_Type);
      } catch (const EArchivDefError &e) {
        throw EArchiveNotDefined(QStringLiteral("Архив %1: %2").arg(a).arg(e.message()));
      }
    }
  }

  QString range;
  // A known position means an earlier attempt got that far, so reading resumes at the next record:
  // position 1200 with block size 10 gives "2;1201;;10".
  if (ad.mlo_Position != 0) {
    range = QStringLiteral("%1;%2;%3;%4").arg(QStringLiteral("2")).arg(ad.mlo_Position + 1).arg(QString()).arg(s.min_BlockSizeAll);
  } else {
    // Cleared first so that the flag reflects this choice of range alone. A resumed archive skips
    // this branch and keeps the mbo_SaveROPos of its first attempt.
    job.untilLastReadout = false;
    range = job.steps.SetReadOutRange(job, a);
    ad.mbo_SaveROPos = job.untilLastReadout;
  }
  // No range means no request to the device; the archive is left without a count, head or file.
  if (range.isEmpty())
    return;
  job.currentRange = range;

  bool errorMark = true;
  // Tells the handler below whether this archive opened a section, since an error can come before
  // that, for instance while the count is read.
  bool sectionBegun = false;
  try {
    ctx.clock->wait(500);
    hits = GetNoOfHits(job, a, range);
    // The count is raised before it is stored in gin_cHits, so the progress bar, the limit for
    // held records and the completeness test all work with the same number.
    if (job.multiBlock() && isTcTk(ctx.TypeDevice))
      ++hits;
    job.gin_cHits = hits;
    if (job.textMode() && hits > 0) {
      job.rdtFile().BeginSection(QStringLiteral("[Archive%1]").arg(a));
      sectionBegun = true;
      setProgress(ctx.pbArchive2, 0, 100);
    }
    job.log(QStringLiteral("Архив %1 запрошено: [%2], за указанный период %3 записей").arg(a).arg(range).arg(hits));
    ctx.gin_AnswerNumberRecording = 0;
    ctx.gin_AnswerNumber = 0;

    if (hits <= 0) {
      errorMark = false;
    } else {
      if (!job.textMode()) {
        // A file continued from an earlier attempt already has its head; a second one would land
        // between its rows.
        if (!agrFile(job, ad).Continued())
          MakeArchivHead(job, a);
      } else {
        MakeArchivHead(job, a);
        job.rdtFile().DrawName();
        ad.mst_Filename_txt = ctx.gst_FileName_txt;
      }
      if (!ctx.gbo_UsrCancel)
        Archiv(job, a);
      errorMark = false;

      if (job.gin_cLines > 0) {
        job.dev.min_Tries = 1;
        // The current number is 0 when the last line could not be converted; the number of the
        // line before it is used then.
        ad.mlo_Position = job.glw_OrdNoCurr > 0 ? job.glw_OrdNoCurr : job.glw_OrdNoPrev;
        job.log(QStringLiteral("Архив %1 записывается в файл %2")
                    .arg(a)
                    .arg(job.textMode() ? ctx.gst_FileName_txt : ad.mst_Filename));
        if (job.textMode()) {
          job.rdtFile().CloseSection();
          job.rdtFile().Save();
        } else {
          finishAgr(job, ad);
        }
        // The archive stays marked for a later session unless the counts agree: 98 lines of 100
        // announced leave the flag true, 100 of 100 clear it.
        s.mar_ReadArcOut[a] = !(job.gin_cLines == hits && hits != 0);
        setProgress(ctx.pbArchive2, 0);
        setProgress(ctx.pbComData2, 0);
      } else if (job.textMode()) {
        job.rdtFile().DiscardSection();  // no records: no section
      }
      if (job.gin_cLines > job.gin_cHits)
        job.log(QStringLiteral("Архив %1: получено записей %2 при объявленных %3").arg(a).arg(job.gin_cLines).arg(hits));
    }
    // An archive without records has no last record to note in the device.
    if (ad.mbo_SaveROPos && !errorMark && hits > 0 && job.gin_cLines > 0)
      SaveROInfo(job, a);
    if (!errorMark)
      ad.men_State = asReadOutDone;
  } catch (...) {
    // What was converted is kept: the file is saved and finished, the position follows the last
    // converted record, so a repeated attempt continues the same file after it.
    s.mar_ReadArcOut[a] = true;
    const qint64 last = job.glw_OrdNoCurr > 0 ? job.glw_OrdNoCurr : job.glw_OrdNoPrev;
    // Without a converted record the old position stays, so the next attempt asks for the same
    // range start again.
    if (job.gin_cLines > 0 && last > 0)
      ad.mlo_Position = last;
    try {
      if (job.textMode() && job.rdt) {
        // Only the section this archive opened is closed or dropped: never a trailer without it.
        if (sectionBegun && job.gin_cLines > 0)
          job.rdt->CloseSection();
        else if (sectionBegun)
          job.rdt->DiscardSection();
        const QString done = job.rdt->Finish();
        ad.mst_Filename_txt = done;
      } else if (!job.textMode()) {
        finishAgr(job, ad);
      }
    } catch (const EReadoutError &e) {
      // An error while finishing the file is only logged, so that the rethrow below still reports
      // the error that ended the reading.
      job.logError(e.message());
    }
    throw;
  }
}

// Asks the device how many records the range holds. An empty answer or the device's error answer
// counts as 0; an unreadable number, an implausibly large one or a failed exchange raises
// EArchiveReadErr.
qint64 GetNoOfHits(TReadoutJob &job, int a, const QString &range)
{
  ReadoutContext &ctx = job.ctx;
  // Logs the reason and returns the exception instead of throwing it, so the throw stands visibly
  // at each place of use.
  auto failed = [&](const QString &why) {
    job.logError(QStringLiteral("Архив %1: количество записей не считано (%2)").arg(a).arg(why));
    return EArchiveReadErr(QStringLiteral("Архив %1: количество записей не считано").arg(a));
  };
  QString answer;
  try {
    // User abort and loss of the modem line pass through unchanged, so the caller can tell them
    // from a read error of one archive. Their handlers stand before the general ones because the
    // first matching handler is taken.
    ReadValue(ctx, job.cc(), QStringLiteral("%1:V.A(%2)").arg(a).arg(range), smAll, &answer);
  } catch (const EUserAbort &) {
    throw;
  } catch (const comm::EModemNotReady &) {
    throw;
  } catch (const comm::EModemNoCarrier &) {
    throw;
  } catch (const comm::ECarrierLost &) {
    throw;
  } catch (const EReadoutError &e) {
    // The device's error answer ("(#0103)": nothing in the range) is its count: no records. Only a
    // failed exchange is a read error.
    if (answer.startsWith(QLatin1Char('#'))) {
      job.log(QStringLiteral("Архив %1: прибор ответил на запрос количества записей ошибкой (%2), записей нет")
                  .arg(a)
                  .arg(answer));
      return 0;
    }
    throw failed(e.message());
  } catch (const comm::ELinkError &e) {
    throw failed(e.message());
  } catch (const comm::EModemError &e) {
    throw failed(e.message());
  }
  if (answer.isEmpty())
    return 0;
  QString digits = answer;
  if (job.multiBlock()) {
    const QByteArray raw = rawBuffer(job);
    // The count stands between the first opening bracket and the next closing one: "(250)" gives
    // "250". Without a closing bracket the text is empty, fails the number conversion below and is
    // reported as a read error.
    const qsizetype open = raw.indexOf('(');
    const qsizetype close = open >= 0 ? raw.indexOf(')', open) : -1;
    digits = close > open ? QString::fromLatin1(raw.mid(open + 1, close - open - 1)) : QString();
    if (digits.contains(QLatin1String("0103")))
      return 0;
  }
  bool ok = false;
  const qint64 n = digits.trimmed().toLongLong(&ok);
  if (!ok)
    throw failed(QStringLiteral("'%1'").arg(digits));
  if (n > kMaxArchiveRecords)
    throw failed(QStringLiteral("%1 записей больше, чем прибор может хранить").arg(n));
  return n;
}

namespace {

// One value of the AGR head. The device's error answer to its address leaves the value out; a failed
// exchange ends the job.
QString headValue(TReadoutJob &job, int a, const QString &address)
{
  // Handed to ReadValue as an extra output, because the handler needs the device's text after the
  // call has thrown.
  QString answer;
  try {
    return ReadValue(job.ctx, job.cc(), address + QStringLiteral("(1)"), smNothing, &answer);
  } catch (const EReadOutErr &) {
    if (!answer.contains(QLatin1String("(#")))
      throw;
    job.logError(QStringLiteral("Архив %1: прибор ответил на запрос %2 ошибкой %3, значение в заголовок не записано")
                     .arg(a)
                     .arg(address, answer));
    return QString();
  }
}

}  // namespace

// Text mode stores just the device's line of value sources. AGR mode first loads descriptions,
// units and sources into the definitions, then reads the head values one by one and writes the
// head.
void MakeArchivHead(TReadoutJob &job, int a)
{
  ReadoutContext &ctx = job.ctx;
  if (ctx.gbo_UsrCancel)
    return;
  TCommClass &cc = job.cc();
  TArchivDef *def = ctx.gcl_Archiv;
  if (!job.textMode() && def) {
    // Descriptions and units are loaded before the sources, because a device that refuses its
    // sources has its columns named by these descriptions.
    def->SetDLAHeadline(ReadValue(ctx, cc, QStringLiteral("%1:V.2(1)").arg(a), smOrder), hltDescription);
    def->SetDLAHeadline(ReadValue(ctx, cc, QStringLiteral("%1:V.3(1)").arg(a), smOrder), hltDimension);
  }
  QString sources, answer;
  bool refused = false;
  try {
    sources = ReadValue(ctx, cc, QStringLiteral("%1:V.4(1)").arg(a), smOrder, &answer);
    // The refusal can also arrive as an ordinary answer without an exception; both ways lead to
    // the same handling below.
    refused = !job.textMode() && sources.contains(QLatin1String("(#"));
  } catch (const EReadOutErr &) {
    // A device that refuses to name the sources of its values is read by their descriptions in AGR mode.
    if (job.textMode() || !def || !answer.contains(QLatin1String("(#")))
      throw;
    refused = true;
  }
  if (job.textMode()) {
    // Puts the start, end and check characters back around the text, so that the RDT file holds
    // the line as a full telegram. In multi-block mode the raw bytes are written instead.
    const QString line = ctx.gstr_BegChar + sources + ctx.gstr_EndChar + ctx.gstr_ch_BCC;
    if (line.contains(QLatin1String("NO CARRIER"))) {
      ctx.ask(QStringLiteral("NO CARRIER"), comm::UserPrompt::mtWarning, comm::UserPrompt::mbOK, comm::UserPrompt::mrOk);
      throw comm::EModemNoCarrier(QStringLiteral("Нет несущей"));
    }
    job.rdtFile().AppendLine(job.multiBlock() ? rawBuffer(job) : comm::bytesOfText(line));
    return;
  }
  if (!def)
    return;
  if (refused) {
    // What the device does not say is said: without descriptions either, the definitions name the columns.
    sources.clear();
    const QString error = answer.mid(answer.indexOf(QLatin1String("(#")));
    job.logError(def->NamedByDevice()
                     ? QStringLiteral("Архив %1: прибор ответил на запрос источников значений ошибкой %2; столбцы "
                                      "названы по описаниям значений")
                           .arg(a)
                           .arg(error)
                     : QStringLiteral("Архив %1: прибор ответил на запрос источников значений ошибкой %2 и не дал их "
                                      "описаний; столбцы названы по описаниям архивов в порядке значений")
                           .arg(a)
                           .arg(error));
  }
  def->SetDLAHeadline(sources, hltSource);
  if (const QStringList unnamed = def->UnidentifiedColumns(); !unnamed.isEmpty())
    job.logError(QStringLiteral("Архив %1: прибор не назвал ни адресом, ни описанием значения %2; в файл они не записаны")
                     .arg(a)
                     .arg(unnamed.join(QStringLiteral(", "))));
  job.headList = def->GetHeadData();
  job.log(QStringLiteral("Архив %1: Считывание данных заголовка").arg(a));
  setProgress(ctx.pbComData2, 0, int(job.headList.size()));
  // Entries starting with "$" are system values and stay for the definitions to resolve; the
  // others are device addresses. Each is replaced in its own place, so the list handed to
  // SetHeadData keeps the order of GetHeadData.
  for (QString &entry : job.headList) {
    if (!entry.startsWith(QLatin1Char('$')))
      entry = headValue(job, a, entry);
    if (ctx.pbComData2)
      ctx.pbComData2->step();
  }
  // Head values and version texts must be in the definitions before WriteHead, which is given that
  // object to write from.
  def->SetHeadData(job.headList);
  def->setVersionInfo({GetQuorvelAnalizVersion(ctx.gst_Path), GetApplicationVersion(), GetApplicationBuildDate()});
  agrFile(job, job.dev.archiv(a)).WriteHead(*def, job.deviceNumber.isEmpty() ? ctx.gst_DeviceNo : job.deviceNumber);
}

// Transfers the records of job.currentRange. ProtDriver calls the block callback while it runs, so
// by the time it returns the rows are stored or held and the counters are set; what remains is to
// settle the held records and turn the status into an exception.
void Archiv(TReadoutJob &job, int a)
{
  ReadoutContext &ctx = job.ctx;
  TArchivData &ad = job.dev.archiv(a);
  TCommClass &cc = job.cc();
  job.log(QStringLiteral("Архив %1: Старт считывания").arg(a));
  setProgress(ctx.pbArchive2, 0, int(qMin<qint64>(job.gin_cHits, INT_MAX)));
  job.gin_cLines = 0;
  // Both numbers start at the resume position, so if the first line cannot be converted the
  // fallback to the previous number still gives the old position, not 0.
  job.glw_OrdNoCurr = job.glw_OrdNoPrev = ad.mlo_Position;
  job.recordsKept = 0;
  job.ordNoKept = ad.mlo_Position;
  job.heldRdt.clear();
  job.heldAgr.clear();

  // The driver takes its arguments by reference, hence the local variables for the unused text and
  // the item.
  auto setBuffer = [&](qint64 size) {
    QString none;
    qint64 item = comm::svCheckParity;
    cc.ProtDriver(comm::fnSetSingleValue, none, item, size);
  };
  setBuffer(kBlockBufferSize);
  // Restores the driver's value on every way out, also when the transfer or one of the checks
  // after it throws.
  struct Reset {
    std::function<void()> f;
    ~Reset() { f(); }
  } reset{[&] { setBuffer(1024); }};

  job.log(QStringLiteral("Архив %1: Идёт считывание").arg(a));
  TArchivCallBack callBack(job);
  // The driver gets a pointer to this object, so it and callBack must live until ProtDriver has
  // returned.
  comm::TBlockCallback driver([&](int fn, QString &block, qint64 &p1, qint64 &p2) { return callBack(fn, block, p1, p2); });
  QString request = QStringLiteral("%1:V.0(%2)").arg(a).arg(job.currentRange);
  qint64 p1 = 'R', p2 = 3;
  const int status = cc.ProtDriver(comm::fnReceive, request, p1, p2, comm::TDriverPtr{&driver, {}});
  // Both values are taken before settleHeldRecords, which may set the line count back: with 100
  // announced and 121 received it would become 100, and the overrun could no longer be detected or
  // reported.
  const bool beyond = beyondAnnouncedCount(job);
  const qint64 received = job.gin_cLines;
  settleHeldRecords(job, status == 0);
  // A cancel by the user is tested first, so that it is not reported as a read error of the
  // archive.
  if (status == comm::stAbort || (status != 0 && ctx.gbo_UsrCancel))
    throw comm::EModemAbort(JobMsgDecoder(comm::stAbort));
  if (status != 0 && beyond)
    throw EArchiveReadErr(QStringLiteral("Архив %1: прибор передал записей больше объявленных (%2 из %3), считывание прервано")
                              .arg(a)
                              .arg(received)
                              .arg(job.gin_cHits));
  if (status != 0)
    throw EArchiveReadErr(DriverStatusText(status));
  // The callback has counted the records of every answer it was handed; adding the last answer's
  // count again would report more lines than were read (and the archive as incomplete).
  if (job.multiBlock() && job.gin_cLines == 0)
    job.gin_cLines = ctx.iCountTelegrammInAnswer;
  job.log(QStringLiteral("Архив %1: Считано строк %2").arg(a).arg(job.gin_cLines));
  ctx.gin_AnswerNumber = 0;
}

// --- Block callback -------------------------------------------------------------------------------

int TArchivCallBack::operator()(int, QString &block, qint64 &, qint64 &)
{
  TReadoutJob &job = m_job;
  ReadoutContext &ctx = job.ctx;
  int result = 0;
  try {
    if (block.contains(QLatin1String("NO CARRIER"))) {
      ctx.ask(QStringLiteral("NO CARRIER"), comm::UserPrompt::mtWarning, comm::UserPrompt::mbOK, comm::UserPrompt::mrOk);
      return 0;
    }
    // The bytes are stored before the lines are converted, because the split at the announced
    // count relies on recordsKept as it stood before this block.
    if (job.textMode()) {
      if (!job.multiBlock())
        appendBlockWithinCount(job, comm::bytesOfText(block));
      else if (pastAnnouncedCount(job))
        job.heldRdt += rawBuffer(job) + "\r\n";
      else
        job.rdtFile().AppendLine(rawBuffer(job));
    }
    // These devices are counted by the driver's number of telegrams per answer; in the other cases
    // DoConvertData counts each line. The two conditions exclude each other, so no record is
    // counted twice.
    if (job.multiBlock() && !isTcTk(ctx.TypeDevice))
      job.gin_cLines += ctx.iCountTelegrammInAnswer;
    const auto status = [&] {
      if (ctx.pbArchive2)
        ctx.pbArchive2->setPosition(int(qMin<qint64>(job.gin_cLines, INT_MAX)));
      ctx.actions->setStatusText(QStringLiteral("Телеграмма %1 из %2").arg(job.gin_cLines).arg(job.gin_cHits));
    };
    status();

    QString line;
    // A block "A\r\nB\r\n" gives the lines A and B and no third one, since the last LF is not
    // collected. A block without CR still gets one step, even when it is empty.
    bool stepped = false;    // a line step ran in this block
    bool collected = false;  // characters collected since the last line step
    for (const QChar c : block) {
      // A raw answer of the multi-block mode: its block check follows the end character.
      if (job.multiBlock() && (c == QChar(0x03) || c == QChar(0x04)))
        break;
      // CR alone ends a line. The LF after it is a control character and is dropped by the test
      // for codes above 31.
      if (c == QLatin1Char('\r')) {
        result = DoConvertData(line);
        stepped = true;
        collected = false;
        line.clear();
        if (result != 0)
          break;
      } else if (c.unicode() > 31) {
        line += c;
        collected = true;
      }
    }
    // The text after the last CR is the block's last line; a block that ends in CR LF has none.
    if (result == 0 && (collected || !stepped))
      result = DoConvertData(line);
    status();
    // A device that keeps sending past its count is cut off.
    if (result == 0 && beyondAnnouncedCount(job))
      result = comm::stMemory;
  } catch (...) {
  }
  return result;
}

// Converts one line, files its timestamp and stores the row. A line that cannot be converted gets
// order number 0 but is still stored and counted, so the line count stays comparable with the
// announced one.
int TArchivCallBack::DoConvertData(const QString &line)
{
  TReadoutJob &job = m_job;
  ReadoutContext &ctx = job.ctx;
  TSettings &s = ctx.gre_Settings;
  // An empty line returns a non-zero status, which ends the processing of the block in the caller.
  if (line.isEmpty())
    return comm::stOrdNoFailure;
  const int arc = qBound(0, s.min_CurrentArc, comm::kArchiveSlots);
  // The number moves to "previous" before the conversion, so it is still at hand when this line
  // yields 0.
  job.glw_OrdNoPrev = job.glw_OrdNoCurr;
  s.mar_CurrentTelegram[arc].clear();
  QString row = line;
  // In the multi-block mode the line is one record of the raw buffer: its own bytes are converted.
  const QByteArray record = QByteArray(1, '\x02') + comm::bytesOfText(line);
  // The buffer points into record without copying it, so record has to outlive the conversion. The
  // 0x02 put in front fills byte 0, where a start character is expected.
  const TMultiBlockBuffer multi{reinterpret_cast<const quint8 *>(record.constData()), int(record.size())};
  try {
    if (ctx.gcl_Archiv)
      job.glw_OrdNoCurr = ctx.gcl_Archiv->Convert(row, s.mar_CurrentTelegram[arc], job.multiBlock() ? &multi : nullptr);
    else
      job.glw_OrdNoCurr = 0;
  } catch (...) {
    job.glw_OrdNoCurr = 0;
  }
  if (!s.mar_CurrentTelegram[arc].isEmpty())
    s.mar_CurrentValue[arc] = SringToDateTimeDouble(s.mar_CurrentTelegram[arc]);
  // Decided before the counter goes up: with 100 announced, the hundredth record finds 99 kept and
  // goes into the file, the next one is held.
  const bool held = pastAnnouncedCount(job);
  if (!held) {
    ++job.recordsKept;
    if (job.glw_OrdNoCurr > 0)
      job.ordNoKept = job.glw_OrdNoCurr;
  }
  try {
    if (!job.textMode() && job.agr) {
      // Multi-block rows are written as received, without the added start character; otherwise the
      // converted row is written.
      const QByteArray bytes = job.multiBlock() ? record.mid(1) + "\r\n" : TAgrFile::RowBytes(row);
      if (held)
        job.heldAgr += bytes;
      else
        job.agr->AppendRaw(bytes);
    }
    if (!job.multiBlock() || isTcTk(ctx.TypeDevice)) {
      ++job.gin_cLines;
      ++ctx.gin_cLinesBlock;
    }
    // Limits what an interrupted transfer can lose to roughly the last hundred lines.
    if (ctx.gin_cLinesBlock > kSaveEveryLines) {
      if (job.textMode())
        job.rdtFile().Save();
      else if (job.agr)
        job.agr->Save();
      ++job.intermediateSaves;
      ctx.gin_cLinesBlock = 0;
    }
  } catch (...) {
  }
  return 0;
}

// --- Position write-back --------------------------------------------------------------------------

void SaveROInfo(TReadoutJob &job, int a)
{
  ReadoutContext &ctx = job.ctx;
  if (!GetActualNumArc(archivDeviceType(job), a))
    return;
  try {
    ctx.clock->wait(100);
    // The access level selects the instance whose read-out mark is set; clamping to 0..6 keeps the
    // table index in range.
    const int i = TInstance.at(size_t(qBound(0, int(job.dev.men_Access), 6)));
    TCommClass &cc = job.cc();
    // Archive 3, letter 1 and instance 3 give the address "3:B13.0".
    const auto address = [&](int letter) { return QStringLiteral("%1:B%2%3.0").arg(a).arg(letter).arg(i); };
    ReadValue(ctx, cc, address(1) + QStringLiteral("(1)"), smAll);
    const QString first = ctx.gcl_Archiv ? ctx.gcl_Archiv->GetDataString(1) : QString();
    WriteValueOrRaise(cc, address(1), QStringLiteral("1"));
    WriteValueOrRaise(cc, address(2), first);
    WriteValueOrRaise(cc, address(3), ctx.gre_Settings.mst_Reader);
    job.log(QStringLiteral("Архив %1: Установка информации о считывании инстанции %2, значение %3").arg(a).arg(i).arg(first));
  } catch (...) {
    // A failed write-back is logged and not passed on: the records are already saved, so Readout
    // still marks the archive as done.
    job.logError(QStringLiteral("Ошибка установки информации о считывании в архиве %1").arg(a));
  }
}

}  // namespace quorvel::readout
