/*
 * Reads the archive definitions of a device type from an INI file and uses them to turn the
 * device's bracketed answers into AGR head lines and tab-separated rows. SetDeviceType() comes
 * first; selecting an archive or type then loads the column table through GetArchivInfo() and
 * SetIndex(). SetDLAHeadline() adds the device's own names, units and types, which fileColumns()
 * uses to choose and order the columns for head and rows. ReadHeadInfo() and Convert() share
 * msta_Data, so constants set with the head are there for the rows. Column and value arrays are
 * used from 1; column c takes value abs(mina_Index[c]).
 */
#include "readout/ArchivDef.h"


#include "readout/ReaderLog.h"
#include "readout/ReadoutFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>

namespace quorvel::readout {

namespace {

constexpr const char *kBlockSizeKeys[3] = {"SIZE_BIG", "SIZE_MEDIUM", "SIZE_SMALL"};
constexpr const char *kDateSeparator = ".";
constexpr const char *kLongTimeFormat = "H:mm:ss";

// Text between '[' and ']' as an integer; not a number counts as 0.
int bracketIndex(const QString &text) {
  // "$DIM[3]" gives 3. The 0 for a missing bracket or number is no valid slot, so
  // GetValueFromField() turns it into an empty text.
  const qsizetype open = text.indexOf(u'[');
  const qsizetype close = text.indexOf(u']', open + 1);
  if (open < 0 || close < 0) return 0;
  bool ok = false;
  const int n = text.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
  return ok ? n : 0;
}

// Source address "x-7:310.0" normalized to "07:0310"; empty when a part is no number.
QString normalizeSource(const QString &source) {
  // Cuts up to the first dash, then from the first dot, then splits at the colon: "x-7:310.0"
  // becomes "7:310.0", "7:310", and 7 with 310. Without a colon the address part is empty and the
  // result is too.
  QString rest = source;
  const qsizetype dash = rest.indexOf(u'-');
  if (dash >= 0) rest = rest.mid(dash + 1);
  rest = rest.section(u'.', 0, 0);
  const qsizetype colon = rest.indexOf(u':');
  const QString instText = colon >= 0 ? rest.left(colon) : rest;
  const QString addrText = colon >= 0 ? rest.mid(colon + 1) : QString();
  bool ok1 = false, ok2 = false;
  const int inst = instText.trimmed().toInt(&ok1);
  const int addr = addrText.trimmed().toInt(&ok2);
  if (!ok1 || !ok2) return {};
  return QStringLiteral("%1:%2").arg(inst, 2, 10, QChar(u'0')).arg(addr, 4, 10, QChar(u'0'));
}

// The source of an archive's record number (n:0A20, instance n of the archive).
bool ordinalSource(const QString &source) {
  // "1:0A20.0" is reduced to "0A20" and then "A20", so the number of leading zeros does not
  // matter. normalizeSource() cannot serve here, since A20 is no decimal number.
  QString object = source.section(u':', 1).section(u'.', 0, 0).trimmed();
  while (object.startsWith(u'0')) object.remove(0, 1);
  return object.compare(QLatin1String("A20"), Qt::CaseInsensitive) == 0;
}

// Widths, precisions and argument indexes of definition formats above this are refused.
constexpr int kMaxFormatNumber = 64;

// One placeholder "%[index:][-][width][.precision]type" starting at format[at] == '%'.
struct FormatSpec {
  int index = -1, width = -1, precision = -1;
  bool left = false;
  QChar type;
  qsizetype end = 0;  // position of the type character
  bool complete = false;
};

// The first number is read as a width and becomes the index when a colon follows. "%2:-5.3d" thus
// gives index 2, left alignment, width 5 and precision 3, while "%5d" gives just width 5. Numbers
// not present stay at -1.
FormatSpec parseSpec(const QString &format, qsizetype at) {
  FormatSpec spec;
  qsizetype j = at + 1;
  auto readNumber = [&](int &value) {
    const qsizetype start = j;
    while (j < format.size() && format[j].isDigit()) ++j;
    // A run of digits too long for an int counts as too large.
    value = j == start ? -1 : j - start > 9 ? INT_MAX : format.mid(start, j - start).toInt();
  };
  readNumber(spec.width);
  if (j < format.size() && format[j] == u':' && spec.width >= 0) {
    spec.index = spec.width;
    ++j;
    spec.width = -1;
    readNumber(spec.width);
  }
  if (j < format.size() && format[j] == u'-') {
    spec.left = true;
    ++j;
    readNumber(spec.width);
  } else if (spec.width < 0) {
    readNumber(spec.width);
  }
  if (j < format.size() && format[j] == u'.') {
    ++j;
    readNumber(spec.precision);
  }
  spec.end = j;
  // False when the text ends before a type character, as in "100%".
  spec.complete = j < format.size();
  if (spec.complete) spec.type = format[j].toLower();
  return spec;
}

bool specInRange(const FormatSpec &spec) {
  // Absent numbers are -1 and pass; the INT_MAX that parseSpec() sets for an overlong run of
  // digits does not.
  return spec.index <= kMaxFormatNumber && spec.width <= kMaxFormatNumber && spec.precision <= kMaxFormatNumber;
}

// The first placeholder of a definition text whose numbers are out of range; empty when none.
QString outOfRangeSpec(const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    // "%%" is stepped over as a pair, or its second sign would be taken for the start of a
    // placeholder.
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      ++i;
      continue;
    }
    const FormatSpec spec = parseSpec(text, i);
    if (!specInRange(spec)) return text.mid(i, spec.end - i + 1);
    i = spec.end;
  }
  return {};
}

