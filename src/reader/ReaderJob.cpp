/*
 * Runs one interactive read-out of the current device and turns range texts into the parameters
 * each try reads with. btnConnectClick prepares settings and window, then loops: readOnce builds
 * fresh parameters through CreateParams and CheckRoRange, the returned code is judged, and pause
 * separates the tries. Every job that gets past the start checks ends in finish, which closes the
 * link and, except for Modbus, has processFiles seal, store and report the files. State is shared
 * through the ReadoutContext: gbo_Busy bars a second start, gbo_UsrCancel stops the loop, and
 * min_CurrentSession tells a first try from a resumed one. Free helpers handle device folders,
 * sibling streams and protocol lists.
 */
#include "reader/ReaderJob.h"

#include "common/Conversions.h"
#include "common/DateWindows.h"
#include "common/FirebirdUtils.h"
#include "common/TreeItems.h"
#include "reader/ReaderState.h"
#include "common/Token.h"
#include "common/WinPath.h"
#include "readout/ArchivDef.h"
#include "readout/DeviceInfo.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutFiles.h"
#include "readout/ReadoutHelpers.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace quorvel::reader {

using readout::TRoRange;

namespace {

constexpr int kRangeError = 10;
// Upper bound of one wait inside pause, and so roughly the longest time a cancel goes unnoticed
// there.
constexpr qint64 kPauseSliceMs = 100;
const QString kFormReadOut = QStringLiteral("FormReadOut");
const QString kLis200Page = QStringLiteral("Lis200Readout");
const QString kDeviceCard = QStringLiteral("Lis200ViewDeviceDetails");

// The number a text starts with: a well-formed number gives its value, a malformed one the value of the
// part before the first character that does not belong to a number.
double leadingNumber(const QString &text)
{
  static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d*(\\.\\d*)?([eE][+-]?\\d+)?"));
  const QString head = number.match(text).captured(0).trimmed();
  return head.toDouble();
}

bool toNumber(const QString &text, double &value)
{
  bool ok = false;
  value = text.trimmed().toDouble(&ok);
  return ok;
}

// men_RORange is one field for the whole record, so after a run over several archives it holds the
// range of the last one set; men_ArrRORange keeps one per archive.
void setRange(readout::TReadoutParameter &p, int n, TRoRange range)
{
  p.men_RORange = range;
  p.men_ArrRORange[n] = range;
}

// Splits "la:12D" into the prefix "LA" and the rest "12D". The prefix is upper-cased for
// comparison, the rest keeps its case.
QString prefixOf(const QString &text, QString *rest = nullptr)
{
  QString r = text.trimmed();
  const QString prefix = common::Token(r, QStringLiteral(":"));
  if (rest)
    *rest = r;
  return prefix.toUpper();
}

// Codes that end the job without another try: 0 to 99 and 110 to 199. Codes 100 to 109, 200 and
// above, and negative ones leave room for a retry. Final does not mean successful; finish treats 0
// alone as success.
bool isFinal(int code)
{
  return (code >= 0 && code <= 99) || (code >= 110 && code <= 199);
}

}  // namespace

