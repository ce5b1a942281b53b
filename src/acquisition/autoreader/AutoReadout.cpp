/*
 * Runs single attempts of an unattended corrector read-out and translates range texts into
 * read-out parameters. CreateParams builds the parameter set for an attempt, passing each used
 * archive's range through CheckRoRange. The constructor wires one long-lived context to the views,
 * which forward log lines, answers, box states and progress to the reader process, and to the
 * steps, which adapt the job to the time limit and device type. Attempt then copies the process
 * settings into that context, runs the read-out entry and copies the settings back, so that
 * progress survives into a repeated attempt.
 */
#include "acquisition/autoreader/AutoReadout.h"

#include "comm/TraceLog.h"
#include "common/DateWindows.h"
#include "common/IniFile.h"
#include "readout/ArchivDef.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutEntry.h"
#include "readout/ReadoutErrors.h"
#include "readout/ReadoutHelpers.h"

#include <QRegularExpression>

namespace quorvel::acquisition::autoreader {

using namespace quorvel::readout;

// The three codes named here get their own texts; any other code falls through to the general
// JobMsgDecoder.
QString AutoJobMsgDecoder(int code)
{
  switch (code) {
  case RF_WRONGDIALMODE: return QStringLiteral("Не корректный режим набора номера");
  case RF_WRONGDEVICE: return QStringLiteral("Не корректный прибор");
  case RF_ARCHIVNOTDEFINED: return QStringLiteral("Не определён тип архива");
  default: return JobMsgDecoder(code);
  }
}

namespace {

// The number a text starts with (commas read as decimal points); what converts so far, 0 for nothing.
double leadingFloat(const QString &text, bool *whole = nullptr)
{
  QString t = text.trimmed();
  t.replace(u',', u'.');
  // Every part of the pattern is optional, so it matches even when no number is there; the head is
  // then empty and converts to 0. "12,5 m3" becomes "12.5 m3", the head is "12.5" and whole is
  // false.
  static const QRegularExpression number(QStringLiteral("^[+-]?\\d*(\\.\\d*)?([eE][+-]?\\d+)?"));
  const QString head = number.match(t).captured(0);
  if (whole)
    *whole = !head.isEmpty() && head.size() == t.size();
  return head.toDouble();
}

// A switch of a settings file: a number not 0, or "true"; the default when missing.
bool iniFlag(const common::IniFile &ini, const QString &section, const QString &key, bool defaultValue)
{
  const QString v = ini.readString(section, key).trimmed();
  if (v.isEmpty())
    return defaultValue;
  bool ok = false;
  const int n = v.toInt(&ok);
  // Text that is neither a number nor "true", such as "yes", gives false and not the default; the
  // default covers a missing or blank value.
  return ok ? n != 0 : v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Unlike iniFlag, text that is not a whole number, or one too large for int, also falls back to
// the default. Negative numbers pass through unchanged.
int iniNumber(const common::IniFile &ini, const QString &section, const QString &key, int defaultValue)
{
  bool ok = false;
  const int n = ini.readString(section, key).trimmed().toInt(&ok);
  return ok ? n : defaultValue;
}

}  // namespace

// Splits the text at the first colon into a mode and its value and stores both in slot n;
// "RO:45000,5|45010" gives roInterval with 45000.5 and 45010. An unknown mode leaves p untouched.
// The caller must keep n within the arrays, as it is not checked here. men_RORange is shared by
// all slots and ends up with the mode of the last call that recognised one.
void CheckRoRange(TReadoutParameter &p, const QString &text, int n)
{
  const qsizetype colon = text.indexOf(u':');
  const QString head = (colon < 0 ? text : text.left(colon)).trimmed().toUpper();
  const QString rest = colon < 0 ? QString() : text.mid(colon + 1);
  const size_t i = size_t(n);
  if (head == QLatin1String("RO")) {
    p.men_RORange = p.men_ArrRORange[i] = roInterval;
    const qsizetype bar = rest.indexOf(u'|');
    p.mdo_ArrValue[i] = leadingFloat(bar < 0 ? rest : rest.left(bar));
    // Without a bar the upper value is set to 0, so no older value stays in the slot.
    p.mdo_ArrValueHigh[i] = leadingFloat(bar < 0 ? QString() : rest.mid(bar + 1));
  } else if (head == QLatin1String("TO")) {
    p.men_RORange = p.men_ArrRORange[i] = roUntil;
    p.mdo_ArrValue[i] = leadingFloat(rest);
  } else if (head == QLatin1String("LA")) {
    // The digits must follow the colon directly, with the unit letter right behind them: "LA:10D"
    // is 10 days and "LA:3m" is 3 months. A missing or any other letter means hours, so "LA:24" is
    // 24 hours.
    qsizetype k = 0;
    while (k < rest.size() && rest.at(k).isDigit())
      ++k;
    p.mdo_ArrValue[i] = rest.left(k).toDouble();
    const QChar unit = k < rest.size() ? rest.at(k).toUpper() : QChar();
    const TRoRange mode = unit == u'D' ? roLastDays : unit == u'M' ? roLastMonth : roLastHours;
    p.men_RORange = p.men_ArrRORange[i] = mode;
  } else if (head == QLatin1String("MO")) {
    p.men_RORange = p.men_ArrRORange[i] = roWithMode;
    const double v = leadingFloat(rest);
    const qint64 r = qRound64(v);
    // The mode is already set at this point; a number that rounds to something outside 0 to 4
    // leaves the slot's earlier value in place.
    if (r >= 0 && r <= 4)
      p.mdo_ArrValue[i] = v;
  }
}

// Builds a fresh parameter set from the settings. A first attempt gives each used archive the
// configured range; a repeat shortens it for the archive that min_CurrentArc names.
TReadoutParameter CreateParams(const TSettings &s, bool firstAttempt)
{
  TReadoutParameter p;
  p.mse_ROObjects = archivClassBit(atInterval) | archivClassBit(atMonthly) | archivClassBit(atLog) |
                    archivClassBit(atUnkown);
  p.mbo_OnlyUsedArcs = true;
  p.mbo_IgnoreParity = false;
  p.min_DTQuality = 0;
  p.mbo_AdjTime = s.mbo_AutoAdjTime;
  p.min_Limit = 10;
  // The upper bound is inclusive, so the per-archive arrays need kArchiveSlots + 1 entries.
  // Archives the device type does not use keep their initial values.
  for (int n = 0; n <= comm::kArchiveSlots; ++n) {
    if (!GetActualNumArc(s.mst_Devtype, n))
      continue;
    QString range = s.mst_RORange;
    // A repeat resumes the current archive at the time already reached and keeps the old end:
    // "RO:45000|45010" with 45003.5 reached becomes "RO:45003.5000000000|45010". With no valid
    // time reached, the old start stays. Slot 0 is never resumed this way.
    if (!firstAttempt && n == s.min_CurrentArc && n >= 1) {
      QString rest = range.mid(range.indexOf(u':') + 1);
      const qsizetype bar = rest.indexOf(u'|');
      const QString from = bar < 0 ? rest : rest.left(bar);
      const QString to = bar < 0 ? QString() : rest.mid(bar + 1);
      const QDateTime reached = s.mar_CurrentValue[size_t(n)];
      // Ten fixed decimals keep the time within the day; the default six significant digits would
      // cut 45003.5123 to 45003.5.
      const QString x = reached.isValid() && common::ValueOfDateTime(reached) != 0
                            ? QString::number(common::ValueOfDateTime(reached), 'f', 10)
                            : from;
      range = QStringLiteral("RO:") + x + u'|' + to;
    }
    CheckRoRange(p, range, n);
  }
  return p;
}

// The views of the read-out drawn through the bridge.
class TAutoReadout::Views : public comm::LogSink, public comm::UserPrompt, public FrameControls {
public:
  explicit Views(TReaderProcess &process) : m_process(process), archive(process, true), comData(process, false) {}

