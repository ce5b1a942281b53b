/*
 * Turns raw Modbus replies of EK, QSonic and FC1 devices into grid cells, record fields and
 * database rows. Parameter replies are decoded by register number and byte count, shown, and
 * collected in m_ek, m_qs, m_paths or m_fc. The last register of a set stores what was collected,
 * and EndReading does so for a reading that broke off earlier; with readNabor set neither of them
 * stores. Archive replies skip the collecting and are handled record by record. Throughout, the
 * context's numcol is the grid row and numrow the grid column.
 */
#include "readout/ModbusDecoders.h"

#include "comm/ModbusBytes.h"
#include "comm/ModbusDump.h"
#include "common/FirebirdUtils.h"
#include "readout/ModbusPoll.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutHelpers.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::readout {

using namespace quorvel::comm;

namespace {

// Put into the context's AdrParamInt after a reply is handled. Both numbers lie beyond the
// registers decoded below, which end at 662 for QSonic and 1079 for FC1.
constexpr int kNoQSonicRegister = 700;
constexpr int kNoFC1Register = 1800;
const QString kPage = QStringLiteral("ModbusReadout");

void pumpEvents()
{
  // Without an application object there are no events to serve. With one, handlers run here in the
  // middle of a decode and may change the context, so values needed afterwards are best taken
  // beforehand.
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
}

// The cast to quint8 keeps a byte such as 0xF0 from turning negative in the shifts below. These
// helpers do not check the length; callers compare r.size() first.
quint8 byteAt(const QByteArray &r, int i) { return quint8(r.at(i)); }
quint16 be16(const QByteArray &r, int a) { return quint16((byteAt(r, a) << 8) | byteAt(r, a + 1)); }
quint32 be32(const QByteArray &r, int a) { return (quint32(be16(r, a)) << 16) | be16(r, a + 2); }

// The four bytes of a 32-bit value at a: as sent (word order 0, high word first) or with the two words
// swapped (word order 1, low word first).
QByteArray pairBytes(const QByteArray &r, int a, int wordOrder)
{
  // Bytes 12 34 56 78 come back as 56 78 12 34 for word order 1 and unchanged otherwise. The bytes
  // inside a word are not swapped.
  return wordOrder == 1 ? r.mid(a + 2, 2) + r.mid(a, 2) : r.mid(a, 4);
}
quint32 word32(const QByteArray &r, int a, int wordOrder) { return be32(pairBytes(r, a, wordOrder), 0); }
// The value passes through hex text, bytes 41 20 00 00 as 41200000, so word or byte order must be
// settled before the call.
double float32(const QByteArray &bytes) { return HexToIEEE754(ByteToStr(bytes.left(4))); }

// Hex digits of BCD bytes.
QString bcd(const QByteArray &r, int a, int count = 1) { return ByteToStr(r.mid(a, count)); }

// The hex digits of BCD bytes read as a decimal number; false when a digit is A to F.
bool bcdNumber(const QByteArray &bytes, qint64 &out)
{
  const QString digits = ByteToStr(bytes);
  // Bytes 00 12 34 give 1234, while 1A is refused and leaves `out` as it was. Empty input passes
  // this loop and fails in the conversion below.
  for (const QChar c : digits)
    if (!c.isDigit())
      return false;
  bool ok = false;
  out = digits.toLongLong(&ok);
  return ok;
}

// Number texts of the grids: the locale's decimal point, no grouping.
QString fixedText(double v, int decimals)
{
  // Large magnitudes of either sign switch to exponent form: 12345678901 with three decimals
  // becomes 1.235E+10 instead of a long fixed number.
  if (std::fabs(v) >= 1e10)
    return ChkDmSeparator(QString::number(v, 'E', decimals));
  return ChkDmSeparator(QString::number(v, 'f', decimals));
}
// Up to 15 significant digits with a decimal point in every locale, unlike fixedText, which passes
// its result through ChkDmSeparator.
QString generalText(double v) { return QString::number(v, 'g', 15); }

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// A whole-and-fraction value: "<whole>.<fraction>" read as a decimal number in every locale.
QString wholeAndFraction(qint64 whole, qint64 fraction)
{
  return QString::number(whole) + u'.' + QString::number(fraction);
}

}  // namespace

// Values are bound by position as :p1, :p2 and so on, so they must match the columns in number and
// order. Table and column names go into the SQL text as given; a name that needs quotes has to
// bring them. With ownTransaction false the commit is left to the caller, as storeQSonic does for
// its group of rows.
void InsertReadingRow(common::FirebirdDatabase &db, const QString &table, const QStringList &columns,
               const QVariantList &values, bool ownTransaction)
{
  QStringList params;
  for (int i = 1; i <= columns.size(); ++i)
    params << QStringLiteral(":p%1").arg(i);
  const QString sql =
      QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(u','), params.join(u','));
  if (ownTransaction)
    common::ExecIBQueryInTransaction(db, sql, values);
  else
    common::ExecIBQuery(db, sql, values);
}

namespace {

QVariantList valuesOf(const QStringList &columns, const QVariantMap &row)
{
  QVariantList out;
  // A column missing from the map yields an invalid QVariant, which is stored as Null. This is how
  // registers that did not answer show up in the table.
  for (const QString &c : columns)
    out << row.value(c);
  return out;
}

// EK parameters: the float registers 301, 303 ... 339 in order.
struct EkFloat {
  const char *column;
  double TEKModbusParam::*field;
};
// The position is part of the register map: ekValue takes entry (reg - 301) / 2, so 301 is the
// first and 339 the twentieth. An entry inserted in the middle would shift the registers after it.
const EkFloat kEkFloats[] = {
    {"PRESSUREB", &TEKModbusParam::FPressureB},
    {"TEMPERATUREB", &TEKModbusParam::FTemperatureB},
    {"ABSPRESSURE", &TEKModbusParam::FAbsPressure},
    {"MEASPRESSURE", &TEKModbusParam::FMeasPressure},
    {"MEASTEMPERATURE", &TEKModbusParam::FMeasTemperature},
    {"CORRFACTOR", &TEKModbusParam::FCorrFactor},
    {"GASCOMPRESSFACTOR", &TEKModbusParam::FGasCompressFactor},
    {"SUBSTPRESV", &TEKModbusParam::FSubstPresV},
    {"SUBSTTEMPV", &TEKModbusParam::FSubstTempV},
    {"CONTENTN2", &TEKModbusParam::FContentN2},
    {"CONTENTH2", &TEKModbusParam::FContentH2},
    {"CONTENTCO2", &TEKModbusParam::FContentCO2},
    {"DENSITYGASNC", &TEKModbusParam::FDensityGasNC},
    {"OPERATINGGASCONS", &TEKModbusParam::FOperatingGasCons},
    {"STANDARTGASCONS", &TEKModbusParam::FStandartGasCons},
    {"POWERFORCE", &TEKModbusParam::FPowerForce},
    {"CALORIFICVALUE", &TEKModbusParam::FCalorificValue},
    {"COEFDENSITY", &TEKModbusParam::FCoefDensity},
    {"PRESSURE", &TEKModbusParam::FPressure},
    {"TEMPERATURE", &TEKModbusParam::FTemperature},
};

}  // namespace