// The range kind is stored as soon as the prefix is recognised, before the number is checked, so a
// result of 10 can leave p changed. An unknown prefix leaves the range kind alone but still writes
// the value. Only an archive number outside 0 to kArchiveSlots leaves p untouched.
int CheckRoRange(const comm::TSettings &s, readout::TReadoutParameter &p, const QString &text, int n)
{
  if (n < 0 || n > comm::kArchiveSlots)
    return kRangeError;
  QString rest;
  const QString prefix = prefixOf(text, &rest);
  QString fromRest, toRest;
  const QString fromPrefix = prefixOf(s.mst_fromRORange, &fromRest);
  const QString toPrefix = prefixOf(s.mst_toRORange, &toRest);
  int result = kRangeError;
  bool keepLow = false;
  if (prefix == QLatin1String("RO")) {
    setRange(p, n, readout::roUntil);
    result = 0;
  } else if (prefix == QLatin1String("TA") && fromPrefix == QLatin1String("TA") && toPrefix == QLatin1String("TA")) {
    setRange(p, n, readout::roInterval);
    double low = 0, high = 0;
    toNumber(common::ReplaceComma(fromRest), low);
    p.mdo_ArrValue[n] = low;
    if (toNumber(common::ReplaceComma(toRest), high)) {
      p.mdo_ArrValueHigh[n] = high;
      result = 0;
    }
    // A bare "TA" keeps the lower bound of the from text.
    keepLow = rest.trimmed().isEmpty();
  } else if (prefix == QLatin1String("TO")) {
    setRange(p, n, readout::roUntil);
    // Changes rest in place, so both the strict check here and leadingNumber at the end see a
    // decimal point.
    common::ReplaceComma(rest);
    double v = 0;
    if (toNumber(rest, v))
      result = 0;
  } else if (prefix == QLatin1String("LA")) {
    qsizetype digits = 0;
    while (digits < rest.size() && rest.at(digits).isDigit())
      ++digits;
    // The unit is the character directly after the digits: "LA:12D" means 12 days, "LA:3M" months.
    // A missing or different unit, as in "LA:12", means hours.
    const QChar unit = digits < rest.size() ? rest.at(digits).toUpper() : QChar();
    setRange(p, n, unit == u'D' ? readout::roLastDays : unit == u'M' ? readout::roLastMonth : readout::roLastHours);
    result = 0;
  } else if (prefix == QLatin1String("MO")) {
    setRange(p, n, readout::roWithMode);
    double mode = 0;
    // The mode is rounded for the check, so "4.4" passes as 4, but the value stored below stays
    // 4.4.
    if (toNumber(rest, mode) && qRound(mode) >= 0 && qRound(mode) <= 4)
      result = 0;
  }
  // Also runs after a failed check, so a malformed text leaves its leading number, or 0, in the
  // archive's value.
  if (!keepLow)
    p.mdo_ArrValue[n] = leadingNumber(rest);
  return result;
}

void CreateParams(const comm::TSettings &s, readout::TReadoutParameter &p, int rangeChoice, const QString &deviceType)
{
  // The defaults go in first because archives skipped below keep them, and because the result of
  // CheckRoRange is not looked at: a text it cannot read leaves the default range kind.
  readout::SetJobParameterDefaults(p, s);
  static const char *prefixes[] = {"RO:", "MO:", "TO:", "TA:"};
  for (int n = 0; n <= comm::kArchiveSlots; ++n) {
    if (!readout::GetActualNumArc(deviceType, n))
      continue;
    // Only a resumed try, with a session other than 0, treats the interrupted archive differently;
    // the other archives get the general range text again.
    if (s.min_CurrentSession != 0 && n == s.min_CurrentArc) {
      // Clamping keeps the index inside the four prefixes: -1 acts as 0 ("RO:") and 7 as 3
      // ("TA:").
      const QString prefix = QLatin1String(prefixes[std::clamp(rangeChoice, 0, 3)]);
      const double position = common::ValueOfDateTime(s.mar_CurrentValue[n]);
      // Fixed notation with ten decimals keeps the fraction of the position and avoids an
      // exponent.
      CheckRoRange(s, p, prefix + QString::number(position, 'f', 10), n);
    } else {
      CheckRoRange(s, p, s.mst_RORange, n);
    }
  }
}

bool AllArchivesChosen(const QString &type, const comm::TSettings &s)
{
  // The type is matched by substring and the first hit decides, so a type containing "290" gets
  // the long list even if it also contains "TC" or "TK".
  QList<int> needed;
  if (type.contains(QStringLiteral("290")))
    needed = {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 27};
  else if (type.contains(QStringLiteral("TC")) || type.contains(QStringLiteral("TK")))
    needed = {3, 16};
  else
    needed = {1, 2, 3, 4, 5, 7, 16};
  return std::all_of(needed.begin(), needed.end(), [&](int n) { return s.mar_ReadArc[n]; });
}