  void Write2Log(const QString &kind, const QString &message) override { m_process.plain(kind, message); }

  // No question is asked: the mark question is answered yes (mark "0" written), every other one takes
  // its harmless answer; the text goes to the log.
  int MessageDlgCenter(const QString &message, DlgType type, int buttons) override
  {
    // The question is recognised by the start of its text, so this literal must follow any change
    // of the wording; otherwise the question would be logged and get one of the general answers
    // below.
    if (message.startsWith(QStringLiteral("Метка пользователя не определена")))
      return mrYes;
    m_process.plain(kLogMessage, message);
    // A confirmation, or any dialog offering No, is answered No. Of the rest, Cancel is returned
    // when it is offered without OK; OK with Cancel gives OK.
    if (type == mtConfirmation || (buttons & mbNo))
      return mrNo;
    return (buttons & mbCancel) && !(buttons & mbOK) ? mrCancel : mrOk;
  }

  bool hasFrame(const QString &frame) const override { return frame == QLatin1String("Lis200Readout"); }
  QVariant value(const QString &, const QString &control, const QString &property) const override
  {
    // The frame name plays no part in the key, which looks like "chkArc1.checked". A property that
    // was never set comes back as an invalid QVariant.
    return m_values.value(control + u'.' + property);
  }
  void setValue(const QString &, const QString &control, const QString &property, const QVariant &v) override
  {
    // Stored before the box lookup, so controls without a box in the bridge can still be read
    // back.
    m_values.insert(control + u'.' + property, v);
    const QString box = boxName(control);
    if (box.isEmpty())
      return;
    if (property == QLatin1String("enabled")) {
      m_process.Bridge.setEnabled(box, v.toBool());
    } else if (property == QLatin1String("checked")) {
      m_process.Bridge.showArchive(box, v.toBool() ? TBoxState::Checked : TBoxState::Unchecked);
    } else if (property == QLatin1String("checkState")) {
      const int st = v.toInt();
      // The numbers are those of Qt::CheckState: 2 checked, 1 partly checked, anything else
      // unchecked.
      m_process.Bridge.showArchive(box, st == 2 ? TBoxState::Checked : st == 1 ? TBoxState::Grayed : TBoxState::Unchecked);
    }
  }