// These names are also the keys of m_ek and must agree to the letter, including the quotes around
// DATETIME; valuesOf silently drops a key that has no column here. The list is built once, on the
// first call.
const QStringList &ekParamColumns()
{
  static const QStringList c = [] {
    QStringList l{"DEVNUM", "DEVTYPE", "\"DATETIME\"", "RAMBATPOWER", "SYSSTATUS", "WORKINGVOL", "STANDARTVOL", "ENERGY"};
    for (const EkFloat &f : kEkFloats)
      l << QString::fromLatin1(f.column);
    l << "SERIALNUMBER" << "DAYBEGIN";
    return l;
  }();
  return c;
}

// Names double as the keys that qsonicValue puts into m_qs, so a renamed column has to change in
// both places.
const QStringList &qsonicColumns()
{
  static const QStringList c{"DEVNUM", "DEVTYPE", "INSTRUMENTTYPE", "NUMPATHS", "SEQUENCENUMLOHI", "SAMPLERATE",
                             "OPERATIONALSTATUS", "STATUS2", "FORWARDVOLUME", "REVERSEVOLUME", "FORWARDALARMVOLUME",
                             "REVERSEALARMVOLUME", "CHECKSUM1", "CHECKSUM2", "SPEEDSOUND", "VELOCITYGAS", "PRESSURE",
                             "TEMPERATURE", "QLINE", "QBASE", "TSPARE", "SWIRLANGLE", "METERFACTOR", "PARAMDATE"};
  return c;
}

// storeQSonic fills these by position: device number, path number and time, then the twelve rows
// of m_paths in order. DIAGBIT is therefore row 5 and CPPL row 6.
const QStringList &pathColumns()
{
  static const QStringList c{"DEVNUM",   "PATHNUM", "PARAMDATE", "VALIDSAMPLES",   "AGCLEVELTRDLA",
                             "AGCLEVELTRDLB", "SNRTRDLA", "SNRTRDLB", "DIAGBIT",   "CPPL",
                             "VPPL",     "TRANSMITTIMEAB", "TRANSMITTIMEBA", "STDDEVTTAB", "STDDEVTTBA"};
  return c;
}

namespace {

// FC1 values in the order of the record and of the columns P1..P36.
using FcField = double TFC1ModbusParam::*;
// The position fixes the database column: entry i goes to P(i+1), so FVm is P1 and FVolMeasAlarm,
// entry 31, is P32. Reordering would put new readings under the wrong columns.
const std::array<FcField, 36> kFcFields = {
    &TFC1ModbusParam::FVm,       &TFC1ModbusParam::FQm,       &TFC1ModbusParam::FVc,       &TFC1ModbusParam::FQc,
    &TFC1ModbusParam::FVb,       &TFC1ModbusParam::FE,        &TFC1ModbusParam::FM,        &TFC1ModbusParam::FQb,
    &TFC1ModbusParam::FQe,       &TFC1ModbusParam::FQmSecond, &TFC1ModbusParam::FC,        &TFC1ModbusParam::FN2,
    &TFC1ModbusParam::FCO2,      &TFC1ModbusParam::FCH4,      &TFC1ModbusParam::FC2H6,     &TFC1ModbusParam::FC3H8,
    &TFC1ModbusParam::FisoC4H10, &TFC1ModbusParam::FnC4H10,   &TFC1ModbusParam::FisoC5H12, &TFC1ModbusParam::FnC5H12,
    &TFC1ModbusParam::FneoC5H12, &TFC1ModbusParam::FC6H14,    &TFC1ModbusParam::Fp,        &TFC1ModbusParam::Ft,
    &TFC1ModbusParam::FZm,       &TFC1ModbusParam::Fpm,       &TFC1ModbusParam::Fpb,       &TFC1ModbusParam::Frd,
    &TFC1ModbusParam::FHsV,      &TFC1ModbusParam::FHiV,      &TFC1ModbusParam::FK,        &TFC1ModbusParam::FVolMeasAlarm,
    &TFC1ModbusParam::FDifference1, &TFC1ModbusParam::FDifference2, &TFC1ModbusParam::FDifference3,
    &TFC1ModbusParam::FDifference4};

// Index into kFcFields of an FC1 register: floats (4 bytes), 64-bit counters (8 bytes), VolMeasAlarm.
int fc1FloatIndex(int reg)
{
  switch (reg) {
  case 1004: return 1;
  case 1010: return 3;
  case 1024: return 7;
  case 1026: return 8;
  case 1028: return 9;
  case 1062: return 26;  // pb
  case 1064: return 27;
  case 1066: return 28;
  case 1068: return 29;
  case 1070: return 30;  // K
  case 1073: return 32;  // Difference1 .. Difference4
  case 1075: return 33;
  case 1077: return 34;
  case 1079: return 35;
  default:
    // Sixteen even registers follow the table without a gap: 1030 gives 10, 1044 gives 17 and 1060
    // gives 25. Other registers give -1, which FC1 takes as a value to show but not to keep.
    if (reg >= 1030 && reg <= 1060 && reg % 2 == 0)
      return 10 + (reg - 1030) / 2;  // FC .. Fpm
    return -1;
  }
}
int fc1CounterIndex(int reg)
{
  switch (reg) {
  case 1000: return 0;
  case 1006: return 2;
  case 1012: return 4;
  case 1016: return 5;
  case 1020: return 6;
  default: return -1;
  }
}
// Wider than fc1FloatIndex: register 1002 passes here and has no index, so its value is shown and
// not stored. Register 1072 is left out because it is the two-byte alarm value.
bool fc1FloatRegister(int reg) { return (reg >= 1000 && reg <= 1071) || (reg >= 1073 && reg <= 1079 && reg % 2 == 1); }

}  // namespace

