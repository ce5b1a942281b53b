/*
 * Maps parameter indices to MMS variables, reads them one at a time and stores the results in
 * Firebird. A pass walks a set list, takes the index out of each entry and hands it to the reader,
 * which looks up the variable, exchanges one request and decodes the reply by the variable's type.
 * QSonic values also collect in the reader until reset(), in the shape StoreQSonicPass takes; FC1
 * software texts gather into a block that leaves through storeSoftware. The QSonic table,
 * recordColumns() and pathPlace() share one numbering and have to change together.
 */
#include "reader/mms/MmsParameters.h"

#include "common/FirebirdUtils.h"
#include "reader/mms/MmsAssociation.h"
#include "reader/mms/MmsCodec.h"
#include "reader/mms/MmsDecode.h"
#include "reader/ParameterCatalogue.h"
#include "reader/Lis200ParamSets.h"
#include "reader/ParameterSets.h"

#include <QHash>

namespace quorvel::reader {

namespace {

using T = MmsValueType;

const QHash<int, MmsVariable> &qsonicTable()
{
  // Built once, on the first call, and shared afterwards. An index put twice would silently
  // replace the earlier variable, so the ranges must stay disjoint.
  static const QHash<int, MmsVariable> t = [] {
    QHash<int, MmsVariable> m;
    const QByteArray a = "MeasAppl";
    auto put = [&m](int i, const QByteArray &domain, const QByteArray &item, T type) {
      m.insert(i, MmsVariable{domain, item, type});
    };
    put(0, a, "I01$Parameter$General$SerialNumber$Val", T::String);
    put(1, a, "I01$Parameter$SpoolPiece$MeterBodySerialNumber$Val", T::String);
    put(2, a, "I01$Parameter$General$InstrumentType$Val", T::String);
    put(3, a, "I01$Results$NumPaths$Val", T::Unsigned);
    put(4, a, "I01$Results$DataSequence$Val", T::Unsigned);
    // Paths count from 1 here. Gains and signal-to-noise ratios interleave the two transducers,
    // hence the step of 2: path 3 has gain A at 11 + 6 = 17 and gain B at 18. The other blocks
    // hold eight consecutive indices, one per path.
    for (int p = 1; p <= 8; ++p) {
      const QByteArray path = "Path_" + QByteArray::number(p);
      put(4 + p, a, "I01$Diagnostics$DSPSamples$" + path + "$Val", T::Unsigned);
      put(11 + 2 * p, a, "I01$Diagnostics$DSP_TrSNRGain$" + path + "$GainTrA$Val", T::Unsigned);
      put(12 + 2 * p, a, "I01$Diagnostics$DSP_TrSNRGain$" + path + "$GainTrB$Val", T::Unsigned);
      put(27 + 2 * p, a, "I01$Diagnostics$DSP_TrSNRGain$" + path + "$SNRTrA$Val", T::Unsigned);
      put(28 + 2 * p, a, "I01$Diagnostics$DSP_TrSNRGain$" + path + "$SNRTrB$Val", T::Unsigned);
      put(45 + p, a, "I01$Results$DiagBits$DiagBits_" + QByteArray::number(p) + "$Val", T::Unsigned);
      put(59 + p, a, "I01$Diagnostics$VoGraw$" + path + "$Val", T::Float);
      put(67 + p, a, "I01$Diagnostics$VoSpath$" + path + "$Val", T::Float);
      put(76 + p, a, "I01$Diagnostics$TTimeAB$" + path + "$Val", T::Float);
      put(84 + p, a, "I01$Diagnostics$TTimeBA$" + path + "$Val", T::Float);
      put(92 + p, a, "I01$Diagnostics$TTimeStDvAB$" + path + "$Val", T::Float);
      put(100 + p, a, "I01$Diagnostics$TTimeStDvBA$" + path + "$Val", T::Float);
    }
    put(45, a, "I01$Results$OpStatus$Val", T::Unsigned);
    put(54, a, "I01$Results$Qline$Val", T::Float);
    put(55, a, "I01$Results$QlineAbs$Val", T::Float);
    put(56, a, "I01$Results$ForwardVolume$Val", T::Float);
    put(57, a, "I01$Results$ReverseVolume$Val", T::Float);
    put(58, a, "I01$Results$Totalizers$FwdErrVolume$Val", T::Unsigned);
    put(59, a, "I01$Results$Totalizers$RevErrVolume$Val", T::Unsigned);
    put(76, a, "I01$Diagnostics$SwirlAngle$Val", T::Float);
    put(109, "GeomCorr", "I01$Parameter$Pressure$Val", T::Float);
    put(110, "GeomCorr", "I01$Parameter$Temperature$Val", T::Float);
    put(111, "DensVisc", "I01$Output$Density$Val", T::Float);
    put(112, "DensVisc", "I01$Output$Viscosity$Val", T::Float);
    put(113, a, "I01$Diagnostics$Correction$k_adjustment$Val", T::Float);
    put(114, a, "I01$Diagnostics$Correction$k_linearize$Val", T::Float);
    put(115, a, "I01$Results$Vline$Val", T::Float);
    put(116, a, "I01$Results$VoS_avg$Val", T::Float);
    put(117, a, "I01$Results$OpStatus$Val", T::Unsigned);
    return m;
  }();
  return t;
}

// QSONIC_PARAMEtric columns of the QSonic indices (the line flow and its absolute value share QLINE: the
// one read last is kept).
const QHash<int, QString> &recordColumns()
{
  // Indices missing here and in pathPlace(), such as 0 to 2, 111, 113 and 114, reach the grid but
  // are not collected for the database.
  static const QHash<int, QString> c{
      {3, "NUMPATHS"},           {4, "SEQUENCENUMLOHI"},    {45, "OPERATIONALSTATUS"}, {54, "QLINE"},
      {55, "QLINE"},             {112, "VELOCITYGAS"},
      {56, "FORWARDVOLUME"},     {57, "REVERSEVOLUME"},     {58, "FORWARDALARMVOLUME"}, {59, "REVERSEALARMVOLUME"},
      {76, "SWIRLANGLE"},        {109, "PRESSURE"},         {110, "TEMPERATURE"},      {115, "QBASE"},
      {116, "SPEEDSOUND"},       {117, "STATUS2"}};
  return c;
}

// The path (0-7) and the place in the path arrays of a per-path index; none for another index.
struct PathPlace {
  // A path of -1 marks an index that belongs to no path. `whole` selects which array of
  // MmsPathValues `place` points into: the integer one or the floating-point one.
  int path = -1;
  int place = -1;
  bool whole = true;
};
// Inverts the index arithmetic of qsonicTable(). The places follow the column order in which
// StoreQSonicPass writes the two arrays, so renumbering them would move values into other columns.
// Index 18 gives path (18 - 13) / 2 = 2 and place 1 + 5 % 2 = 2, which is gain B of the third
// path.
PathPlace pathPlace(int index)
{
  if (index >= 5 && index <= 12)
    return {index - 5, 0, true};
  if (index >= 13 && index <= 28)
    return {(index - 13) / 2, 1 + (index - 13) % 2, true};
  if (index >= 29 && index <= 44)
    return {(index - 29) / 2, 3 + (index - 29) % 2, true};
  if (index >= 46 && index <= 53)
    return {index - 46, 5, true};
  // The six blocks of real values hold eight indices each. The first two start at 60 and 68; index
  // 76 is the swirl angle, so the rest start one later, at 77, 85, 93 and 101. Index 86 falls in
  // the block k = 3 and gives path 1, place 3.
  for (int k = 0; k < 6; ++k) {
    const int first = (k == 0 ? 60 : k == 1 ? 68 : 77 + (k - 2) * 8);
    if (index >= first && index < first + 8)
      return {index - first, k, false};
  }
  return {};
}


QString floatText(double v)
{
  // Fifteen significant digits without trailing zeros. A 0.1 that was held in single precision
  // therefore shows as 0.100000001490116.
  return QString::number(v, 'g', 15);
}

}  // namespace

std::optional<MmsVariable> qsonicVariable(int index)
{
  const auto it = qsonicTable().constFind(index);
  if (it == qsonicTable().constEnd())
    return std::nullopt;
  return *it;
}

std::optional<MmsVariable> fc1Variable(int index)
{
  if (index < 3 || index > 26)
    return std::nullopt;
  // Indices 3 to 11 are three info blocks of three texts each. Index 7 gives block (7 - 3) / 3 + 1
  // = 2 and kind (7 - 3) % 3 = 1, so the item is I01$Infos$Info_2$Version$Val.
  if (index <= 11) {
    const int k = (index - 3) / 3 + 1;
    const char *kinds[] = {"$Type$Val", "$Version$Val", "$CRC$Val"};
    return MmsVariable{fc1Domain(index), "I01$Infos$Info_" + QByteArray::number(k) + kinds[(index - 3) % 3],
                       T::String};
  }
  // The position in this array is the index minus 12, and its 15 entries cover exactly 12 to 26.
  // Adding or moving an entry requires adjusting the range check above.
  static const std::pair<const char *, T> items[] = {
      {"I01$MeasCond$p$Val", T::Float},   {"I01$MeasCond$t$Val", T::Float},      {"I01$Base1$d$Val", T::Float},
      {"I01$MeasCond$Zm$Val", T::Float},  {"I01$Base1$Zb$Val", T::Float},        {"I01$Comp$ExpN2$Val", T::Float},
      {"I01$Comp$ExpCO2$Val", T::Float},  {"I01$DeltaVbEM$QM$Val", T::Float},    {"I01$DeltaVbEM$Qb$Val", T::Float},
      {"I02$DeltaVbEM$QM$Val", T::Float}, {"I02$DeltaVbEM$Qb$Val", T::Float},    {"I01$DeltaVm$Qm$Val", T::Unsigned},
      {"I01$DeltaVbEM$Vb$Val", T::Unsigned}, {"I02$DeltaVm$Qm$Val", T::Unsigned}, {"I02$DeltaVbEM$Vb$Val", T::Unsigned}};
  const auto &[item, type] = items[index - 12];
  return MmsVariable{fc1Domain(index), item, type};
}

QString InstrumentTypeOf(const QString &text)
{
  // Lower-casing first makes both searches case-insensitive. "sonic" is tried first, so it wins in
  // a text that contains both names.
  const QString t = text.toLower();
  if (t.indexOf(QLatin1String("sonic")) >= 1)
    return QStringLiteral("QSonic");
  if (t.indexOf(QLatin1String("fc1")) >= 1)
    return QStringLiteral("FC1");
  return {};
}

// One value present in either array is enough; StoreQSonicPass uses this to leave out paths
// without any reading.
bool MmsPathValues::read() const
{
  for (const auto &v : whole)
    if (v)
      return true;
  for (const auto &v : real)
    if (v)
      return true;
  return false;
}

void MmsParameterReader::reset()
{
  // Only the collected row values go. The serial number, the instrument type and the FC1 software
  // texts stay from earlier reads.
  m_record.clear();
  m_paths = {};
}

QByteArray MmsParameterReader::exchange(const QByteArray &request)
{
  // A missing reply becomes an empty array, so callers have a single path: decode, and treat
  // failure as no value.
  return tryExchange(m_link, request, m_replyMs).value_or(QByteArray());
}

// `value` is set only when the reply decodes as the variable's type. Callers test it rather than
// the returned text, because a string that was read successfully can be empty too.
QString MmsParameterReader::valueText(const QByteArray &reply, const MmsVariable &v, int index,
                                      std::optional<QVariant> &value)
{
  switch (v.type) {
  case T::String:
    if (const auto s = decodeUtf8String(reply)) {
      value = s->trimmed();
      return s->trimmed();
    }
    break;
  case T::Unsigned:
    if (const auto u = decodeUnsigned(reply)) {
      // The cast to 32 bits unsigned comes before the widening, which keeps the stored number
      // within 0 to 4294967295 and equal to the text shown.
      value = qint64(quint32(*u));
      return QString::number(quint32(*u));
    }
    break;
  case T::Float:
    if (const auto f = decodeFloat(reply)) {
      value = *f;
      return floatText(*f);
    }
    break;
  }
  if (log)
    log(QStringLiteral("Параметр %1 (%2) не прочитан.").arg(index).arg(QString::fromLatin1(v.item)));
  return {};
}

QString MmsParameterReader::CreateCommandRead(int index)
{
  const auto v = qsonicVariable(index);
  if (!v)
    return {};
  const QByteArray reply = exchange(readQSonicVariable(v->domain, v->item));
  std::optional<QVariant> value;
  QString text = valueText(reply, *v, index, value);
  // A failed read leaves everything collected earlier untouched, so its column stays absent from
  // the record and becomes NULL when the pass is stored.
  if (!value)
    return text;
  // The serial number has to parse as a 64-bit integer. Otherwise the cell stays empty and
  // serialNumber keeps its former value. The text itself is kept, not the number, so leading zeros
  // survive.
  if (index == 0) {
    bool ok = false;
    text.toLongLong(&ok);
    if (!ok) {
      if (log)
        log(QStringLiteral("Серийный номер прибора не является числом: ") + text);
      return {};
    }
    serialNumber = text;
  } else if (index == 2) {
    instrumentType = InstrumentTypeOf(text);
  }
  if (const auto col = recordColumns().constFind(index); col != recordColumns().constEnd())
    m_record.insert(*col, *value);
  const PathPlace p = pathPlace(index);
  if (p.path >= 0) {
    if (p.whole)
      m_paths[size_t(p.path)].whole[size_t(p.place)] = value->toLongLong();
    else
      m_paths[size_t(p.path)].real[size_t(p.place)] = value->toDouble();
  }
  return text;
}

QString MmsParameterReader::CreateCommandReadFC1(int index)
{
  const auto v = fc1Variable(index);
  if (!v)
    return {};
  const QByteArray reply = exchange(readFc1Variable(index, v->item));
  std::optional<QVariant> value;
  const QString text = valueText(reply, *v, index, value);
  if (index > 11)
    return text;
  // The remainder selects the field: index 8 gives (8 - 3) % 3 = 2, the SW_ID of the second block.
  // A failed read clears its field, so a text left from the previous block cannot complete this
  // one.
  QString *fields[] = {&m_software.SW_NAME, &m_software.SW_VERSION, &m_software.SW_ID};
  *fields[(index - 3) % 3] = value ? value->toString() : QString();
  // The third text of a block triggers storing. All blocks share m_software, so the three indices
  // of a block must be read in ascending order, without another block in between.
  if ((index - 3) % 3 == 2 && storeSoftware && !m_software.SW_NAME.isEmpty() && !m_software.SW_VERSION.isEmpty() &&
      !m_software.SW_ID.isEmpty())
    storeSoftware(m_software);
  return {};
}

QStringList MmsSetOfSection(const QString &iniFile, const QString &section)
{
  return NaborSectionParameters(iniFile, section).mid(0, kMaxSetParameters);
}

QStringList MmsSetOfVirtualArchive(common::FirebirdDatabase &db, const QString &name)
{
  ParameterSetStore store(db);
  // A blank name skips the lookup and uses group 0, the same group an unknown name falls back to.
  const qint64 id = name.trimmed().isEmpty() ? 0 : store.idOf(name).value_or(0);
  // The time column comes first and counts towards the limit. If the query yields no result, it
  // remains the only entry.
  QStringList list{kSetTimeColumn};
  if (const auto rows = common::GetQuerySingleFieldValuesAsStringList(
          db, QStringLiteral("SELECT paramname FROM Group_Param where GROUPID = :p1"), id))
    for (const QString &r : *rows)
      if (list.size() < kMaxSetParameters)
        list << r.trimmed();
  return list;
}

QStringList MMSReadSingleListPrm(MmsParameterReader &reader, const QStringList &list, bool fc1, const QDateTime &now,
                                 const std::function<void(int, int)> &progress)
{
  // Qt compares a null string equal to an empty one, so this finds the first empty entry of either
  // sort. Entries behind it are ignored.
  qsizetype last = list.indexOf(QString());
  if (last < 0)
    last = list.size();
  QStringList cells;
  for (int pos = 0; pos < last; ++pos) {
    const QString &entry = list.at(pos);
    if (!entry.contains(u'(')) {
      // Each time cell uses the same `now`, passed in by the caller, however long the pass takes.
      cells << now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    } else {
      bool ok = false;
      const int index = CatalogueAddress(entry).trimmed().toInt(&ok);
      // An address that is not a number still adds an empty cell, which keeps the cells aligned
      // with the list positions.
      cells << (!ok ? QString() : fc1 ? reader.CreateCommandReadFC1(index) : reader.CreateCommandRead(index));
    }
    // Called after the cell is done, so the last call has position equal to maximum. With five
    // entries the calls run from (0, 4) to (4, 4).
    if (progress)
      progress(pos, int(last) - 1);
  }
  return cells;
}

void StoreFc1Software(common::FirebirdDatabase &db, qint64 devNum, const Fc1Software &sw)
{
  if (sw.SW_NAME.isEmpty() || sw.SW_VERSION.isEmpty() || sw.SW_ID.isEmpty())
    return;
  // Matching on device and name means a new version or ID overwrites the row of that name, while a
  // different name adds a row.
  common::ExecIBQueryInTransaction(
      db,
      QStringLiteral("UPDATE OR INSERT INTO MMS_FC1_SOFTWARE_INFO (Devnum,SW_NAME,SW_VERSION,SW_ID) "
                     "VALUES (:p2,:p3,:p4,:p5) MATCHING (Devnum,SW_NAME)"),
      QVariantList{devNum, sw.SW_NAME, sw.SW_VERSION, sw.SW_ID});
}

void StoreQSonicPass(common::FirebirdDatabase &db, qint64 devNum, const QString &devType, const QString &nameNabor,
                     const QDateTime &timeWrite, const QVariantMap &record, const std::array<MmsPathValues, 8> &paths)
{
  // recordColumns() supplies no INSTRUMENTTYPE, SAMPLERATE, CHECKSUM1, CHECKSUM2, TSPARE or
  // METERFACTOR; they are NULL unless the caller puts them into the map.
  static const QStringList columns{
      "INSTRUMENTTYPE",     "NUMPATHS",      "SEQUENCENUMLOHI", "SAMPLERATE",  "OPERATIONALSTATUS",
      "STATUS2",            "FORWARDVOLUME", "REVERSEVOLUME",   "FORWARDALARMVOLUME", "REVERSEALARMVOLUME",
      "CHECKSUM1",          "CHECKSUM2",     "SPEEDSOUND",      "VELOCITYGAS", "PRESSURE",
      "TEMPERATURE",        "QLINE",         "QBASE",           "TSPARE",      "SWIRLANGLE",
      "METERFACTOR"};
  QString names = QStringLiteral("DEVNUM,DEVTYPE,NAMENABOR,TIMEWRITE");
  QString marks = QStringLiteral(":p1,:p2,:p3,:p4");
  QVariantList values{devNum, devType.left(20), nameNabor.left(64), timeWrite};
  // Four marks are already used, so the 21 columns get :p5 to :p25. Names, marks and values grow
  // in the same loop to stay in step.
  int n = 4;
  for (const QString &c : columns) {
    names += u',' + c;
    marks += QStringLiteral(",:p%1").arg(++n);
    values << record.value(c, QVariant());
  }
  common::RunInTransaction(db, [&] {
    common::ExecIBQuery(db, QStringLiteral("INSERT INTO QSONIC_PARAMETRIC (") + names + QStringLiteral(") VALUES (") +
                                marks + u')',
                        values);
    for (int p = 0; p < 8; ++p) {
      const MmsPathValues &v = paths[size_t(p)];
      if (!v.read())
        continue;
      // Path numbers are stored from 1. The row carries the same time as the parameter row, and
      // its 3 + 5 + 1 + 6 values must keep the order of the columns in the statement.
      QVariantList row{devNum, p + 1, timeWrite};
      for (int k = 0; k < 5; ++k)
        row << (v.whole[size_t(k)] ? QVariant(*v.whole[size_t(k)]) : QVariant());
      // The diagnostic bits are the one integer passed as text, which is why the loop above stops
      // at five.
      row << (v.whole[5] ? QVariant(QString::number(*v.whole[5])) : QVariant());
      for (const auto &d : v.real)
        row << (d ? QVariant(*d) : QVariant());
      common::ExecIBQuery(
          db,
          QStringLiteral("INSERT INTO QSONIC_PATHPARAM (Devnum,Pathnum,PARAMDATE,Validsamples,AgcleveltrdLA,"
                         "AgcleveltrdLB,SnrtrdLA,SnrtrdLB,Diagbit,CppL,VppL,TransmittimeAB,TransmittimeBA,StddevTTAB,"
                         "StddevTTBA)VALUES (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,:p13,:p14,:p15)"),
          row);
    }
  });
}

}  // namespace quorvel::reader