// Integer formatting of definition texts: %d, %u, %x, %s with optional index, '-', width and precision;
// "%%" is a percent sign. More placeholders than arguments is an error.
QString formatInts(const QString &format, const QList<qint64> &args) {
  QString out;
  int next = 0;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c != u'%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    const FormatSpec spec = parseSpec(format, i);
    if (!spec.complete || !specInRange(spec)) throw EArchivDefError(QStringLiteral("Format '%1' invalid").arg(format));
    // Indexes count from 0, and placeholders without one go on from there: "%1:d %d" with the
    // arguments 2, 4, 6 gives "4 6".
    if (spec.index >= 0) next = spec.index;
    const QChar type = spec.type;
    if (type != u'd' && type != u'u' && type != u'x' && type != u's')
      throw EArchivDefError(QStringLiteral("Format '%1' invalid").arg(format));
    if (next >= args.size()) throw EArchivDefError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
    QString value = type == u'x' ? QString::number(args[next], 16).toUpper() : QString::number(args[next]);
    ++next;
    // Precision pads with zeros and width with blanks, in this order: 7 gives "007" for "%.3d" and
    // "  007" for "%5.3d". For %s the precision has no effect.
    if (spec.precision > 0 && type != u's' && value.size() < spec.precision)
      value = value.rightJustified(spec.precision, u'0');
    if (spec.width > 0) value = spec.left ? value.leftJustified(spec.width, u' ') : value.rightJustified(spec.width, u' ');
    out += value;
    i = spec.end;
  }
  return out;
}

// Refuses what a definition file may not hold: a column number beyond the values of a line, a format
// number beyond kMaxFormatNumber. The message names the file and the line.
void validateDefinitions(const QString &path) {
  QFile f(path);
  // A file that cannot be opened is passed over here; the constructor decides whether a missing
  // one is an error.
  if (!f.open(QIODevice::ReadOnly)) return;
  const QString name = QFileInfo(path).fileName();
  static const QRegularExpression colKey(QStringLiteral("^COL\\d+$"), QRegularExpression::CaseInsensitiveOption);
  int lineNo = 0;
  while (!f.atEnd()) {
    ++lineNo;
    const QString line = QString::fromLatin1(f.readLine()).trimmed();
    const qsizetype eq = line.indexOf(u'=');
    // Skips what holds no key and value: lines without "=", lines starting with it, comments and
    // section names.
    if (eq <= 0 || line.startsWith(u';') || line.startsWith(u'[')) continue;
    const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
    const auto refuse = [&](const QString &what) {
      throw EArchivDefError(QStringLiteral("%1, строка %2: %3").arg(name, QString::number(lineNo), what));
    };
    if (colKey.match(key).hasMatch()) {
      const QString column = value.section(u',', 0, 0).trimmed();
      bool ok = false;
      const qint64 n = column.toLongLong(&ok);
      // An empty column number is allowed and is later read as 0, which leaves the column out.
      // Negative numbers are allowed because the sign marks a date column. A number too long even
      // for 64 bits fails the conversion and is refused as well.
      if (!column.isEmpty() && (!ok || n < -TArchivDef::kMaxValues || n > TArchivDef::kMaxValues))
        refuse(QStringLiteral("номер столбца '%1' вне диапазона -%2..%2").arg(column).arg(TArchivDef::kMaxValues));
    }
    if (const QString spec = outOfRangeSpec(value); !spec.isEmpty())
      refuse(QStringLiteral("формат '%1' вне допустимого (ширина, точность и номер до %2)")
                 .arg(spec, QString::number(kMaxFormatNumber)));
  }
}

// Appends the characters of a bracketed value, trimming after each as the device's format requires.
struct ValueScanner {
  TStringArray &data;
  int count = 0;
  bool inside = false;

