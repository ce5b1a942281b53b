/*
 * Builds the data the simulated device serves: variables keyed by domain and item, and journals of
 * numbered, time-stamped entries. qsonic() and fc1() set up the two models; setHourly() and
 * fillJournal() replace the entries of journals that already exist, computing them from the index
 * so that equal arguments give equal data. parse() reads a text configuration into a copy,
 * generates entries after the last line, lays single variables on top and replaces the object only
 * on success.
 */
#include "mmssim/MmsSimContent.h"

#include <QFile>
#include <QRegularExpression>

namespace quorvel::sim {

namespace {

// The key has the form parse() takes after "var.", so a configured variable replaces the one set
// here. The type letter must fit what v holds: S text, U integer, F floating point.
void addVar(MmsSimContent &c, const QByteArray &domain, const QByteArray &item, char type, const QVariant &v)
{
  c.variables.insert(domain + '/' + item, MmsSimVariable{type, v});
}

// Each key without ".count" is a kind that fillJournal() compares against; a key listed here
// without a branch there would be accepted and do nothing. hourly.count is handled apart because
// it goes through setHourly().
const QStringList kJournalCountKeys = {
    QStringLiteral("daily.count"),    QStringLiteral("errors.count"),   QStringLiteral("interval.count"),
    QStringLiteral("monthly.count"),  QStringLiteral("gq.count"),       QStringLiteral("events.count"),
    QStringLiteral("sysparam.count"), QStringLiteral("metrology.count")};

// Index k here belongs to base[k] and step[k] in counterEntries(), so the three arrays change
// together.
const char *const kHourlyNames[8] = {"VpFwd", "VpFwdErr", "VpRev", "VpRevErr",
                                     "VpBFwd", "VpBFwdErr", "VpBRev", "VpBRevErr"};

}  // namespace

MmsSimContent MmsSimContent::qsonic(int hourlyCount, qint32 first, const QDateTime &start)
{
  MmsSimContent c;
  const QByteArray m = "MeasAppl";
  addVar(c, m, "I01$Parameter$General$SerialNumber$Val", 'S', QString());  // answered from serialNumber
  addVar(c, m, "I01$Parameter$SpoolPiece$MeterBodySerialNumber$Val", 'S', QStringLiteral("MB-0042"));
  addVar(c, m, "I01$Parameter$General$InstrumentType$Val", 'S', QStringLiteral("QSonic-Plus"));
  addVar(c, m, "I01$Results$NumPaths$Val", 'U', 4);
  addVar(c, m, "I01$Results$DataSequence$Val", 'U', 1207);
  // Apart from DiagBits, the values grow with the path number, so a mixed-up path shows:
  // DSPSamples is 96 for path 1 and 103 for path 8.
  for (int p = 1; p <= 8; ++p) {
    const QByteArray path = "Path_" + QByteArray::number(p);
    addVar(c, m, "I01$Diagnostics$DSPSamples$" + path + "$Val", 'U', 95 + p);
    for (const char *ab : {"A", "B"}) {
      addVar(c, m, "I01$Diagnostics$DSP_TrSNRGain$" + path + "$GainTr" + ab + "$Val", 'U', 40 + p);
      addVar(c, m, "I01$Diagnostics$DSP_TrSNRGain$" + path + "$SNRTr" + ab + "$Val", 'U', 60 + p);
    }
    addVar(c, m, "I01$Results$DiagBits$DiagBits_" + QByteArray::number(p) + "$Val", 'U', 0);
    addVar(c, m, "I01$Diagnostics$VoGraw$" + path + "$Val", 'F', 5.25 + p);
    addVar(c, m, "I01$Diagnostics$VoSpath$" + path + "$Val", 'F', 340.5 + p);
    addVar(c, m, "I01$Diagnostics$TTimeAB$" + path + "$Val", 'F', 0.000512 * p);
    addVar(c, m, "I01$Diagnostics$TTimeBA$" + path + "$Val", 'F', 0.000513 * p);
    addVar(c, m, "I01$Diagnostics$TTimeStDvAB$" + path + "$Val", 'F', 1.5e-8 * p);
    addVar(c, m, "I01$Diagnostics$TTimeStDvBA$" + path + "$Val", 'F', 1.6e-8 * p);
  }
  addVar(c, m, "I01$Results$OpStatus$Val", 'U', 3);
  addVar(c, m, "I01$Results$Qline$Val", 'F', 812.625);
  addVar(c, m, "I01$Results$QlineAbs$Val", 'F', 812.875);
  addVar(c, m, "I01$Results$ForwardVolume$Val", 'F', 1234567.5);
  addVar(c, m, "I01$Results$ReverseVolume$Val", 'F', 12.25);
  addVar(c, m, "I01$Results$Totalizers$FwdErrVolume$Val", 'U', 17);
  addVar(c, m, "I01$Results$Totalizers$RevErrVolume$Val", 'U', 2);
  addVar(c, m, "I01$Diagnostics$SwirlAngle$Val", 'F', 1.75);
  addVar(c, "GeomCorr", "I01$Parameter$Pressure$Val", 'F', 5.125);
  addVar(c, "GeomCorr", "I01$Parameter$Temperature$Val", 'F', 12.5);
  addVar(c, "DensVisc", "I01$Output$Density$Val", 'F', 4.03125);
  addVar(c, "DensVisc", "I01$Output$Viscosity$Val", 'F', 1.1e-5);
  addVar(c, m, "I01$Diagnostics$Correction$k_adjustment$Val", 'F', 1.0);
  addVar(c, m, "I01$Diagnostics$Correction$k_linearize$Val", 'F', 0.998);
  addVar(c, m, "I01$Results$Vline$Val", 'F', 11.5);
  addVar(c, m, "I01$Results$VoS_avg$Val", 'F', 341.25);
  addVar(c, "Users", "I01$UM$AuthMode$Val", 'S', QStringLiteral("1"));

  const struct {
    const char *name;
    const char *description;
  } journals[] = {
      {"ArchiveFiscal_I01_GR01_0A1B2C3D", "Hourly counters"},
      {"ArchiveFiscal_I01_GR02_1B2C3D4E", "Daily counters"},
      {"ArchiveFiscal_I01_GR13_2C3D4E5F", "Error log"},
      {"LogArchive_I01_GR01_3D4E5F60", "System parameter changes"},
      {"LogArchive_I01_GR02_4E5F6071", "Metrological parameter changes"},
      {"LogArchive_I01_GR10_5F607182", "Event log"},
  };
  for (const auto &j : journals)
    c.journals.append(MmsSimJournal{j.name, j.description, {}});
  // Needs the journal list above: setHourly() looks its target up by prefix and returns silently
  // when there is none.
  c.setHourly(hourlyCount, first, start);
  return c;
}

// isFc1 steers fillJournal() later: which journals "daily" goes to and how log texts are prefixed.
// The journals stay empty until then.
MmsSimContent MmsSimContent::fc1(const QByteArray &serial)
{
  MmsSimContent c;
  c.isFc1 = true;
  c.serialNumber = serial;
  c.vendor = "FCM";
  c.model = "FC1";
  for (int k = 1; k <= 3; ++k) {
    const QByteArray info = "I01$Infos$Info_" + QByteArray::number(k);
    addVar(c, "IO", info + "$Type$Val", 'S', QStringLiteral("Module%1").arg(k));
    addVar(c, "IO", info + "$Version$Val", 'S', QStringLiteral("1.%1.0").arg(k));
    addVar(c, "IO", info + "$CRC$Val", 'S', QStringLiteral("A5%1F").arg(k));
  }
  const char *const gq[] = {"I01$MeasCond$p$Val", "I01$MeasCond$t$Val", "I01$Base1$d$Val",
                            "I01$MeasCond$Zm$Val", "I01$Base1$Zb$Val", "I01$Comp$ExpN2$Val",
                            "I01$Comp$ExpCO2$Val"};
  // Raised before each use, so the first item gets 1.75 and the seventh 3.25.
  double v = 1.5;
  for (const char *item : gq)
    addVar(c, "GasQuality", item, 'F', v += 0.25);
  for (const char *stream : {"I01", "I02"}) {
    const QByteArray s(stream);
    addVar(c, "FlowConv", s + "$DeltaVbEM$QM$Val", 'F', 120.5);
    addVar(c, "FlowConv", s + "$DeltaVbEM$Qb$Val", 'F', 980.25);
    addVar(c, "FlowConv", s + "$DeltaVm$Qm$Val", 'U', 4321);
    addVar(c, "FlowConv", s + "$DeltaVbEM$Vb$Val", 'U', 98765);
  }
  addVar(c, "Users", "I01$UM$AuthMode$Val", 'S', QStringLiteral("1"));
  const struct {
    const char *name;
    const char *description;
  } journals[] = {
      {"Archive_I01_GR01_A0B1C2D3", "Stream 1 interval archive"},
      {"Archive_I01_GR02_B1C2D3E4", "Stream 2 interval archive"},
      {"Archive_I01_GR03_C2D3E4F5", "Stream 1 daily archive"},
      {"Archive_I01_GR04_D3E4F506", "Stream 2 daily archive"},
      {"Archive_I01_GR05_E4F50617", "Stream 1 monthly archive"},
      {"Archive_I01_GR06_F5061728", "Stream 2 monthly archive"},
      {"Archive_I01_GR07_06172839", "GQ interval archive"},
      {"LogArchive_I01_GR01_1728394A", "System parameter changes"},
      {"LogArchive_I01_GR02_28394A5B", "Metrological parameter changes"},
      {"LogArchive_I01_GR10_394A5B6C", "Event log"},
  };
  for (const auto &j : journals)
    c.journals.append(MmsSimJournal{j.name, j.description, {}});
  return c;
}

// The name must match in full. The pointer leads into the journal list, so it must not be kept
// across a change of that list.
MmsSimJournal *MmsSimContent::journal(const QByteArray &name)
{
  for (MmsSimJournal &j : journals)
    if (j.name == name)
      return &j;
  return nullptr;
}

// The first match in list order wins, so a prefix should include the group number and its closing
// underscore. "Archive_I01_GR01_" finds neither the "ArchiveFiscal_" nor the "LogArchive_" journal
// of that group.
MmsSimJournal *MmsSimContent::journalByPrefix(const QByteArray &prefix)
{
  for (MmsSimJournal &j : journals)
    if (j.name.startsWith(prefix))
      return &j;
  return nullptr;
}

// Replaces the entries, so a count of 0 empties the journal. Numbers run from first, one hour
// apart, and VpFwd rises by 1250 m3 per entry. Content from fc1() has no such journal and stays as
// it is.
void MmsSimContent::setHourly(int count, qint32 first, const QDateTime &start)
{
  MmsSimJournal *j = journalByPrefix("ArchiveFiscal_I01_GR01_");
  if (!j)
    return;
  // Counters in 1e-6 m3; the error counters stay small.
  j->entries = counterEntries(count, first, start, 3600, 1250000000LL);
}

// Replaces the entries and numbers them from 0. A kind the model has no journal for, such as
// "errors" on FC1 or "gq" on QSonic, changes nothing, because the false from setEntries() is
// dropped.
void MmsSimContent::fillJournal(const QString &kind, int count, const QDateTime &start)
{
  auto texts = [&](const QString &what) {
    QStringList out;
    for (int i = 0; i < count; ++i)
      out.append(QStringLiteral("%1 %2: ёмкость, Gas").arg(what).arg(i + 1));
    return out;
  };
  if (kind == u"daily") {
    if (isFc1) {
      setEntries("Archive_I01_GR03_", fc1Entries("FFUUFUFUUFUFUUFUFUUFUFF", count, 0, start, 86400, 1));
      setEntries("Archive_I01_GR04_", fc1Entries("FFUUFUFUUFUFUUFUFUUFUFF", count, 0, start, 86400, 2));
    } else {
      setEntries("ArchiveFiscal_I01_GR02_", counterEntries(count, 0, start, 86400, 30000000000LL));
    }
  } else if (kind == u"errors") {
    setEntries("ArchiveFiscal_I01_GR13_", errorEntries(count, 0, start));
  } else if (kind == u"interval") {
    // Each layout letter makes one column, U an integer and F a float. The last argument is the
    // stream number, which shifts names and values so that the two journals differ.
    setEntries("Archive_I01_GR01_", fc1Entries("FFUUFUFUUFUFUUFUFUUFUFFFFFFFFF", count, 0, start, 3600, 1));
    setEntries("Archive_I01_GR02_", fc1Entries("FFUUFUFUUFUFUUFUFUUFUFFFFFFFFF", count, 0, start, 3600, 2));
  } else if (kind == u"monthly") {
    // A fixed step of 31 days, not calendar months: from 1 December 2024 the entries fall on 1
    // December, 1 January, 1 February and 4 March.
    setEntries("Archive_I01_GR05_", fc1Entries("FFUUFUFUUFUFUUFUFUUFUFF", count, 0, start, 86400 * 31, 1));
    setEntries("Archive_I01_GR06_", fc1Entries("FFUUFUFUUFUFUUFUFUUFUFF", count, 0, start, 86400 * 31, 2));
  } else if (kind == u"gq") {
    setEntries("Archive_I01_GR07_", fc1Entries("FFFFFFFFFFFFFFF", count, 0, start, 3600, 1));
  } else if (kind == u"events") {
    setEntries("LogArchive_I01_GR10_", textEntries(texts(QStringLiteral("Событие")), 0, start, isFc1));
  } else if (kind == u"sysparam") {
    setEntries("LogArchive_I01_GR01_", textEntries(texts(QStringLiteral("Параметр")), 0, start, isFc1));
  } else if (kind == u"metrology") {
    setEntries("LogArchive_I01_GR02_", textEntries(texts(QStringLiteral("Метрология")), 0, start, isFc1));
  }
}

bool MmsSimContent::setEntries(const QByteArray &prefix, QList<MmsSimEntry> entries)
{
  MmsSimJournal *j = journalByPrefix(prefix);
  if (!j)
    return false;
  j->entries = std::move(entries);
  return true;
}

// Each value is base plus step times index, not a running sum. With a rise of 1250000000, VpFwd in
// the third entry is 1234500000000 + 2 * 1250000000 = 1237000000000.
QList<MmsSimEntry> MmsSimContent::counterEntries(int count, qint32 first, const QDateTime &start,
                                                 qint64 stepSecs, qint64 rise)
{
  const qint64 base[8] = {1234500000000LL, 0, 56700000000LL, 0, 1100000000000LL, 0, 43000000000LL, 0};
  const qint64 step[8] = {rise, 1000, rise / 50, 0, rise * 9 / 10, 1000, rise / 60, 0};
  QList<MmsSimEntry> out;
  for (int i = 0; i < count; ++i) {
    MmsSimEntry e;
    e.number = first + i;
    e.time = start.addSecs(stepSecs * i);
    for (int k = 0; k < 8; ++k)
      e.values.append({kHourlyNames[k], MmsSimVariable{'U', base[k] + step[k] * i}});
    out.append(e);
  }
  return out;
}

QList<MmsSimEntry> MmsSimContent::errorEntries(int count, qint32 first, const QDateTime &start)
{
  static const char *const quantities[4] = {"Diag", "Perf", "VoG", "VoS"};
  QList<MmsSimEntry> out;
  for (int i = 0; i < count; ++i) {
    MmsSimEntry e;
    e.number = first + i;
    e.time = start.addSecs(600LL * i);
    for (int q = 0; q < 4; ++q)
      for (int p = 1; p <= 6; ++p) {
        // For entry index 4 and path 2 this gives Diag 1, Perf 98, VoG 11.25 and VoS 342.5; Perf
        // and VoS depend on the path alone.
        const double v = q == 0 ? double(i % 3) : q == 1 ? 100.0 - p : q == 2 ? 5.25 + p + i : 340.5 + p;
        e.values.append({QByteArray(quantities[q]) + "_P" + QByteArray::number(p), MmsSimVariable{'F', v}});
      }
    e.values.append({"OpStatus", MmsSimVariable{'F', 3.0}});
    out.append(e);
  }
  return out;
}

QList<MmsSimEntry> MmsSimContent::textEntries(const QStringList &texts, qint32 first, const QDateTime &start,
                                              bool fc1)
{
  QList<MmsSimEntry> out;
  for (int i = 0; i < texts.size(); ++i) {
    MmsSimEntry e;
    e.number = first + i;
    e.time = start.addSecs(60LL * i);
    // With fc1 set the text reads "ru: " and then the message; otherwise the message follows "ru"
    // with no separator.
    e.values.append({"Text", MmsSimVariable{'S', (fc1 ? QStringLiteral("ru: ") : QStringLiteral("ru")) + texts[i]}});
    out.append(e);
  }
  return out;
}

QList<MmsSimEntry> MmsSimContent::fc1Entries(const QByteArray &layout, int count, qint32 first,
                                             const QDateTime &start, qint64 stepSecs, int stream)
{
  QList<MmsSimEntry> out;
  for (int i = 0; i < count; ++i) {
    MmsSimEntry e;
    e.number = first + i;
    e.time = start.addSecs(stepSecs * i);
    // The letter in the name starts again at A after 26 columns; in a longer layout the position
    // identifies a column, not the name.
    for (int k = 0; k < layout.size(); ++k) {
      // "S<stream>CHCH<letter>": the float test looks for C and H 7 and 6 bytes before the tag, the unsigned
      // test for the two bytes 5 and 4 before it again 8 and 9 bytes after its last value byte.
      const QByteArray name = 'S' + QByteArray::number(stream) + "CHCH" + char('A' + k % 26);
      // For stream 2, entry index 1 and column 2 the integer is 1000000 * 1012 + 5000 =
      // 1012005000. The qint64 factor matters: by index 115 the product no longer fits a signed
      // 32-bit int.
      if (layout[k] == 'U')
        e.values.append({name, MmsSimVariable{'U', qint64(1000000) * (1000 + 10 * i + k) + 2500 * stream}});
      else
        e.values.append({name, MmsSimVariable{'F', 1.5 + k + 0.25 * i + 0.125 * stream}});
    }
    out.append(e);
  }
  return out;
}

// Lines change the copy in base, and each failure returns before *this is assigned. The first bad
// line ends the parse. "kind" replaces the whole copy, so serial, vendor, model, revision and
// entries.per.reply must come after it; counts and var lines are kept aside and may stand
// anywhere.
bool MmsSimContent::parse(const QString &text, QString *error)
{
  auto fail = [&](int line, const QString &why) {
    if (error)
      *error = QStringLiteral("line %1: %2").arg(line).arg(why);
    return false;
  };
  // -1 means the key was absent, and the hourly entries stay as they are; 0 is a valid count and
  // empties them.
  int hourlyCount = -1;
  QMap<QString, int> journalCounts;
  qint32 hourlyFirst = 0;
  // The start of all journals filled from counts, not just the hourly one, since fillJournal()
  // gets it too.
  QDateTime hourlyStart(QDate(2024, 12, 1), QTime(0, 0), Qt::UTC);
  QMap<QByteArray, MmsSimVariable> vars;
  MmsSimContent base = *this;
  const QStringList lines = text.split(u'\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
      continue;
    // The first '=' splits the line, so a value may contain more: "var.D/I = S:a=b" stores the
    // text a=b.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
      return fail(i + 1, QStringLiteral("no '='"));
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    bool ok = true;
    if (key == u"kind") {
      if (value.compare(u"FC1", Qt::CaseInsensitive) == 0)
        base = fc1();
      else if (value.compare(u"QSonic", Qt::CaseInsensitive) == 0)
        base = qsonic();
      else
        return fail(i + 1, QStringLiteral("kind is QSonic or FC1"));
    } else if (key == u"serial") {
      base.serialNumber = value.toLatin1();
    } else if (key == u"vendor") {
      base.vendor = value.toLatin1();
    } else if (key == u"model") {
      base.model = value.toLatin1();
    } else if (key == u"revision") {
      base.revision = value.toLatin1();
    } else if (key == u"entries.per.reply") {
      base.entriesPerReply = value.toInt(&ok);
      ok = ok && base.entriesPerReply > 0;
    } else if (key == u"hourly.count") {
      hourlyCount = value.toInt(&ok);
      ok = ok && hourlyCount >= 0;
    } else if (key.endsWith(u".count") && kJournalCountKeys.contains(key)) {
      const int n = value.toInt(&ok);
      ok = ok && n >= 0;
      journalCounts.insert(key, n);
    } else if (key == u"hourly.first") {
      hourlyFirst = value.toInt(&ok);
    } else if (key == u"hourly.start") {
      hourlyStart = QDateTime::fromString(value, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
      // Keeps the parsed digits and relabels them as UTC without converting, so the entry times do
      // not depend on the host's time zone.
      hourlyStart.setTimeSpec(Qt::UTC);
      ok = hourlyStart.isValid();
    } else if (key.startsWith(u"var.")) {
      static const QRegularExpression form(QStringLiteral("^([SUF]):(.*)$"));
      const auto m = form.match(value);
      if (!key.mid(4).contains(u'/') || !m.hasMatch())
        return fail(i + 1, QStringLiteral("var.<domain>/<item> = S:text | U:number | F:number"));
      const char type = m.captured(1).at(0).toLatin1();
      QVariant v = m.captured(2);
      if (type == 'U')
        v = m.captured(2).toLongLong(&ok);
      else if (type == 'F')
        v = m.captured(2).toDouble(&ok);
      vars.insert(key.mid(4).toLatin1(), MmsSimVariable{type, v});
    } else {
      return fail(i + 1, QStringLiteral("unknown key \"%1\"").arg(key));
    }
    if (!ok)
      return fail(i + 1, QStringLiteral("bad value \"%1\"").arg(value));
  }
  // Done after the loop, so count, first and start may come in any order and act on the model
  // chosen last.
  if (hourlyCount >= 0)
    base.setHourly(hourlyCount, hourlyFirst, hourlyStart);
  // The six characters cut off are ".count", which turns "daily.count" into the kind "daily".
  for (auto it = journalCounts.cbegin(); it != journalCounts.cend(); ++it)
    base.fillJournal(it.key().chopped(6), it.value(), hourlyStart);
  // Applied last, so a var line overrides the model's default even when it stands above the kind
  // line.
  for (auto it = vars.cbegin(); it != vars.cend(); ++it)
    base.variables.insert(it.key(), it.value());
  *this = base;
  return true;
}

// Reads the file as UTF-8. A failure to open it or to parse it leaves the content unchanged; only
// parse errors carry a line number.
bool MmsSimContent::loadFile(const QString &path, QString *error)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error)
      *error = f.errorString();
    return false;
  }
  return parse(QString::fromUtf8(f.readAll()), error);
}

}  // namespace quorvel::sim