// Only a device still in the unsorted folder is moved, so one that already sits in another folder
// stays there. The invalid QVariant given as the default marks a missing folder or device, and
// then nothing is written.
bool MoveDeviceToProcessedFolder(common::FirebirdDatabase &db, qint64 devNum)
{
  auto folder = [&db](const char *kind) {
    return common::GetQueryAloneFieldValue(db, QStringLiteral("select CUSTNUM from Cust where KIND = :p1"),
                                           QLatin1String(kind), QVariant());
  };
  const QVariant unsorted = folder("unsorted");
  const QVariant processed = folder("processed");
  if (!unsorted.isValid() || !processed.isValid())
    return false;
  const QVariant custNum = common::GetQueryAloneFieldValue(
      db, QStringLiteral("select CUSTNUM from Devices where DevNum = :p9"), devNum, QVariant());
  if (!custNum.isValid() || custNum.toLongLong() != unsorted.toLongLong())
    return false;
  common::ExecIBQueryInTransaction(db, QStringLiteral("Update Devices SET CustNum = :p9 WHERE Devnum = :pdn"),
                                   QVariantList{processed, devNum});
  return true;
}

common::TreeItem *SelectOtherThreadOfEK290(common::TreeItem *node)
{
  if (!node)
    return nullptr;
  // ".2" is tested before ".1", so a text containing both counts as the second stream.
  if (node->text().contains(QStringLiteral(".2")))
    return node->getPrevSibling();
  if (node->text().contains(QStringLiteral(".1")))
    return node->getNextSibling();
  return nullptr;
}

// Each non-empty list starts with the protocol found in the panel's name; ReturnProtocolIfNotSaved
// relies on this when it selects item 0 to restore that protocol.
QStringList ProtocolChoicesIfNotSaved(const QString &tempNameQS, const QString &type)
{
  const bool mmsType = type.contains(QStringLiteral("FC")) || type.contains(QStringLiteral("QS"));
  if (tempNameQS.contains(QStringLiteral("Modbus")))
    return {QStringLiteral("Modbus"), mmsType ? QStringLiteral("MMS") : QStringLiteral("Lis200")};
  if (tempNameQS.contains(QStringLiteral("Lis200"))) {
    if (type.contains(QStringLiteral("TC2")) || type.contains(QStringLiteral("TK220")) ||
        type.contains(QStringLiteral("ОРН-TK12")))
      return {QStringLiteral("Lis200")};
    return {QStringLiteral("Lis200"), QStringLiteral("Modbus")};
  }
  if (tempNameQS.contains(QStringLiteral("MMS")) && mmsType)
    return {QStringLiteral("MMS"), QStringLiteral("Modbus")};
  return {};
}

void ReturnProtocolIfNotSaved(ReaderState &st, readout::FrameControls &c, const QString &gsTempNameQS,
                              const QString &typeDevice, bool movingThroughHistory)
{
  if (!st.bChangeProtocolSave)
    return;
  st.bChangeProtocolNotOpenProperty = false;
  if (movingThroughHistory) {
    const QStringList choices = ProtocolChoicesIfNotSaved(gsTempNameQS, typeDevice);
    if (!choices.isEmpty()) {
      const QString page = QStringLiteral("FrameEditingDevicesOptionsLis200");
      // The items go in before the index, because the index refers to the new list.
      c.setValue(page, QStringLiteral("cbbSetNewProtocol"), QStringLiteral("items"), choices);
      c.setValue(page, QStringLiteral("cbbSetNewProtocol"), QStringLiteral("currentIndex"), 0);
    }
  }
  // The unsaved change is dropped even when no list was refilled, so a second call returns at
  // once.
  st.bChangeProtocolSave = false;
}

// -------------------------------------------------------------------------------------------------------------

TReaderJob::TReaderJob(readout::ReadoutContext &c, common::FirebirdDatabase &db, readout::FrameControls &controls,
                       TReaderJobHost &host)
    : ctx(c), m_db(db), m_controls(controls), m_host(host)
{
}

// The context only borrows the definitions owned by m_archiv. The comparison leaves alone a
// pointer that someone else has put there, and the context must outlive the job.
TReaderJob::~TReaderJob()
{
  if (ctx.gcl_Archiv == m_archiv.get())
    ctx.gcl_Archiv = nullptr;
}

// The entry exists from the first standard read-out until finish, so the result is also null when
// the readOut hook does the reading.
comm::TCommClass *TReaderJob::openLink() const
{
  return m_entry ? m_entry->link.CommClass.get() : nullptr;
}