TModbusReplyDecoders::TModbusReplyDecoders(ReadoutContext &ctx) : m_ctx(ctx) {}

void TModbusReplyDecoders::startReadings()
{
  // The page makes the connection's records when it connects; a job without the page gets them here.
  if (!m_ctx.EKMP)
    m_ctx.EKMP = std::make_shared<TEKModbusParam>();
  if (!m_ctx.QSMP)
    m_ctx.QSMP = std::make_shared<TQSonicParam>();
  if (!m_ctx.QSPP)
    m_ctx.QSPP = std::make_shared<TQsonicParamPath>();
  if (!m_ctx.FCMP)
    m_ctx.FCMP = std::make_shared<TFC1ModbusParam>();
  // The address of the EK record marks the set in hand. While it is the same, values keep
  // collecting across replies; a replaced record means a new connection, and what was collected
  // for the old one is dropped.
  if (m_records == m_ctx.EKMP.get())
    return;
  m_records = m_ctx.EKMP.get();
  m_ek.clear();
  m_qs.clear();
  m_seqLo = m_seqHi = QVariant();
  m_paths = {};
  m_fc = {};
}

void TModbusReplyDecoders::beginSetReading()
{
  // startReadings has made sure that the record exists, so a null marker can never match it and
  // the collected values are cleared.
  m_records = nullptr;
  startReadings();
}

void TModbusReplyDecoders::BeginReading(CommContext &)
{
  beginSetReading();
}

void TModbusReplyDecoders::EndReading(CommContext &)
{
  // The reading whose last register did not answer: what did answer is stored, the rest is Null.
  if (m_ctx.readNabor)
    return;
  // A reading that reached its last register has already emptied its collection, so the checks
  // below do not store it a second time.
  startReadings();
  if (!m_ctx.boolQS) {
    if (!m_ek.isEmpty()) {
      m_ctx.numrow = 0;
      ++m_ctx.numcol;
      storeEKParam();
      m_ek.clear();
    }
  } else if (m_ctx.nameQS.contains(QLatin1String("QSonic"))) {
    if (hasQSonicValues())
      storeQSonic();
  } else if (m_ctx.nameQS.contains(QLatin1String("FC1"))) {
    storeFC1();
    m_ctx.numrow = 0;
  }
}

bool TModbusReplyDecoders::hasPathValues(int path) const
{
  // An invalid QVariant means that the register gave no value. A reading of zero is valid and
  // counts.
  for (const auto &row : m_paths)
    if (row[path].isValid())
      return true;
  return false;
}

bool TModbusReplyDecoders::hasQSonicValues() const
{
  if (!m_qs.isEmpty())
    return true;
  for (int p = 0; p < 8; ++p)
    if (hasPathValues(p))
      return true;
  return false;
}

QVariantList TModbusReplyDecoders::pathReading(int path) const
{
  QVariantList out;
  for (int row = 0; row < 12; ++row) {
    const QVariant &v = m_paths[row][path];
    // Row 5, the diagnostic bits, is handed on as text, as in storeQSonic; a missing value stays
    // invalid rather than becoming "0".
    out << (row == 5 && v.isValid() ? QVariant(QString::number(v.toInt())) : v);
  }
  return out;
}

void TModbusReplyDecoders::setCell(int row, int col, const QString &text)
{
  // Either grid may be absent. Events are served after each cell, so the display keeps up during a
  // long read.
  for (GridView *grid : {m_ctx.sgModbusViewOnline, m_ctx.sgModbusViewOnlineMini})
    if (grid)
      grid->setCell(row, col, text);
  pumpEvents();
}

void TModbusReplyDecoders::show(const QString &text, bool advance)
{
  // numcol is passed as the row and numrow as the column. With `advance` false the next value
  // would land in the same cell.
  setCell(m_ctx.numcol, m_ctx.numrow, text);
  if (advance)
    ++m_ctx.numrow;
}

// --- EK archive ---------------------------------------------------------------------------------------

void TModbusReplyDecoders::EKArchive(CommContext &, const TModbusReply &reply)
{
  const QByteArray &r = reply.priem_String;
  if (reply.isException()) {
    // Byte 2 of an exception reply is its code. A reply cut off before it gives 0, which is not
    // the end of the archive and so counts as a failure below.
    const int code = r.size() >= 3 ? byteAt(r, 2) : 0;
    // The device has no further record: exception 4 to the archive read.
    if (reply.function() == 0x83 && code == 4) {
      m_ctx.modbusPoll().ArchiveFinished();
      return;
    }
    // Any other exception breaks the archive off.
    m_ctx.stop = true;
    m_ctx.ModbusArchiveFailure = QStringLiteral("регистр %1: %2").arg(reply.AdrParamInt).arg(ModbusExceptionText(code));
    return;
  }
  // Whole records only.
  if (TModbusPoll::ShortArchive(m_ctx.TypeDevice)) {
    // Three header bytes (address, function, byte count) come before the data. archive260 reads up
    // to byte 54 and archive46 up to byte 94, so these two size checks cover all the offsets used
    // there.
    if (r.size() >= 3 + 52)
      archive260(r);
  } else if (r.size() >= 3 + 92) {
    archive46(r, reply.AdrParamInt);
  }
}