  void feed(QChar c) {
    if (c == u'(') {
      ++count;
      inside = true;
      // Numbers beyond kMaxValues are still counted but not stored, so the count may exceed the
      // array's range.
      if (count <= TArchivDef::kMaxValues) data[count].clear();
    } else if (c == u')') {
      inside = false;
    } else if (inside && count >= 1 && count <= TArchivDef::kMaxValues) {
      // Trimming after each character removes blanks inside the value as well: "(12 34)" is stored
      // as "1234".
      data[count] = (data[count] + c).trimmed();
    }
  }
};

}  // namespace

TArchivDef::TArchivDef(const QString &path, bool modbusMode) {
  mina_Index.fill(0);
  if (!QFileInfo::exists(path)) {
    // Modbus mode works without a definition file; m_fileMissing then keeps SetDeviceType() from
    // raising its error about an undefined type.
    if (!modbusMode) throw EArchivDefError(QStringLiteral("File %1 not found!").arg(path));
    m_fileMissing = true;
  }
  // Runs before the file is loaded, so the methods below can rely on column numbers and format
  // numbers being in range.
  validateDefinitions(path);
  mcl_ArchivDef = common::IniFile(path).load();
}

QString TArchivDef::readString(const QString &section, const QString &key, const QString &def) const {
  return mcl_ArchivDef.value(section, key, def);
}

int TArchivDef::readInt(const QString &section, const QString &key, int def) const {
  bool ok = false;
  const int v = readString(section, key).trimmed().toInt(&ok);
  return ok ? v : def;
}

void TArchivDef::SetDeviceType(const QString &deviceType) {
  const QString type = deviceType.trimmed();
  mwo_NoOfArchivs = quint16(readInt(type, QStringLiteral("ARCHIVS"), 0));
  // The remembered texts are keyed by archive number and type section, not by device type, so
  // those of another device would be mistaken for this one's.
  if (type != mst_DeviceType) m_deviceTextsOfArchives.clear();
  mst_DeviceType = type;
  mst_ArchivNoHead.clear();
  mwo_CurrArchiv = 0;
  if (mwo_NoOfArchivs == 0 && !m_fileMissing)
    throw EArchivDefError(QStringLiteral("Тип прибора %1 не имеет определения!").arg(type));
}

int TArchivDef::GetNoOfArchivs() const {
  if (mst_DeviceType.isEmpty()) return 0;
  return readInt(mst_DeviceType, QStringLiteral("ARCHIVS"), 0);
}

void TArchivDef::SetArchivNo(quint16 archivNo) {
  // Cleared first, so that a selection that fails leaves no archive selected.
  mwo_CurrArchiv = 0;
  if (mst_DeviceType.isEmpty() || archivNo == 0)
    throw EArchivDefError(QStringLiteral("Не правильный номер архива %1!").arg(archivNo));
  const QString section = readString(mst_DeviceType, QStringLiteral("ARCHIV%1").arg(archivNo)).trimmed();
  if (section.isEmpty())
    throw EArchivDefError(QStringLiteral("Определение для архива %1 не найдено!").arg(archivNo));
  // Lifts the comparison with the previous type in GetArchivInfo(): another archive may be of a
  // different kind.
  min_ArchivType = 0;
  mst_ArchivNoHead.clear();
  GetArchivInfo(section);
  mst_ArchivNoHead = readString(section, QStringLiteral("HEAD")).trimmed();
  mwo_CurrArchiv = archivNo;
  // Must follow both GetArchivInfo(), which empties the device texts, and the assignment of the
  // number, which is part of their key.
  restoreDeviceTexts();
}

QString TArchivDef::deviceTextsKey() const { return QString::number(mwo_CurrArchiv) + u'/' + mst_ArchivType; }

// Brings back what SetDLAHeadline() stored for this archive and type, so the device need not be
// asked for its headlines again after a change of archive. Without a stored entry the texts stay
// empty.
void TArchivDef::restoreDeviceTexts() {
  const auto it = m_deviceTextsOfArchives.constFind(deviceTextsKey());
  if (it != m_deviceTextsOfArchives.constEnd()) msta_DeviceText = *it;
}

void TArchivDef::SetArchivType(const QString &section) {
  // Drops the head chosen by archive number, so ReadHeadInfo() falls back to the HEAD entry of the
  // section selected here.
  mst_ArchivNoHead.clear();
  GetArchivInfo(section);
}

// Changes the type within the current archive: the head chosen by number stays in force, and
// GetArchivInfo() demands a type of the same kind.
void TArchivDef::SetArchivTypeNum(int typeNo) {
  GetArchivInfo(QStringLiteral("ARCHIVTYPE%1").arg(typeNo));
  restoreDeviceTexts();
}

bool TArchivDef::HasArchivType(int typeNo) const {
  return readInt(QStringLiteral("ARCHIVTYPE%1").arg(typeNo), QStringLiteral("TYPE"), 0) != 0;
}