void TReaderJob::log(const QString &text)
{
  readout::Write2Log(ctx, ctx.gst_LogFile, readout::kLogMessage, text);
}

void TReaderJob::setCaption(const char *frame, const char *control, const QString &text)
{
  m_controls.setValue(QLatin1String(frame), QLatin1String(control), QStringLiteral("text"), text);
}

void TReaderJob::setEnabled(const char *frame, const char *control, bool on)
{
  m_controls.setEnabled(QLatin1String(frame), QLatin1String(control), on);
}

// Archives not listed keep the output flag they had.
void TReaderJob::copySelection(std::initializer_list<int> archives)
{
  comm::TSettings &s = ctx.gre_Settings;
  for (const int n : archives)
    s.mar_ReadArcOut[n] = s.mar_ReadArc[n];
}

// Takes back the control changes btnConnectClick has made by the time the user declines a partial
// selection. gbo_Busy is not set at that point and needs no reset.
void TReaderJob::abortBeforeStart()
{
  m_host.QuickReadPanelsEnabled(true);
  setEnabled("FormReadOut", "pnlDatabaseUpdate", true);
  setEnabled("FormReadOut", "pnl19", true);
  setCaption("Lis200ViewDeviceDetails", "btnFastReadout", QStringLiteral("Запуск"));
  setCaption("Lis200Readout", "btnConnectLis200", QStringLiteral("Подключить"));
}

void TReaderJob::btnDisconnectClick()
{
  // Only raises the flag; the loop in btnConnectClick and the wait in pause poll it, and finish
  // clears it along with gbo_Busy.
  ctx.gbo_UsrCancel = true;
  ctx.gre_Settings.min_CurrentSession = 0;
  ctx.gin_PressNumberArc = 0;
  if (!ctx.paramMOdbusChaked) {
    setEnabled("Lis200Readout", "btnReadoutArc", false);
    for (const char *panel : {"pnlsldngvmdfrmspntdArchivaRead", "pnlsldngvmdfrmspntdTamplateRead",
                              "pnlsldngvmdfrmspntdValueRead"})
      setEnabled("Lis200Readout", panel, true);
  }
  setEnabled("FormReadOut", "pnlDatabaseUpdate", true);
  setEnabled("FormReadOut", "pnl19", true);
}

int TReaderJob::readOnce()
{
  comm::TSettings &s = ctx.gre_Settings;
  readout::TS2DeviceInfo dev;
  readout::PrepareJobDeviceInfo(dev, s);
  // PrepareDla2Fcs: a missing ARCHIV.DEF leaves the definitions as they are.
  try {
    // Built into a local first: if the constructor throws, m_archiv and the context's pointer both
    // stay as they were. After the swap the pointer must be renewed at once, since the old object
    // is gone.
    auto def = std::make_unique<readout::TArchivDef>(common::withTrailingSlash(ctx.gst_Path) + QStringLiteral("ARCHIV.DEF"));
    m_archiv = std::move(def);
    ctx.gcl_Archiv = m_archiv.get();
  } catch (...) {
  }
  readout::TReadoutParameter parameter;
  // gDeviceRecord was cleared when the job started, so the first try has no device type from it
  // and falls back to the full archive set.
  CreateParams(s, parameter, m_host.RangeChoice(), ctx.gDeviceRecord.mst_DeviceType);
  ctx.gre_Parameter = parameter;
  ctx.gin_PressNumberArc = 0;
  if (bFastReadoutClick)
    ctx.Readoutready = true;
  // Points at a local variable. The catch-all below makes sure the reset to null is reached before
  // dev goes out of scope.
  ctx.gcl_S2DevData = &dev;
  // Counted before the read, so a read-out that fails or throws counts too; btnConnectClick uses
  // this to tell whether anything was attempted.
  ++m_readouts;
  int code = 0;
  m_failure.clear();
  try {
    if (readOut) {
      code = readOut(parameter, dev);
    } else {
      // Created on the first try and kept for the later ones, so prepareEntry runs once per job,
      // not once per try.
      if (!m_entry) {
        m_entry = std::make_unique<readout::TReadoutEntry>(ctx, steps);
        if (prepareEntry)
          prepareEntry(*m_entry);
      }
      code = m_entry->GetDataFromS2Dev(QString(), parameter, dev);
      m_failure = m_entry->lastError;
    }
  } catch (...) {
    // Exceptions become a text and a job code here, so the loop handles them like any returned
    // failure.
    m_failure = readout::TReadoutEntry::ExceptionText(std::current_exception());
    code = readout::TReadoutEntry::JobCodeOf(std::current_exception(), ctx);
  }
  ctx.gcl_S2DevData = nullptr;
  return code;
}