void TModbusReplyDecoders::archive46(const QByteArray &r, int reg)
{
  const int order = m_ctx.modbusOptions.cbbWordSequence;
  // Taken once at the start: setCell serves events between the cells, and the whole record has to
  // stay on one grid row.
  const int row = m_ctx.numcol;
  TEKModbusArchiv rec;
  rec.FDevNum = m_ctx.NumberDevice;
  rec.FDevType = m_ctx.TypeDevice;
  auto cell = [&](int col, const QString &text) { setCell(row, col, text); };
  rec.FRecordNumber = qint32(word32(r, 3, order));
  // Blocks are asked newest first: each record is the one before the record shown last.
  bool numbered = false;
  // The number is read back from the grid row above. If that shows 120, only 119 is accepted; any
  // other record is reported through ModbusReplyRefused and leaves the grid, the database and
  // numcol untouched. Row 1 has no record above it and is taken as it comes.
  const int previous = m_ctx.modbusGridCell(row - 1, 0).toInt(&numbered);
  if (row > 1 && numbered && rec.FRecordNumber != previous - 1) {
    m_ctx.ModbusReplyRefused = QStringLiteral("получена запись %1").arg(rec.FRecordNumber);
    Write2LogModbus(m_ctx, m_ctx.gst_LogFile, kLogError,
                    QStringLiteral("Регистр %1: запись архива %2 вместо записи %3 не сохранена")
                        .arg(reg)
                        .arg(rec.FRecordNumber)
                        .arg(previous - 1));
    return;
  }
  cell(0, QString::number(rec.FRecordNumber));
  // BCD bytes: year in 7 and 8, then month, day, hour and minute. They are put in the order
  // dd.MM.yyyy HH:mm, the format parsed before the insert.
  rec.FRecordingTime = bcd(r, 10) + u'.' + bcd(r, 9) + u'.' + bcd(r, 7, 2) + u' ' + bcd(r, 11) + u':' + bcd(r, 12);
  cell(1, rec.FRecordingTime);
  double *floats[] = {&rec.FCounterStandVol, &rec.FTotalStandVol,         &rec.FWorkingVol,
                      &rec.FTotalWorkingVol, &rec.FMeanPressure,          &rec.FAverageTemperOfPeriod,
                      &rec.FAverageValGascoef, &rec.FAverageCorrFactor,   &rec.FAbsPressure,
                      &rec.FMeasuredTemperature};
  // Ten floats of four bytes from byte 15: the last one takes bytes 51 to 54, right before the
  // status registers at 55. They fill grid columns 2 to 11.
  for (int i = 0; i < 10; ++i) {
    *floats[i] = float32(pairBytes(r, 15 + 4 * i, order));
    cell(2 + i, fixedText(*floats[i], 3));
  }
  // Status registers: the 16 hex digits in byte order read as a decimal number of the 32-bit range.
  QString *statuses[] = {&rec.FStatus2, &rec.FStatus4, &rec.FStatus7, &rec.FStatus6, &rec.FSysStatus};
  for (int i = 0; i < 5; ++i) {
    qint64 value = 0;
    // Digits A to F or a value above 2147483647 leave the field empty and its cell unwritten; the
    // insert below turns the empty field into Null, distinct from the "0" of a status with nothing
    // to list.
    if (!bcdNumber(r.mid(55 + 8 * i, 8), value) || value > std::numeric_limits<qint32>::max())
      continue;
    *statuses[i] = value < 2 ? QStringLiteral("0") : StatusBitList(value);
    cell(12 + i, *statuses[i]);
  }
  pumpEvents();
  // Advanced before the database work: a record that is already stored or has an invalid time
  // still holds its row, and the next record is checked against it.
  ++m_ctx.numcol;

  if (common::FirebirdDatabase *db = m_ctx.readerDatabase) {
    // A record with an invalid time is logged and kept in the grid only. The count that follows
    // finds a record of the same device and number, so reading an archive again adds no
    // duplicates.
    const QDateTime time = QDateTime::fromString(rec.FRecordingTime, QStringLiteral("dd.MM.yyyy HH:mm"));
    if (!time.isValid()) {
      Write2LogModbus(m_ctx, m_ctx.gst_LogFile, kLogError,
                      QStringLiteral("Запись архива %1 не сохранена: неверное время записи %2")
                          .arg(rec.FRecordNumber)
                          .arg(rec.FRecordingTime));
    } else if (common::GetQueryAloneFieldValue(
                   *db, QStringLiteral("SELECT COUNT(*) FROM MB_EK_ARCHIVE WHERE DEVNUM = :p1 AND RECORDNUMBER = :p2"),
                   QVariantList{rec.FDevNum, rec.FRecordNumber}, 0)
                   .toInt() == 0) {
      auto status = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
      InsertReadingRow(*db, QStringLiteral("MB_EK_ARCHIVE"),
                {"RECORDINGTIME", "DEVNUM", "DEVTYPE", "RECORDNUMBER", "COUNTERSTANDVOL", "TOTALSTANDVOL", "WORKINGVOL",
                 "TOTALWORKINGVOL", "MEANPRESSURE", "AVERAGETEMPEROFPERIOD", "AVERAGEVALGASCOEF", "AVERAGECORRFACTOR",
                 "ABSPRESSURE", "MEASUREDTEMPERATURE", "STATUS2", "STATUS4", "STATUS7", "STATUS6", "SYSSTATUS"},
                {time, rec.FDevNum, rec.FDevType, rec.FRecordNumber, rec.FCounterStandVol, rec.FTotalStandVol,
                 rec.FWorkingVol, rec.FTotalWorkingVol, rec.FMeanPressure, rec.FAverageTemperOfPeriod,
                 rec.FAverageValGascoef, rec.FAverageCorrFactor, rec.FAbsPressure, rec.FMeasuredTemperature,
                 status(rec.FStatus2), status(rec.FStatus4), status(rec.FStatus7), status(rec.FStatus6),
                 status(rec.FSysStatus)},
                true);
    }
  }
  archiveRecordDone(1);
  // Record 1 is the oldest: the archive has been read whole.
  if (rec.FRecordNumber == 1)
    m_ctx.modbusPoll().ArchiveFinished();
}