  // The read-out's box names to the frame's.
  static QString boxName(const QString &control)
  {
    // This exception has to come before the general chkArc rule, which would turn chkArc6 into
    // cbArc6. An empty result means the control has no box to update.
    if (control == QLatin1String("chkArc6"))
      return QStringLiteral("cbArc7");
    if (control == QLatin1String("chkParam25") || control == QLatin1String("chkParam36"))
      return QStringLiteral("cb") + control.mid(3);
    if (control.startsWith(QLatin1String("chkArc")))
      return QStringLiteral("cb") + control.mid(3);
    return {};
  }

  class Progress : public ProgressView {
  public:
    Progress(TReaderProcess &p, bool archive) : m_p(p), m_archive(archive) {}
    void setMaximum(int max) override { bar().setMax(max); m_p.Bridge.showProgress(); }
    int maximum() const override { return bar().Max(); }
    // The position is clipped to the current maximum, so setMaximum has to come first. The inner
    // qMax keeps the bounds in order for qBound if the maximum is negative.
    void setPosition(int pos) override { bar().setPosition(qBound(0, pos, qMax(0, bar().Max()))); m_p.Bridge.showProgress(); }
    int position() const override { return bar().Position(); }

  private:
    TrProgress &bar() const { return m_archive ? m_p.Bridge.pbArhive : m_p.Bridge.pbComData; }
    TReaderProcess &m_p;
    bool m_archive;
  };

  class Actions : public ReaderActions {
  public:
    explicit Actions(TReaderProcess &p) : m_p(p) {}
    void setStatusText(const QString &text) override { m_p.Bridge.showSbMessage(text); }

  private:
    TReaderProcess &m_p;
  };