bool TReaderJob::pause()
{
  comm::TSettings &s = ctx.gre_Settings;
  log(QStringLiteral("Повтор задания будет выполнен через %1 сек.").arg(s.min_DialInterval));
  comm::Clock &clock = *ctx.clock;
  // Widened before the multiplication so that a long interval cannot overflow int. An interval of
  // 3 gives 3000 ms, waited in about 30 slices; 0 returns without waiting.
  const qint64 until = clock.nowMs() + qint64(s.min_DialInterval) * 1000;
  for (qint64 now = clock.nowMs(); now < until && !ctx.gbo_UsrCancel; now = clock.nowMs())
    clock.wait(std::min(kPauseSliceMs, until - now));
  return !ctx.gbo_UsrCancel;
}

int TReaderJob::btnConnectClick()
{
  // A second start while a job runs changes nothing.
  if (ctx.gbo_Busy)
    return -1;
  comm::TSettings &s = ctx.gre_Settings;
  // Asked before any control is changed, so a refusal can return without undoing anything.
  if (!m_host.SaveConnectOptions())
    return -1;
  m_host.StoreRangeChoice();
  ctx.GetLogMany = false;
  setCaption("Lis200ViewDeviceDetails", "btnFastReadout", QStringLiteral("Остановить"));
  setEnabled("FormReadOut", "pnlDatabaseUpdate", false);
  setEnabled("FormReadOut", "pnl19", false);

  {
    // Stores the type EK280R as EK280 before reading. Trimming keeps padding in the column from
    // hiding a match.
    auto q = common::OpenIBQuery(&m_db, QStringLiteral("select * from Devices where DevNum = :p9"), ctx.NumberDevice);
    if (!q->eof() && q->value(QStringLiteral("TYPE")).toString().trimmed() == QLatin1String("EK280R"))
      common::ExecIBQueryInTransaction(m_db, QStringLiteral("Update Devices SET TYPE = :p3 WHERE Devnum = :pdn"),
                                       QVariantList{QStringLiteral("EK280"), ctx.NumberDevice});
  }
  m_host.QuickReadPanelsEnabled(false);
  // Fixed here for the whole job: it picks the page, skips the archive question, and later decides
  // whether finish processes files.
  ctx.paramMOdbusChaked = ctx.nameQS.contains(QStringLiteral("Modbus"));
  m_controls.setValue(ctx.paramMOdbusChaked ? QStringLiteral("ModbusReadout") : kLis200Page,
                      ctx.paramMOdbusChaked ? QStringLiteral("btnConnectModbus") : QStringLiteral("btnConnectLis200"),
                      QStringLiteral("color"), QStringLiteral("yellow"));
  {
    auto q = common::OpenIBQuery(&m_db, QStringLiteral("select * from Z_PUNKT where KPRGNUM = :p2"), ctx.NumberDevice);
    const QDateTime last = q->eof() ? QDateTime() : q->value(QStringLiteral("CALIBRATIONDATE")).toDateTime();
    if (last.isValid())
      log(QStringLiteral("Quorvel_RDM.exe дата последнего изменения = ") +
          last.toString(QStringLiteral("dd.MM.yy hh:mm:ss")));
  }
  // The conditions are evaluated in order, so the user is asked only for a LIS-200 read-out over
  // its own protocol with a needed archive missing.
  if (s.min_LIS == 200 && !ctx.paramMOdbusChaked && !AllArchivesChosen(ctx.TypeDevice, s) &&
      !m_host.ConfirmPartialSelection()) {
    abortBeforeStart();
    return -1;
  }
  ctx.gDeviceRecord = readout::TDeviceRecord{};
  ctx.gin_cLinesBlock = 0;
  s.mar_ReadArcOut16.fill(false);
  s.mar_ReadArcOut36.fill(false);

  // Counts the repeats after the first read-out: with 2, a device that keeps failing is read three
  // times.
  m_tries = s.min_RepDialNum;
  m_readouts = 0;
  if (ctx.lis200Log)
    m_controls.setValue(kLis200Page, QStringLiteral("cbb_Log"), QStringLiteral("clear"), true);
  m_controls.setValue(kFormReadOut, QStringLiteral("sbMain"), QStringLiteral("panel0"), QString());
  ctx.gbo_Busy = true;
  ctx.gbo_UsrCancel = false;
  if (s.mbo_ViaModem && (s.mar_Phones[0].trimmed().isEmpty() || s.mbo_Dialog))
    m_host.CreateOptionModem();

  int code = 0;
  log(QStringLiteral("Старт задания"));
  s.min_CurrentSession = 0;
  copySelection({1, 2, 3, 4, 5, 7, 25});
  // At least 1, so a device without an address list still gets one switch below.
  const int addresses = std::max(1, readout::CountDeviceAddresses(s));
  int nextAddresses = 0;
  // Cleared after the address branch has done its own read-out, so the next pass judges that code
  // instead of reading again.
  bool readNow = true;
  while (!ctx.gbo_UsrCancel) {
    if (readNow)
      code = s.min_LIS == 200 ? readOnce() : code;
    readNow = true;
    if (isFinal(code))
      break;
    // The counter limits the switches to the number of addresses; after that the same code counts
    // as an ordinary failed try. A switch needs a try in hand but does not use it.
    if (code == readout::EX_USERREADDEVICE && nextAddresses < addresses) {
      // The next address of the device's list, after the pause, without using a try.
      if (m_tries < 1 || !pause())
        break;
      ++nextAddresses;
      log(QStringLiteral("Изменён адрес прибора"));
      // Session 0 makes CreateParams start every archive from the general range, since a position
      // reached at the previous address does not apply to the new one.
      s.min_CurrentSession = 0;
      // Sets the output flags again from the user's choice, here also for archives 16, 21 to 24,
      // 27 and 36, which the start of the job leaves out.
      copySelection({1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 24, 25, 27, 36});
      code = readOnce();
      readNow = false;
      continue;
    }
    // Every other code is a failed try: it waits for the pause and uses one.
    if (m_tries < 1)
      break;
    if (!pause())
      break;
    // Over Wi-Fi the options are saved again before each repeat; a refusal ends the job with the
    // code of the last read-out.
    if (s.mbo_UseWiFi) {
      if (!m_host.SaveConnectOptions())
        break;
      ctx.gin_cLinesBlock = 0;
      ctx.bReadArchiveMoreBlokRead = false;
    }
    // A session above 0 makes the next CreateParams resume archive min_CurrentArc from its last
    // position.
    ++s.min_CurrentSession;
    --m_tries;
  }
  // Without this, a cancel before the first read-out would leave code at 0 and be reported as a
  // completed job.
  if (ctx.gbo_UsrCancel && code == 0 && m_readouts == 0)
    code = readout::EX_USERABORT;
  finish(code);
  return code;
}