// This layout has no record number among the fields read, so there is no check of the order. The
// record goes to the grid and is not written to the database.
void TModbusReplyDecoders::archive260(const QByteArray &r)
{
  const int order = m_ctx.modbusOptions.cbbWordSequence;
  const int row = m_ctx.numcol;
  TEKModbusArchiv260 rec;
  rec.FDevNum = m_ctx.NumberDevice;
  rec.FDevType = m_ctx.TypeDevice;
  auto cell = [&](int col, const QString &text) { setCell(row, col, text); };
  rec.FDecPartRelativeWorkingVol = be16(r, 3);
  cell(0, QString::number(rec.FDecPartRelativeWorkingVol));
  rec.FDecPartRelativeStandardVol = be16(r, 5);
  cell(1, QString::number(rec.FDecPartRelativeStandardVol));
  rec.FWholePartRelativeVol = qint32(word32(r, 7, order));
  cell(2, QString::number(rec.FWholePartRelativeVol));
  rec.FWholePartRelativeStandardVol = qint32(word32(r, 11, order));
  cell(3, QString::number(rec.FWholePartRelativeStandardVol));
  rec.FStatus = StatusBitList(qint64(word32(r, 15, order)));
  cell(4, rec.FStatus);
  // This whole part and that of the standard volume below are taken high word first; the two Big
  // values further down follow the word order setting.
  const QString working = wholeAndFraction(be32(r, 19), be16(r, 23));
  rec.FRelativeWorkingVol = working.toDouble();
  cell(5, working);
  const QString standard = wholeAndFraction(be32(r, 25), be16(r, 29));
  rec.FRelativeStandardVol = standard.toDouble();
  cell(6, standard);
  // Rounded before it is kept, so the record field agrees with the three decimals shown.
  rec.FMeanPressure = round3(float32(pairBytes(r, 31, order)));
  cell(7, fixedText(rec.FMeanPressure, 3));
  rec.FAverageTemperature = round3(float32(pairBytes(r, 35, order)));
  cell(8, fixedText(rec.FAverageTemperature, 3));
  const QString workingBig = wholeAndFraction(word32(r, 39, order), word32(r, 43, order));
  rec.FRelativeWorkingVolBig = workingBig.toDouble();
  cell(9, workingBig);
  const QString standardBig = wholeAndFraction(word32(r, 47, order), word32(r, 51, order));
  rec.FRelativeStandardVolBig = standardBig.toDouble();
  cell(10, standardBig);
  ++m_ctx.numcol;
  archiveRecordDone(3);
}

void TModbusReplyDecoders::archiveRecordDone(int progressStep)
{
  // numcol already points to the next free row: with 20 the top row becomes 16, which leaves rows
  // 16 to 19 as the latest records in view. Up to 10 the grid is not moved.
  if (m_ctx.controls && m_ctx.sgModbusViewOnline && m_ctx.numcol > 10 &&
      m_ctx.controls->value(kPage, QStringLiteral("chkAvtoScroll"), QStringLiteral("checked")).toBool())
    m_ctx.sgModbusViewOnline->setTopRow(m_ctx.numcol - 4);
  if (m_ctx.pbModbusArchive2)
    m_ctx.pbModbusArchive2->step(progressStep);
  m_ctx.actions->repaintProgressPanels();
}

// --- EK parameters --------------------------------------------------------------------------------------

void TModbusReplyDecoders::EKParam(CommContext &, const TModbusReply &reply)
{
  const QByteArray &r = reply.priem_String;
  // The size is tested before byte 2 is read, and the announced byte count must really be present.
  // A register dropped here stays out of m_ek and ends up as Null in the row.
  if (reply.isException() || r.size() < 3 || r.size() < 3 + byteAt(r, 2))
    return;
  startReadings();
  m_ctx.EKMP->FDevNum = m_ctx.NumberDevice;
  m_ctx.EKMP->FDevType = m_ctx.TypeDevice;
  pumpEvents();
  // ekValue works with register numbers, which are the asked address plus Logiclevel: with a level
  // of 1, address 300 becomes register 301.
  ekValue(reply.AdrParamInt + m_ctx.Logiclevel, byteAt(r, 2), r);
}