  TReaderProcess &m_process;
  Progress archive;
  Progress comData;
  QMap<QString, QVariant> m_values;
};

// Steps of the unattended job: locks that do not open are logged, archives stop at the time limit.
class TAutoReadout::Steps : public TReadoutSteps {
public:
  explicit Steps(TReaderProcess &process) : m_process(process) {}

  void CheckLocks(TReadoutJob &job) override
  {
    try {
      TReadoutSteps::CheckLocks(job);
    } catch (const ECouldNotOpenLock &e) {
      // Ending the exception here lets the job go on after a lock that stays closed; other
      // exceptions still pass to the caller.
      job.ctx.logLine(kLogMessage, e.message());
    }
  }
  QString SetReadOutRange(TReadoutJob &job, int archive) override
  {
    // The flag is read anew on each call, here and in the two parameter archive steps, so setting
    // it during a read-out takes effect at the next of these calls.
    if (m_process.ATH_flag == 1)
      return {};
    return TReadoutSteps::SetReadOutRange(job, archive);
  }
  // The frame's layout for the device type; an EK290 shows its second flow and reads both parameter
  // archives again.
  void DeviceTypeKnown(TReadoutJob &job, const QString &type) override
  {
    TBridgeVar &b = m_process.Bridge;
    if (!type.contains(QLatin1String("EK290"))) {
      b.Width = 538;
      b.GroupBox5Left = b.GroupBox3Left;
      return;
    }
    b.GroupBox5vis = true;
    b.GroupBox5Left = 516;
    b.GroupBox3Left = 354;
    b.Width = 711;
    for (const char *box : {"cbArc1", "cbArc2", "cbArc3", "cbArc4", "cbArc5", "cbArc7", "cbParam25", "cbArc21",
                            "cbArc22", "cbArc23", "cbArc27", "cbParam36"})
      b.setEnabled(QLatin1String(box), true);
    b.setEnabled(QStringLiteral("cbArc24"), false);
    b.setEnabled(QStringLiteral("cbArc25"), false);
    // Clears the marks in the context's working copy; Attempt later copies them back to the
    // process settings.
    job.ctx.gre_Settings.mar_ReadArcOut16.fill(false);
    job.ctx.gre_Settings.mar_ReadArcOut36.fill(false);
  }
  bool GetPametricArc(TReadoutJob &job, int channel) override
  {
    return m_process.ATH_flag == 1 ? false : TReadoutSteps::GetPametricArc(job, channel);
  }
  bool GetPametricArcTxt(TReadoutJob &job, int channel) override
  {
    return m_process.ATH_flag == 1 ? false : TReadoutSteps::GetPametricArcTxt(job, channel);
  }

private:
  TReaderProcess &m_process;
};

TAutoReadout::TAutoReadout(TReaderProcess &process, comm::Clock &clock, const QString &programFolder)
    : m_process(process), m_programFolder(programFolder), m_views(std::make_unique<Views>(process)),
      m_steps(std::make_unique<Steps>(process))
{
  // The context holds plain pointers into m_views, so the views must live as long as the context
  // is in use.
  m_ctx.clock = &clock;
  m_ctx.log = m_views.get();
  m_ctx.prompt = m_views.get();
  m_ctx.controls = m_views.get();
  m_ctx.pbArchive2 = &m_views->archive;
  m_ctx.pbComData2 = &m_views->comData;
  m_ctx.gst_Path = programFolder;
  m_ctx.programName = QStringLiteral("QUORVEL_RDA");
  m_ctx.crcTailBeforeFinish = true;
  m_ctx.modemFailuresLogged = true;
  m_ctx.deviceNumberReads = 10;
  m_ctx.paramArchiveTypeCases = false;
  comm::TTraceLog::instance().extendedControl = true;
  m_ctx.gch_TimeRequest = u'z';
  m_ctx.gwo_ROMode = 1;
  // The file name is appended directly, so programFolder needs its closing slash. The values are
  // read once, at construction, and serve every attempt of this object.
  const common::IniFile rds(programFolder + QStringLiteral("QuorvelRDS.ini"));
  m_ctx.gbo_WriteArcTxt = iniFlag(rds, QStringLiteral("PARAM"), QStringLiteral("WriteArcTxt"), true);
  m_ctx.gbo_UseKPRG = iniFlag(rds, QStringLiteral("PARAM"), QStringLiteral("UseKPRG"), false);
  m_ctx.gbo_Debug = iniFlag(rds, QStringLiteral("Param"), QStringLiteral("Debug"), false);
  m_readIntervalTimeout = iniNumber(rds, QStringLiteral("Connect"), QStringLiteral("ReadIntervalTimeout"), 20);
  m_readTotalTimeoutMultiplier = iniNumber(rds, QStringLiteral("Connect"), QStringLiteral("ReadTotalTimeoutMultiplier"), 2);
  m_readTotalTimeoutConstant = iniNumber(rds, QStringLiteral("Connect"), QStringLiteral("ReadTotalTimeoutConstant"), 2);
  m_callReadFileTO = iniNumber(rds, QStringLiteral("Connect"), QStringLiteral("CallReadFileTO"), 1);
  m_blockSizeAll = iniNumber(rds, QStringLiteral("PARAM"), QStringLiteral("BlockSizeAll"), 3);
}

// Defined here because the unique_ptr members need Views and Steps as complete types to delete
// them.
TAutoReadout::~TAutoReadout() = default;

int TAutoReadout::Attempt(TS2DeviceInfo &device, const TReadoutParameter &parameter)
{
  TSettings &s = m_process.settings();
  m_ctx.gre_Settings = s;
  // These must follow the copy above, which replaces the whole settings record, and are therefore
  // set again for each attempt.
  m_ctx.gre_Settings.min_ReadIntervalTimeout = m_readIntervalTimeout;
  m_ctx.gre_Settings.min_ReadTotalTimeoutMultiplier = m_readTotalTimeoutMultiplier;
  m_ctx.gre_Settings.min_ReadTotalTimeoutConstant = m_readTotalTimeoutConstant;
  m_ctx.gre_Settings.min_CallReadFileTO = m_callReadFileTO;
  m_ctx.gre_Settings.min_BlockSizeAll = m_blockSizeAll;
  m_ctx.gbo_UsrCancel = m_process.gbo_UsrCancel;
  m_ctx.gst_DeviceNo.clear();
  std::unique_ptr<TArchivDef> archivDef;
  try {
    archivDef = std::make_unique<TArchivDef>(m_programFolder + QStringLiteral("ARCHIV.DEF"));
  } catch (const common::Error &e) {
    // An archive definition that cannot be loaded does not end the attempt: the error is logged
    // and gcl_Archiv is null for this run.
    m_process.plain(QStringLiteral("W"), e.message());
  }
  m_ctx.gcl_Archiv = archivDef.get();
  m_ctx.gcl_S2DevData = &device;
  m_ctx.gre_Parameter = parameter;
  int code = RF_UNKOWN;
  {
    // The inner scope destroys the entry while the context is still complete, before its pointers
    // are cleared.
    TReadoutEntry entry(m_ctx, m_steps.get());
    code = entry.GetDataFromS2Dev(QString(), parameter, device);
  }
  // The definition dies when this method returns and the device belongs to the caller, so neither
  // pointer may stay in the context.
  m_ctx.gcl_Archiv = nullptr;
  m_ctx.gcl_S2DevData = nullptr;
  // Copying the settings back hands on the progress that CreateParams needs for a repeat, but it
  // would also overwrite the device number. The earlier number is saved first and restored when
  // this attempt read none.
  const QString kept = s.mst_devicenumR;
  s = m_ctx.gre_Settings;
  s.mst_devicenumR = m_ctx.gst_DeviceNo.isEmpty() ? kept : m_ctx.gst_DeviceNo;
  return code;
}

}  // namespace quorvel::acquisition::autoreader