void TReaderJob::processFiles(bool success)
{
  // Duplicates are dropped with the order kept, so that a file listed twice gets one CRC tail and
  // is processed once.
  QStringList files;
  for (const QString &name : std::as_const(ctx.StringlistNameFiles))
    if (!name.isEmpty() && !files.contains(name))
      files << name;
  if (files.isEmpty())
    return;
  log(QStringLiteral("Обработка сформированных файлов"));
  static const char *panels[] = {"pnlsldngvmdfrmspntdArchivaRead", "pnlsldngvmdfrmspntdTamplateRead",
                                 "pnlsldngvmdfrmspntdValueRead"};
  for (const char *p : panels)
    setEnabled("Lis200Readout", p, false);
  // The tails are added before the files are handed over for processing.
  for (const QString &name : files)
    readout::AddCRCtoEndFile(ctx, name);
  // Each file's fate is logged; the end says whether every file was stored cleanly.
  bool stored = false, clean = true;
  try {
    const QList<FiledFile> filed = m_host.ProcessingProcess(files);
    // Fewer results than files already counts as unclean. With one file processed and one
    // rejected, stored is true and clean is false: the log reports errors, but the read-out time
    // may still be updated.
    clean = filed.size() == files.size();
    for (const FiledFile &file : filed) {
      log(FiledFileLine(file));
      stored |= file.fate != FileFate::Rejected;
      clean &= file.fate == FileFate::Processed;
    }
  } catch (const std::exception &e) {
    readout::Write2Log(ctx, ctx.gst_LogFile, readout::kLogError, QString::fromUtf8(e.what()));
    log(QString::fromUtf8(e.what()));
    clean = false;
  }
  for (const char *p : panels)
    setEnabled("Lis200Readout", p, true);
  m_movedToProcessed = MoveDeviceToProcessedFolder(m_db, ctx.NumberDevice);
  log(clean ? QStringLiteral("Обработка файлов завершена") : QStringLiteral("Обработка файлов завершена с ошибками"));
  // After a failed job the files read so far are still processed, but the analysis program is not
  // told and the time is not touched.
  if (!success || !stored)
    return;  // nothing stored: the time of the last read-out stays
  m_host.PostDataChanged();
  try {
    // The flag is cleared only after the insert succeeded, so a failed insert is tried again by
    // the next job. The values follow the order of the placeholders, which differs between the two
    // statements.
    if (FlagInsertOrUpdeteInBdDate) {
      common::ExecIBQueryInTransaction(m_db, QStringLiteral("INSERT INTO Z_PUNKT (KPRGNUM,CALIBRATIONDATE)VALUES (:p2,:p7)"),
                                       QVariantList{ctx.NumberDevice, QDateTime::currentDateTime()});
      FlagInsertOrUpdeteInBdDate = false;
    } else {
      common::ExecIBQueryInTransaction(m_db, QStringLiteral("UPDATE Z_PUNKT SET CALIBRATIONDATE = :p7 WHERE KPRGNUM = :p2"),
                                       QVariantList{QDateTime::currentDateTime(), ctx.NumberDevice});
    }
  } catch (const std::exception &) {
    // The time of the read-out is a convenience; a failed store loses nothing read.
  }
}