void TModbusReplyDecoders::ekValue(int reg, int byteCount, const QByteArray &r)
{
  TEKModbusParam &rec = *m_ctx.EKMP;
  const bool size32 = m_ctx.modbusOptions.size32();
  const int order = m_ctx.modbusOptions.cbbWordSequence;
  // The byte count tells how many registers came back, and that depends on the register size set:
  // four bytes are one 32-bit register or two 16-bit ones.
  const bool word = size32 ? byteCount == 4 : byteCount == 2;  // one register

  // Logs the raw reply in hex and nothing more; a branch that must not go on with the value has to
  // return itself.
  auto bad = [&](const QString &what) {
    Write2LogModbus(m_ctx, m_ctx.gst_LogFile, kLogError,
                    QStringLiteral("Регистр %1: %2 %3").arg(reg).arg(what, QString::fromLatin1(r.toHex(' ').toUpper())));
  };

  if (word && reg == 1) {
    rec.FRamBatPower = be16(r, 3);
    m_ek.insert(QStringLiteral("RAMBATPOWER"), rec.FRamBatPower);
    show(QString::number(rec.FRamBatPower));
  } else if (word && reg == 2) {
    rec.FSysStatus = StatusBitList(be16(r, 3));
    // No bit set is the empty list, a value of its own.
    m_ek.insert(QStringLiteral("SYSSTATUS"), rec.FSysStatus.isEmpty() ? QStringLiteral("") : rec.FSysStatus);
    show(rec.FSysStatus);
  } else if (word && reg == 820) {
    rec.FDayBegin = bcd(r, 3) + u':' + bcd(r, 4);
    show(rec.FDayBegin, false);
    const QTime time = QTime::fromString(rec.FDayBegin, QStringLiteral("HH:mm"));
    if (time.isValid())
      m_ek.insert(QStringLiteral("DAYBEGIN"), time);
    else
      bad(QStringLiteral("неверное начало газового дня"));
    // Register 820 closes the set: the grid moves to a new line and the values collected so far
    // become one row. Clearing m_ek afterwards keeps EndReading from storing them again.
    if (!m_ctx.readNabor) {
      m_ctx.numrow = 0;
      ++m_ctx.numcol;
      storeEKParam();
      m_ek.clear();
    }
  } else if (byteCount == 4 && reg >= 301 && reg <= 339) {
    const double v = float32(pairBytes(r, 3, order));
    // A float starts at an odd register: 311 gives entry 5, CORRFACTOR. A reply for an even
    // register is shown but not kept.
    if (reg % 2 == 1) {
      const EkFloat &f = kEkFloats[(reg - 301) / 2];
      rec.*f.field = v;
      m_ek.insert(QString::fromLatin1(f.column), v);
    }
    show(generalText(v));
  } else if (reg == 817 && byteCount == 4 && size32) {
    // One 32-bit register holds only the first 8 of the serial number's 12 digits: never stored cut.
    bad(QStringLiteral("неполный серийный номер"));
  } else if (reg == 817 && (byteCount == 8 || (byteCount == 6 && !size32))) {
    // Serial number: the BCD digits of its first six bytes.
    qint64 number = 0;
    // Bytes 00 01 23 45 67 89 give the number 123456789, while the grid shows all twelve digits.
    // In an eight-byte reply the last two bytes are not used.
    const QByteArray digits = r.mid(3, 6);
    if (!bcdNumber(digits, number))
      return bad(QStringLiteral("неверный серийный номер"));
    show(ByteToStr(digits));
    if (m_ctx.flagDefinitionsDevice)
      m_ctx.gst_DeviceNo = QString::number(number);
    // A new device is being identified (three 16-bit registers, or the identification's two 32-bit ones):
    // the number goes into the device editor.
    const bool newDevice = !m_ctx.flagConnectWithDevice && (byteCount == 6 || m_ctx.flagDefinitionsDevice);
    // For a new device the number goes to the editor and stays out of m_ek, so it does not lead to
    // a parameter row.
    if (!newDevice) {
      rec.FSerialNumber = number;
      m_ek.insert(QStringLiteral("SERIALNUMBER"), number);
    } else if (m_ctx.controls) {
      m_ctx.controls->setValue(QStringLiteral("EditingDevices"), QStringLiteral("edtNumberPrib"), QStringLiteral("text"),
                               QString::number(number));
    }
  } else if (byteCount == 8 && reg >= 801 && reg <= 812) {
    // Counter: 12 BCD digits of the whole part, 4 of the fraction.
    qint64 whole = 0, fraction = 0;
    if (!bcdNumber(r.mid(3, 6), whole) || !bcdNumber(r.mid(9, 2), fraction))
      return bad(QStringLiteral("неверное значение счётчика"));
    // The fraction is appended as its four digits and not as a number, which keeps leading zeros:
    // whole 123 with bytes 00 45 gives 123.0045. The parsed `fraction` serves only to refuse
    // digits A to F.
    const QString text = QString::number(whole) + u'.' + bcd(r, 9, 2);
    const double v = text.toDouble();
    // Of registers 801 to 812 these three are kept for the database; the others that answer with
    // eight bytes are just shown.
    if (reg == 801 || reg == 805 || reg == 809) {
      const char *column = reg == 801 ? "WORKINGVOL" : reg == 805 ? "STANDARTVOL" : "ENERGY";
      (reg == 801 ? rec.FWorkingVol : reg == 805 ? rec.FStandartVol : rec.FEnergy) = v;
      m_ek.insert(QString::fromLatin1(column), v);
    }
    show(ChkDmSeparator(text));
  } else if (byteCount == 8 && reg == 813) {
    // Year in bytes 3 and 4, month in 5, day in 6, hour in 7, minute in 8 and seconds in 10; byte
    // 9 is skipped. An invalid time is still shown, but not collected.
    const QString text =
        bcd(r, 6) + u'.' + bcd(r, 5) + u'.' + bcd(r, 3, 2) + u' ' + bcd(r, 7) + u':' + bcd(r, 8) + u':' + bcd(r, 10);
    rec.FDateTime = text;
    const QDateTime time = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (time.isValid())
      m_ek.insert(QStringLiteral("\"DATETIME\""), time);
    show(text);
  }
}

void TModbusReplyDecoders::storeEKParam()
{
  common::FirebirdDatabase *db = m_ctx.readerDatabase;
  if (!db || m_ek.isEmpty())
    return;
  // Works on a copy, so clearing m_ek stays with the caller. Callers clear it even when there is
  // no database and nothing was written.
  QVariantMap row = m_ek;
  row.insert(QStringLiteral("DEVNUM"), m_ctx.EKMP->FDevNum);
  row.insert(QStringLiteral("DEVTYPE"), m_ctx.EKMP->FDevType);
  // Replaces a device time collected under the same key: the row carries the time of the context's
  // clock.
  row.insert(QStringLiteral("\"DATETIME\""), m_ctx.now());
  InsertReadingRow(*db, QStringLiteral("MB_EK_PARAM"), ekParamColumns(), valuesOf(ekParamColumns(), row), true);
}

// --- QSonic ---------------------------------------------------------------------------------------------

void TModbusReplyDecoders::QSonic(CommContext &, const TModbusReply &reply)
{
  startReadings();
  m_ctx.QSMP->FDevNum = m_ctx.QSPP->FDevNum = m_ctx.NumberDevice;
  m_ctx.QSMP->FDevType = m_ctx.TypeDevice;
  const QByteArray &r = reply.priem_String;
  const int reg = reply.AdrParamInt;
  const int byteCount = r.size() >= 3 ? byteAt(r, 2) : -1;
  if (!reply.isException() && (byteCount == 2 || byteCount == 4) && r.size() >= 3 + byteCount)
    qsonicValue(reg, byteCount, r);
  // Stands outside the value check: an exception or a short reply for 662 still ends the set, and
  // what the other registers gave is stored.
  if (reg == 662 && !m_ctx.readNabor)
    storeQSonic();
  m_ctx.AdrParamInt = kNoQSonicRegister;
}