void TArchivDef::GetArchivInfo(const QString &section) {
  const int t = readInt(section, QStringLiteral("TYPE"), 0);
  if (t == 0) throw EArchivDefError(QStringLiteral("Archiv type %1 not defined").arg(section));
  // The low four bits of TYPE must agree with those of the type in force. 17 and 33 both have 1
  // there and may replace each other; 18 has 2 and is refused.
  if (min_ArchivType > 0 && (t & 0xF) != (min_ArchivType & 0xF))
    throw EArchivDefError(QStringLiteral("Wrong archiv type %1. Has to be %2, is %3")
                              .arg(section)
                              .arg(min_ArchivType & 0xF)
                              .arg(t & 0xF));
  const QString usedBy = readString(section, QStringLiteral("USEDBY"));
  // A plain substring test, so USEDBY may list several types with whatever separator. The members
  // are assigned after the checks, so a refused section does not become the current one.
  if (!usedBy.isEmpty() && !usedBy.contains(mst_DeviceType))
    throw EArchivDefError(QStringLiteral("Archiv type %1 not valid for device %2").arg(section, mst_DeviceType));
  mst_ArchivType = section;
  min_ArchivType = t;
  mst_ArchivDesc = readString(section, QStringLiteral("DESC"));
  SetIndex();
}

void TArchivDef::SetIndex() {
  // Each column takes the value of its own number until a COLn entry says otherwise.
  for (int c = 1; c <= kMaxColumns; ++c) mina_Index[c] = c;
  for (auto &texts : msta_HeadData) texts.fill(QString());
  for (auto &texts : msta_DeviceText) texts.fill(QString());
  msta_DefDescription.fill(QString());
  min_cItems = qBound(0, readInt(mst_ArchivType, QStringLiteral("COLS"), 0), kMaxColumns);
  if (min_cItems == 0) return;
  for (int c = 1; c <= min_cItems; ++c) {
    const QStringList fields = readString(mst_ArchivType, QStringLiteral("COL%1").arg(c)).split(u',');
    // A COLn entry holds value number, description, dimension, type and combined description.
    // "-3,Time" makes a date column from value 3; a number of 0 leaves the column out of the file.
    mina_Index[c] = fields.value(0).trimmed().toInt();
    msta_HeadData[hltDescription][c] = fields.value(1);
    // A second copy, because SetDLAHeadline() may overwrite the one in msta_HeadData while the
    // definition's own wording is still needed.
    msta_DefDescription[c] = fields.value(1);
    msta_HeadData[hltDimension][c] = fields.value(2);
    msta_HeadData[hltType][c] = fields.value(3);
    msta_HeadData[hltCombDesc][c] = fields.value(4);
  }
  mbo_IndexSet = true;
}

// Offers a definition's format three arguments: input, archive number and event number. Archives 1
// and 2 belong to input 1, 3 and 4 to input 2. For archive 4 they are 2, 4 and 4/2+4 = 6; for
// archive 3 they are 2, 3 and 3.
QString TArchivDef::formatAddress(const QString &format) const {
  const qint64 input = (mwo_CurrArchiv + 1) / 2;
  const qint64 event = (mwo_CurrArchiv == 2 || mwo_CurrArchiv == 4 || mwo_CurrArchiv == 6 || mwo_CurrArchiv == 8)
                           ? input + 4
                           : 3;
  return formatInts(format, {input, qint64(mwo_CurrArchiv), event});
}

QStringList TArchivDef::ReadHeadInfo(bool orderOnly) {
  QStringList list;
  // The head named by the selected archive goes before that of the archive type. With neither, the
  // method returns at once and leaves msta_Data as it was.
  mst_HeadType = !mst_ArchivNoHead.isEmpty() ? mst_ArchivNoHead
                 : mst_ArchivType.isEmpty()  ? QString()
                                             : readString(mst_ArchivType, QStringLiteral("HEAD")).trimmed();
  if (mst_HeadType.isEmpty()) return list;
  const int count = readInt(mst_HeadType, QStringLiteral("CNT"), 0);
  for (int i = 1; i <= count; ++i) {
    QString s = readString(mst_HeadType, QStringLiteral("DATA%1").arg(i));
    if (s.isEmpty()) continue;
    // Cut before formatting, so that placeholders in the name part are not evaluated when just the
    // orders are wanted.
    if (orderOnly) s = s.section(u',', 0, 0);
    if (!s.isEmpty()) list << formatAddress(s);
  }
  msta_Data.fill(QString());
  const int consts = readInt(mst_ArchivType, QStringLiteral("CONST"), 0);
  for (int i = 1; i <= consts; ++i) {
    const QString line = readString(mst_ArchivType, QStringLiteral("CONST%1").arg(i));
    const int j = line.section(u',', 0, 0).trimmed().toInt();
    if (j < 1 || j > kMaxValues) continue;
    const QString r = line.section(u',', 1);
    // "CONST1=9,$DATE" puts the date into value 9. A later scan overwrites just the numbers a line
    // brings, so the constant serves columns pointing at a number the device does not send.
    msta_Data[j] = r.startsWith(u'$') ? GetSysVal(r) : formatAddress(r);
  }
  return list;
}