void TReaderJob::finish(int code)
{
  ctx.gbo_Busy = false;
  ctx.gbo_UsrCancel = false;
  // Reset here because processFiles can return before it reaches the move, and a result from the
  // previous job would then refresh the list.
  m_movedToProcessed = false;
  // The read-out closes its link and hangs up its modem when the entry goes.
  m_entry.reset();
  const bool lis200 = !ctx.paramMOdbusChaked;
  if (lis200) {
    setCaption("Lis200ViewDeviceDetails", "btnFastReadout", QStringLiteral("Запуск"));
    setCaption("Lis200Readout", "btnConnectLis200", QStringLiteral("Подключить"));
    if (code == 0) {
      log(QStringLiteral("Задание завершено"));
      processFiles(true);
    } else {
      // Runs before the cause is logged, so the reason for the failure comes after the lines about
      // the files.
      processFiles(false);
      // The cause the read-out gave, else the text of its code.
      log(code == readout::RF_ModemDialing ? QStringLiteral("Задание не было выполнено")
                                           : QStringLiteral("Задание не было выполнено: ") +
                                                 (m_failure.isEmpty() ? readout::JobMsgDecoder(code) : m_failure));
    }
    // Keeps the next job from processing these files again.
    ctx.StringlistNameFiles.clear();
    setEnabled("Lis200Readout", "btnReadoutArc", false);
    m_host.QuickReadPanelsEnabled(true);
    setEnabled("FormReadOut", "pnlDatabaseUpdate", true);
    setEnabled("FormReadOut", "pnl19", true);
    ctx.gwo_ROMode = 0;
    if (m_movedToProcessed)
      m_host.RefreshDeviceList();
  }
  bFastReadoutClick = false;
  setEnabled("Lis200ViewDeviceDetails", "btnFastReadout", true);
  // The context lets go of the definitions before they are destroyed; the entry that worked with
  // this context is already gone.
  if (ctx.gcl_Archiv == m_archiv.get())
    ctx.gcl_Archiv = nullptr;
  m_archiv.reset();
}

}  // namespace quorvel::reader