void TModbusReplyDecoders::qsonicValue(int reg, int byteCount, const QByteArray &r)
{
  TQSonicParam &rec = *m_ctx.QSMP;
  const bool isFloat = byteCount == 4 && reg >= 400 && reg <= 424;
  // A single register is taken as unsigned, 0 to 65535, while four bytes are read as a signed
  // 32-bit number. Both are high word first; the word order setting is not applied to QSonic.
  const qint32 integer = byteCount == 4 ? qint32(be32(r, 3)) : qint32(be16(r, 3));
  const double real = byteCount == 4 ? float32(r.mid(3, 4)) : 0.0;
  const QString text = isFloat ? generalText(real) : QString::number(integer);
  // In this mode the value goes to the text file and the grid but is not collected, so the store
  // at register 662 finds nothing from it.
  if (m_ctx.SaveInFile) {
    saveIntoTextFile(m_ctx.gst_Path, reg, text);
  } else if (byteCount == 2 && reg >= 0 && reg <= 46) {
    // Entries 2 and 3 are empty because those registers are the halves of the sequence number,
    // caught by the branch before the table is used.
    qint32 *fields[] = {&rec.FInstrumentType, &rec.FNumPaths, nullptr, nullptr, &rec.FSampleRate};
    static const char *const columns[] = {"INSTRUMENTTYPE", "NUMPATHS", nullptr, nullptr, "SAMPLERATE"};
    if (reg == 2 || reg == 3) {
      (reg == 2 ? m_seqLo : m_seqHi) = integer;
      // The halves may arrive in either order, and the number is formed once both are there: low 1
      // and high 2 give 1 + 2 * 65536 = 131073. With one half missing the column stays Null.
      if (m_seqLo.isValid() && m_seqHi.isValid()) {
        rec.FSequenceNumLOHI = qint32(quint32(m_seqLo.toUInt()) | (quint32(m_seqHi.toUInt()) << 16));
        m_qs.insert(QStringLiteral("SEQUENCENUMLOHI"), rec.FSequenceNumLOHI);
      }
    } else if (reg <= 4) {
      *fields[reg] = integer;
      m_qs.insert(QString::fromLatin1(columns[reg]), integer);
    } else if (reg <= 44) {
      // Five blocks of eight registers, one register per path: 22 gives (22 - 5) / 8 = 2 and
      // remainder 1, so row 2 of the second path.
      const int row = (reg - 5) / 8, path = (reg - 5) % 8;
      m_ctx.ParamPathInteger[row][path] = integer;
      m_paths[row][path] = integer;
    } else {
      (reg == 45 ? rec.FOperationalStatus : rec.FStatus2) = integer;
      m_qs.insert(reg == 45 ? QStringLiteral("OPERATIONALSTATUS") : QStringLiteral("STATUS2"), integer);
    }
  } else if (byteCount == 4 && reg >= 200 && reg <= 213) {
    if (reg <= 207) {
      m_ctx.ParamPathInteger[5][reg - 200] = integer;
      m_paths[5][reg - 200] = integer;
    } else if (reg <= 209) {
      (reg == 208 ? rec.FForwardVolume : rec.FReverseVolume) = integer;
      m_qs.insert(reg == 208 ? QStringLiteral("FORWARDVOLUME") : QStringLiteral("REVERSEVOLUME"), double(integer));
    } else {
      qint32 *fields[] = {&rec.FForwardAlarmVolume, &rec.FReverseAlarmVolume, &rec.FChecksum1, &rec.FChecksum2};
      static const char *const columns[] = {"FORWARDALARMVOLUME", "REVERSEALARMVOLUME", "CHECKSUM1", "CHECKSUM2"};
      *fields[reg - 210] = integer;
      m_qs.insert(QString::fromLatin1(columns[reg - 210]), integer);
    }
  } else if (isFloat) {
    if (reg <= 405 || reg >= 422) {
      double *fields[] = {&rec.FSpeedSound, &rec.FVelocityGas, &rec.FPressure, &rec.FTemperature, &rec.FQLine,
                          &rec.FQBase,      &rec.FTspare,      &rec.FSwirlAngle, &rec.FMeterFactor};
      static const char *const columns[] = {"SPEEDSOUND", "VELOCITYGAS", "PRESSURE", "TEMPERATURE", "QLINE",
                                            "QBASE",      "TSPARE",      "SWIRLANGLE", "METERFACTOR"};
      // The non-path floats lie on both sides of the path block 406 to 421: 400 to 405 give
      // entries 0 to 5, and 422 to 424 give 6 to 8.
      const int i = reg <= 405 ? reg - 400 : reg - 422 + 6;
      *fields[i] = real;
      m_qs.insert(QString::fromLatin1(columns[i]), real);
    } else {
      // Two blocks of eight paths: 414 gives row 1, path 0. In m_paths the floats follow the six
      // integer rows, hence the 6 added below.
      const int row = (reg - 406) / 8, path = (reg - 406) % 8;
      m_ctx.ParamPathDouble[row][path] = real;
      m_paths[6 + row][path] = real;
    }
  } else if (byteCount == 4 && reg >= 600 && reg <= 662 && reg % 2 == 0) {
    // Transit times and their deviations per path: floats, shown as the integer of their bytes.
    static const int rows[] = {2, 4, 3, 5};
    // The register blocks run AB time, AB deviation, BA time, BA deviation, but the columns have
    // both times first; rows[] translates. Register 634 gives k = 17, block 2, row 3 and path 1,
    // which is m_paths[9][1], TRANSMITTIMEBA of the second path.
    const int k = (reg - 600) / 2, row = rows[k / 8], path = k % 8;
    m_ctx.ParamPathDouble[row][path] = real;
    m_paths[6 + row][path] = real;
  }
  // Reached for registers that match no branch as well, so the grid column keeps in step with the
  // replies.
  show(text);
  pumpEvents();
}