void TArchivDef::SetHeadData(const QStringList &answers) {
  mcl_HeadData.clear();
  for (const QString &answer : answers) {
    if (!answer.contains(QStringLiteral(":A01."))) continue;
    bool ok = false;
    const int n = answer.section(u':', 0, 0).trimmed().toInt(&ok);
    // An answer such as "3:A01.0(...)" selects archive 3. This has to happen before
    // ReadHeadInfo(), whose addresses depend on the archive number.
    if (ok && n > 0) SetArchivNo(quint16(n));
  }
  const bool cutAtDot = mst_DeviceType == QStringLiteral("TC220") || mst_DeviceType == QStringLiteral("TK220") ||
                        mst_DeviceType == QStringLiteral("ОРН-TK12");
  for (const QString &line : ReadHeadInfo(false)) {
    const QString order = line.section(u',', 0, 0);
    const QString name = line.section(u',', 1);
    QString value;
    if (order.startsWith(u'$')) {
      value = GetSysVal(order);
    } else {
      // For these types the part after the dot is left out of the search: the order "5:310.0" is
      // looked up as "5:310".
      const QString key = cutAtDot ? order.section(u'.', 0, 0) : order;
      for (const QString &answer : answers) {
        if (!answer.contains(key)) continue;
        const qsizetype open = answer.indexOf(u'(');
        const qsizetype close = open >= 0 ? answer.indexOf(u')', open + 1) : -1;
        // The unit after the asterisk is dropped: "(12.5*m3)" gives "12.5".
        if (open >= 0 && close > open) value = answer.mid(open + 1, close - open - 1).section(u'*', 0, 0);
        // The first answer that contains the order decides, even if it has no value in brackets;
        // the head line then ends with "=".
        break;
      }
    }
    mcl_HeadData << name + u'=' + value;
  }
}

QString TArchivDef::GetSysVal(const QString &text) const {
  // Read once, so that date and time of one text belong to the same moment; m_now, when set,
  // replaces the system's clock.
  const QDateTime now = m_now ? m_now() : QDateTime::currentDateTime();
  const QString date = now.toString(QStringLiteral("dd.MM.yyyy")).replace(u'.', QLatin1String(kDateSeparator));
  if (text == u"$DATE") return date;
  if (text == u"$TIME") return now.time().toString(QLatin1String(kLongTimeFormat));
  if (text == u"$DATETIME") {
    // At exactly midnight the time is left out and the date stands alone.
    if (now.time() == QTime(0, 0)) return date;
    return date + u' ' + now.time().toString(QLatin1String(kLongTimeFormat));
  }
  if (text == u"$ARCHIVTYPE") return mst_ArchivType;
  if (text == u"$HEADTYPE") return mst_HeadType;
  if (text == u"$DEVICETYPE") return mst_DeviceType;
  if (text.startsWith(u"$CONST:")) return text.mid(7, 100);
  if (text.startsWith(u"$DIM[")) return GetValueFromField(msta_HeadData[hltDimension], bracketIndex(text));
  if (text.startsWith(u"$DESC[")) return GetValueFromField(msta_HeadData[hltDescription], bracketIndex(text));
  if (text.startsWith(u"$SOURCE[")) return GetValueFromField(msta_HeadData[hltSource], bracketIndex(text));
  if (text.startsWith(u"$SRCPART["))
    return normalizeSource(GetValueFromField(msta_HeadData[hltSource], bracketIndex(text))).left(4);
  // The recursion ends because InterpretLine() hands on names that contain no dollar sign
  // themselves, so a nested text has nothing left to replace.
  if (text.startsWith(u"$IPRT:")) return InterpretLine(text.mid(6, 200));
  return {};
}

QString TArchivDef::GetValueFromField(const TStringArray &array, int index) {
  return index >= 1 && index <= kMaxValues ? array[index] : QString();
}

// Replaces names enclosed in dollar signs by their values: with the dimension of column 2 being
// "bar", "P $DIM[2]$ abs" gives "P bar abs". A name without its closing sign reaches to the end of
// the text, and an unknown one yields nothing. Inserted values are not searched again.
QString TArchivDef::InterpretLine(const QString &text) const {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'$') {
      out += text[i];
      continue;
    }
    qsizetype end = text.indexOf(u'$', i + 1);
    const QString name = text.mid(i + 1, end < 0 ? -1 : end - i - 1);
    if (end < 0) end = text.size();
    if (name.isEmpty()) {
      if (end < text.size()) out += u'$';  // "$$" is a dollar sign; a lone '$' at the end yields nothing
    } else {
      out += GetSysVal(u'$' + name);
    }
    i = end;
  }
  return out;
}

// Lays one headline answer of the device over the column table. The i-th bracketed value belongs
// to the column whose index is i, not to the i-th column. Combined descriptions are built on the
// description call from what is known then, so the lines they refer to have to be set before it.
void TArchivDef::SetDLAHeadline(const QString &answer, THeadLineType kind) {
  qsizetype pos = 0;
  for (int i = 1; i <= min_cItems; ++i) {
    QString value;
    const qsizetype open = answer.indexOf(u'(', pos);
    if (open >= 0) {
      const qsizetype close = answer.indexOf(u')', open + 1);
      value = answer.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
      // Once the brackets run out, the remaining values are empty.
      pos = close < 0 ? answer.size() : close + 1;
    } else {
      pos = answer.size();
    }
    int column = 0;
    for (int c = 1; c <= min_cItems; ++c)
      if (mina_Index[c] == i) {
        column = c;
        break;
      }
    // An empty value leaves the definition's text standing. A column with index -3 is not matched
    // by value 3 here; its text goes into msta_DeviceText below.
    if (column > 0 && !value.isEmpty()) msta_HeadData[kind][column] = value;
    // The device's text of the value, date columns included.
    for (int c = 1; c <= min_cItems; ++c)
      if (qAbs(mina_Index[c]) == i) {
        msta_DeviceText[kind][c] = value;
        break;
      }
  }
  // Kept under the current archive, so that selecting it again finds these texts; without an
  // archive number there is no key to keep them under.
  if (mwo_CurrArchiv != 0) m_deviceTextsOfArchives.insert(deviceTextsKey(), msta_DeviceText);
  if (kind != hltDescription) return;
  for (int c = 1; c <= min_cItems; ++c)
    if (!msta_HeadData[hltCombDesc][c].isEmpty())
      msta_HeadData[hltDescription][c] = InterpretLine(msta_HeadData[hltCombDesc][c]);
}

bool TArchivDef::namedByDevice() const {
  for (int c = 1; c <= min_cItems; ++c)
    if (!deviceName(c).isEmpty()) return true;
  return false;
}

// The source address goes before the description, as it tells what the value is independently of
// the wording.
QString TArchivDef::deviceName(int column) const {
  const QString source = msta_DeviceText[hltSource][column].trimmed();
  return source.isEmpty() ? msta_DeviceText[hltDescription][column].trimmed() : source;
}

// Gives the columns of the file in their order. With device names, columns 1, 2, 3 whose record
// number sits in 3 become 3, 2, 1, and unnamed ones after the first are dropped. Columns with
// index 0 are left out in either case.
QList<int> TArchivDef::fileColumns() const {
  QList<int> columns;
  for (int c = 1; c <= min_cItems; ++c)
    if (mina_Index[c] != 0) columns << c;
  if (!namedByDevice()) return columns;
  // The record number first, wherever the device sends it: the layout keeps the first field for it.
  for (qsizetype i = 1; i < columns.size(); ++i)
    if (ordinalSource(msta_DeviceText[hltSource][columns[i]])) {
      std::swap(columns[0], columns[i]);
      break;
    }
  // Past the first, only the columns the device names.
  for (qsizetype i = columns.size() - 1; i >= 1; --i)
    if (deviceName(columns[i]).isEmpty()) columns.removeAt(i);
  return columns;
}

// A source given by the device decides by its address, "1:400.0" being normalized to "01:0400";
// without one the negative sign in the definition does.
bool TArchivDef::dateColumn(int column) const {
  const QString source = msta_DeviceText[hltSource][column].trimmed();
  if (source.isEmpty()) return mina_Index[column] < 0;
  return normalizeSource(source) == QLatin1String("01:0400");
}

QString TArchivDef::GetAGRHeadLine(THeadLineType kind) const {
  QString line = kind == hltDimension ? QStringLiteral("E") : kind == hltType ? QStringLiteral("O") : QStringLiteral("#");
  const bool byDevice = namedByDevice();
  if (byDevice) {
    const QList<int> columns = fileColumns();
    // The first column is named right after the marker, so that its value is read by what it is as well.
    if (kind == hltDescription && !columns.isEmpty()) line += deviceName(columns[0]);
    // Units and types as the device gives them for the column's value (a date column's too), else the
    // definitions'.
    for (qsizetype i = 1; i < columns.size(); ++i) {
      const int c = columns[i];
      const QString own = msta_DeviceText[kind][c].trimmed();
      // For columns past the first, a blank unit or type from the device falls back to the
      // definition's.
      line += u'\t' + (kind == hltDescription ? deviceName(c) : own.isEmpty() ? msta_HeadData[kind][c] : own);
    }
    return line;
  }
  // Starts at 2 because the marker stands in the place of the first column.
  for (int c = 2; c <= min_cItems; ++c) {
    // Columns the device names neither way are named by the definitions' texts.
    const bool definitionText = kind == hltDescription && msta_HeadData[hltCombDesc][c].isEmpty() &&
                                !msta_DefDescription[c].isEmpty();
    line += u'\t' + (definitionText ? msta_DefDescription[c] : msta_HeadData[kind][c]);
  }
  return line;
}