void TModbusReplyDecoders::storeQSonic()
{
  common::FirebirdDatabase *db = m_ctx.readerDatabase;
  if (db && hasQSonicValues()) {
    // Taken once: the path rows and the main row carry the same time and can be matched by it.
    const QDateTime now = m_ctx.now();
    // One reading is stored whole or not at all; a row without any value is not stored.
    common::Commit_Transaction(*db);
    // The inserts below run without a transaction of their own, so a failure in one of them takes
    // back the whole reading. The exception then skips the clearing at the end, and the collected
    // values stay in place.
    try {
      for (int p = 0; p < 8; ++p) {
        pumpEvents();
        // A path without a single value gets no row; path numbers in the table run from 1 to 8.
        if (!hasPathValues(p))
          continue;
        TQsonicParamPath &path = *m_ctx.QSPP;
        path.FPathNum = p + 1;
        qint32 *ints[] = {&path.FValidsamples, &path.FAgcleveltrdLA, &path.FAgcleveltrdLB,
                          &path.FSnrtrdLA,     &path.FSnrtrdLB,      &path.FDiagbit};
        double *reals[] = {&path.FCppL,           &path.FVppL,       &path.FTransmittimeAB,
                           &path.FTransmittimeBA, &path.FStddevTTAB, &path.FStddevTTBA};
        QVariantList values{m_ctx.QSPP->FDevNum, p + 1, now};
        // Rows 0 to 5 are integers and 6 to 11 floats. A missing value becomes 0 in the record's
        // field, but the list bound to the insert keeps it invalid and so stores Null.
        for (int row = 0; row < 12; ++row) {
          const QVariant &v = m_paths[row][p];
          if (row < 6)
            *ints[row] = v.toInt();
          else
            *reals[row - 6] = v.toDouble();
          values << (row == 5 && v.isValid() ? QVariant(QString::number(v.toInt())) : v);
        }
        InsertReadingRow(*db, QStringLiteral("QSONIC_PATHPARAM"), pathColumns(), values, false);
      }
      if (!m_qs.isEmpty()) {
        QVariantMap row = m_qs;
        row.insert(QStringLiteral("DEVNUM"), m_ctx.QSMP->FDevNum);
        row.insert(QStringLiteral("DEVTYPE"), m_ctx.QSMP->FDevType);
        row.insert(QStringLiteral("PARAMDATE"), now);
        InsertReadingRow(*db, QStringLiteral("QSONIC_PARAM"), qsonicColumns(), valuesOf(qsonicColumns(), row), false);
      }
      common::Commit_Transaction(*db);
    } catch (...) {
      db->rollback();
      throw;
    }
  }
  // Done even without a database, so that the next reading starts empty and on a new grid line.
  m_qs.clear();
  m_seqLo = m_seqHi = QVariant();
  m_paths = {};
  ++m_ctx.numcol;
  m_ctx.numrow = 0;
}

// --- FC1 -------------------------------------------------------------------------------------------------

void TModbusReplyDecoders::FC1(CommContext &, const TModbusReply &reply)
{
  startReadings();
  TFC1ModbusParam &rec = *m_ctx.FCMP;
  rec.FDevNum = m_ctx.NumberDevice;
  rec.FDevType = m_ctx.TypeDevice;
  const QByteArray &r = reply.priem_String;
  const int reg = reply.AdrParamInt;
  const int byteCount = !reply.isException() && r.size() >= 3 ? byteAt(r, 2) : -1;
  // With byteCount -1 this can be true for an exception or a stub, but the branches below ask for
  // 4, 8 or 2 bytes and so let neither through.
  const bool whole = r.size() >= 3 + byteCount;
  int index = -1;
  double value = 0;
  QString dumpText;
  bool decoded = false;
  if (whole && byteCount == 4 && fc1FloatRegister(reg)) {
    // Floats in the byte order set for the device.
    QByteArray bytes = r.mid(3, 4);
    // All four bytes are turned round, not just the words: 00 00 20 41 becomes 41 20 00 00.
    if (m_ctx.modbusOptions.cbbFloatOrderFC1 == 1)
      std::reverse(bytes.begin(), bytes.end());
    value = float32(bytes);
    dumpText = generalText(value);
    index = fc1FloatIndex(reg);
    decoded = true;
  } else if (whole && byteCount == 8 && fc1CounterIndex(reg) >= 0) {
    value = double(qint64((quint64(be32(r, 3)) << 32) | be32(r, 7)));
    // The text is made from the integer itself, because a double holds whole numbers exactly only
    // up to 2^53. The grid shows this text for counters, while the database gets the double.
    dumpText = QString::number(qint64((quint64(be32(r, 3)) << 32) | be32(r, 7)));
    index = fc1CounterIndex(reg);
    decoded = true;
  } else if (whole && byteCount == 2 && reg == 1072) {
    value = be16(r, 3);
    dumpText = QString::number(be16(r, 3));
    index = 31;
    decoded = true;
  }
  if (decoded) {
    if (m_ctx.SaveInFile) {
      // As with QSonic, a value written to the file is not collected for the database.
      saveIntoTextFileFC1(m_ctx.gst_Path, reg, dumpText);
    } else if (index >= 0) {
      rec.*kFcFields[index] = value;
      m_fc[index] = value;
    }
    show(byteCount == 8 ? dumpText : fixedText(value, 4));
    pumpEvents();
  }
  // Register 1079 ends the set even if its own reply could not be decoded.
  if (reg == 1079 && !m_ctx.readNabor) {
    storeFC1();
    m_ctx.numrow = 0;
  }
  m_ctx.AdrParamInt = kNoFC1Register;
}

void TModbusReplyDecoders::storeFC1()
{
  // A set without any value writes no row, which also makes a second call after a finished reading
  // write nothing.
  const bool any = std::any_of(m_fc.begin(), m_fc.end(), [](const QVariant &v) { return v.isValid(); });
  if (common::FirebirdDatabase *db = m_ctx.readerDatabase; db && any) {
    QStringList columns{"DEVNUM", "DEVTYPE", "TIMERECORD"};
    QVariantList values{m_ctx.FCMP->FDevNum, m_ctx.FCMP->FDevType, m_ctx.now()};
    for (int i = 0; i < 36; ++i) {
      columns << QStringLiteral("P%1").arg(i + 1);
      // Registers that did not answer are still invalid here and go in as Null, so the row has all
      // 36 columns whatever the device returned.
      values << m_fc[i];
    }
    InsertReadingRow(*db, QStringLiteral("MB_FC_ASTR_PARAM"), columns, values, true);
  }
  m_fc = {};
}

}  // namespace quorvel::readout