// Lists the columns that fileColumns() dropped for lack of a device name, as value number and
// definition text, for instance "5 (Pressure)". Empty when the device names no column at all,
// since none is dropped then.
QStringList TArchivDef::UnidentifiedColumns() const {
  QStringList out;
  if (!namedByDevice()) return out;
  const QList<int> kept = fileColumns();
  for (int c = 1; c <= min_cItems; ++c)
    if (mina_Index[c] != 0 && !kept.contains(c))
      out << QStringLiteral("%1 (%2)").arg(qAbs(mina_Index[c])).arg(msta_DefDescription[c]);
  return out;
}

// Has to run after SetHeadData() and SetDLAHeadline(), whose results it writes out. The bytes are
// appended to out, leaving what it already holds.
int TArchivDef::MakeAGRHead(const QString &deviceNumber, QByteArray &out) const {
  QStringList lines;
  QString desc = mst_ArchivDesc;
  if (desc.contains(QStringLiteral("%s"))) desc.replace(desc.indexOf(QStringLiteral("%s")), 2, QString::number(mwo_CurrArchiv));
  lines << QStringLiteral("[DATA]")
        << QStringLiteral("M\t%1\t%2\t%3").arg(desc, deviceNumber, mst_DeviceType)
        << QStringLiteral(";") << QStringLiteral(";") << QStringLiteral(";")
        << QStringLiteral("QuorvelRelease=") + m_versionInfo.release
        << QStringLiteral("ApplVersion=") + m_versionInfo.version
        << QStringLiteral("ApplBuildDate=") + m_versionInfo.buildDate
        << QStringLiteral(";") << QStringLiteral(";") << QStringLiteral(";");
  for (const QString &head : mcl_HeadData) {
    lines << u';' + head;
    if (head.contains(QStringLiteral("EK290"))) {
      // Archives below 20 belong to channel 1 and those above to channel 2; 20 itself gets no
      // channel line.
      if (mwo_CurrArchiv < 20) lines << QStringLiteral(";CHANNEL=1");
      else if (mwo_CurrArchiv > 20) lines << QStringLiteral(";CHANNEL=2");
    }
  }
  lines << QStringLiteral(";") << GetAGRHeadLine(hltDescription) << GetAGRHeadLine(hltDimension)
        << GetAGRHeadLine(hltType);
  for (const QString &line : lines) out += ReadoutTextBytes(line) + "\r\n";
  return 0;
}

int TArchivDef::scanValues(const QString &line) {
  ValueScanner scanner{msta_Data};
  for (QChar c : line) {
    if (c == u'\r') break;
    if (c == u'\n') continue;
    scanner.feed(c);
  }
  // The number of opening brackets, not of non-empty values.
  return scanner.count;
}

int TArchivDef::scanValues(const TMultiBlockBuffer &buffer) {
  ValueScanner scanner{msta_Data};
  for (int i = 1; i < buffer.length && buffer.bytes; ++i) {
    const quint8 b = buffer.bytes[i];
    if (b == '\r') break;
    if (b == '\n') continue;
    // Brackets go to the scanner directly, because replaceStrtoByte() has no mapping for them and
    // would drop them.
    if (b == '(' || b == ')') {
      scanner.feed(QChar(b));
      continue;
    }
    const QString mapped = replaceStrtoByte(QString::number(b));
    if (!mapped.isEmpty()) scanner.feed(mapped[0]);
  }
  return scanner.count;
}

// Replaces line by the file's row and returns the record number, 0 when there is none. The
// timestamp is handed back as the device wrote it, not in the row's form. With a multi-block
// buffer the values come from there, and line serves just for the result.
qint64 TArchivDef::Convert(QString &line, QString &timestamp, const TMultiBlockBuffer *multiBlock) {
  timestamp.clear();
  if (!m_writeArcTxt && !multiBlock) Hex2Cyr(line);
  const int found = multiBlock ? scanValues(*multiBlock) : scanValues(line);
  // Without a column table the values are taken in the order they came, up to kMaxColumns.
  if (!mbo_IndexSet)
    for (int c = 1; c <= qMin(found, kMaxColumns); ++c) mina_Index[c] = c;

  QString row;
  const QList<int> columns = fileColumns();
  // The definitions' columns keep their places (a row whose first column has no value begins with a tab).
  const bool byDevice = namedByDevice();
  for (qsizetype i = 0; i < columns.size(); ++i) {
    const int c = columns[i];
    const int index = mina_Index[c];
    if (byDevice ? i > 0 : c > 1) row += u'\t';
    const QString value = GetValueFromField(msta_Data, qAbs(index));
    if (!dateColumn(c)) {
      row += value;
      continue;
    }
    const QDateTime dt = SringToDateTimeDouble(value);
    if (!dt.isValid()) throw EArchivConvertError(QStringLiteral("'%1' is not a valid date and time").arg(value));
    // Just the date is rewritten; the time is copied as the device gave it. "2024-03-05,06:00:00"
    // becomes "05.03.2024 06:00:00".
    row += dt.date().toString(QStringLiteral("dd.MM.yyyy")) + u' ' + value.section(u',', 1).trimmed();
  }
  // Assigned after the loop, so a value that is no valid date raises its error before the row
  // replaces the line.
  line = row;

  // A single value holds no record number and time to look for.
  if (found <= 1) return 0;
  // A device that names its values has its record number and time taken by what they are.
  QString number;
  bool numberNamed = false, timeNamed = false;
  if (namedByDevice()) {
    for (int c = 1; c <= min_cItems; ++c) {
      const QString source = msta_DeviceText[hltSource][c].trimmed();
      if (!numberNamed && ordinalSource(source)) {
        number = GetValueFromField(msta_Data, qAbs(mina_Index[c]));
        numberNamed = true;
      } else if (!timeNamed && normalizeSource(source) == QLatin1String("01:0400")) {
        timestamp = GetValueFromField(msta_Data, qAbs(mina_Index[c]));
        timeNamed = true;
      }
    }
  }
  // This type has the record number in value 1 and the time in value 2; the others have them in 2
  // and 3. There a value 3 without a dash is not taken as a time, nor a value 2 with a colon as a
  // number.
  const bool type113 = mst_ArchivType.compare(QStringLiteral("ARCHIVTYPE113"), Qt::CaseInsensitive) == 0;
  if (!timeNamed) {
    if (type113) timestamp = msta_Data[2];
    else if (msta_Data[3].contains(u'-')) timestamp = msta_Data[3];
  }
  if (!numberNamed) {
    if (type113) number = msta_Data[1];
    else if (!msta_Data[2].contains(u':')) number = msta_Data[2];
  }
  bool ok = false;
  const qint64 recordNo = number.trimmed().toLongLong(&ok);
  return ok ? recordNo : 0;
}

int TArchivDef::GetBlockSize(int index) const {
  // Indexes 0, 1 and 2 stand for the big, medium and small size; another index or a missing entry
  // gives blocks of one.
  if (index < 0 || index > 2) return 1;
  return readInt(mst_ArchivType, QLatin1String(kBlockSizeKeys[index]), 1);
}

// Takes the byte's code as decimal text: "65" gives "A" and "31" a comma. Codes without a mapping,
// such as 32, give an empty text, and scanValues() leaves them out.
QString TArchivDef::replaceStrtoByte(const QString &code) {
  bool ok = false;
  const int b = code.trimmed().toInt(&ok);
  if (!ok) return {};
  if (b == 31) return QStringLiteral(",");
  if (b == 39) return QStringLiteral("\"");
  if ((b >= 44 && b <= 59) || (b >= 65 && b <= 90) || b == 95 || (b >= 97 && b <= 122)) return QString(QChar(b));
  if (b == 194) return QStringLiteral("3");
  return {};
}

QDateTime SringToDateTimeDouble(const QString &text) {
  const QString datePart = text.section(u',', 0, 0).trimmed();
  const QString timePart = text.section(u',', 1).trimmed();
  const QStringList d = datePart.split(u'-');
  const QStringList t = timePart.split(u':');
  if (d.size() != 3) return {};
  // The time parts start as valid, so a missing time means midnight and "06:30" gets 0 seconds,
  // while a part that is present but no number makes the result invalid.
  bool ok[6] = {false, false, false, true, true, true};
  const QDate date(d[0].toInt(&ok[0]), d[1].toInt(&ok[1]), d[2].toInt(&ok[2]));
  int hms[3] = {0, 0, 0};
  if (!timePart.isEmpty())
    for (int i = 0; i < 3; ++i) hms[i] = i < t.size() ? t[i].toInt(&ok[3 + i]) : 0;
  for (bool b : ok)
    if (!b) return {};
  const QTime time(hms[0], hms[1], hms[2]);
  // Catches numbers that fit no calendar or clock, such as month 13 or hour 24; Convert() turns
  // the invalid result into its error.
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time);
}

}  // namespace quorvel::readout
