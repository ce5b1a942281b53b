/*
 * Builds the captions of the quick-read panels, takes them apart again, and keeps a list of opened
 * devices in an ini file. A caption is a row of columns fitted to pixel widths and parted by three
 * blanks; JoinPanelCaption writes that layout and GetDevParamFromPanelCaption reads it back, so
 * the two must change together. TQuickReadBuild makes the full list from the customer and device
 * tables, while PanelForDeviceNode adds one panel for a node's text and records its device. Both
 * count panels in the shared ReaderState.
 */
#include "reader/QuickReadList.h"

#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/Token.h"
#include "reader/ConnectOptions.h"
#include "reader/ReaderState.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quorvel::reader {

namespace {

constexpr int kMaxRowsCounted = 81;      // device rows are counted up to this
constexpr int kPanelsOfLongList = 19;    // panels of a list of more than 30 rows without a stored list
constexpr int kStoredDevicesRead = 10;   // INDEXDEV0..9 limit a list of more than 80 rows
// NUMINDEXDEV starts over when it reaches this count, so positions 0 to 24 are written.
constexpr int kStoredDevicesWritten = 25;
const QString kSection = QStringLiteral("DEVICE");
// Both the gap written between columns and the separator the parser splits at.
const QString kColumnGap = QStringLiteral("   ");

QString leftTrimmed(const QString &s)
{
  qsizetype i = 0;
  while (i < s.size() && s.at(i) == u' ')
    ++i;
  return s.mid(i);
}

QString fieldText(const common::IBQuery &q, const QString &name)
{
  return q.value(name).toString().trimmed();
}

}  // namespace

QString SelLengthCaption(const QString &ColumnString, int ColumnLength)
{
  return ColumnString.size() >= ColumnLength ? ColumnString : ColumnString.leftJustified(ColumnLength, u' ');
}

// Fits text to a pixel width by trial, since characters can differ in width. With 10 pixels per
// character and a column of 55, "ABC" grows to six characters, 60 pixels, then loses one blank and
// ends at 50, followed by the gap. The measure has to grow with the blanks added, or the first
// loop doesn't end.
QString GetColumnOnDevPanelName(const QString &PartOfName, int ColumnWidthInPixels, const TextWidth &width)
{
  QString s = PartOfName;
  while (width(s) < ColumnWidthInPixels)
    s += u' ';
  // Blanks give way before the text is cut, the trailing ones first: a type with its indent wider than the
  // column is shown whole.
  while (width(s) > ColumnWidthInPixels && s.endsWith(u' '))
    s.chop(1);
  while (width(s) > ColumnWidthInPixels && s.startsWith(u' ') && !s.trimmed().isEmpty())
    s.remove(0, 1);
  while (!s.isEmpty() && width(s) > ColumnWidthInPixels)
    s.chop(1);
  return s + kColumnGap;
}

// Three blanks inside a name would read as a column gap when the caption is parsed, so inner runs
// shrink to one: "  A   B " becomes "  A B ". Outer blanks stay.
QString SingleInnerBlanks(const QString &text)
{
  qsizetype lead = 0;
  while (lead < text.size() && text.at(lead) == u' ')
    ++lead;
  qsizetype end = text.size();
  while (end > lead && text.at(end - 1) == u' ')
    --end;
  QString inner = text.mid(lead, end - lead);
  static const QRegularExpression blanks(QStringLiteral(" {2,}"));
  inner.replace(blanks, QStringLiteral(" "));
  return text.left(lead) + inner + text.mid(end);
}

// Takes the columns from left to right, with Token shortening rest each time. "Потребитель: A
// Адрес: B   EK270   № 123   Lis200" gives node "A", address "B", type "EK270" and number "№ 123";
// the protocol is left unread. Callers have to drop the number sign themselves.
void GetDevParamFromPanelCaption(const QString &LPanelQSCaption, QString &DeviceNumber, QString &TypeNumber,
                                 QString &AdressNumber, QString &NodeNumber)
{
  QString rest = leftTrimmed(LPanelQSCaption);
  auto labelled = [&rest] {
    QString column = common::Token(rest, kColumnGap);
    common::Token(column, QStringLiteral(":"));
    return leftTrimmed(column);
  };
  NodeNumber = labelled();
  rest = leftTrimmed(rest);
  AdressNumber = labelled();
  rest = leftTrimmed(rest);
  TypeNumber = leftTrimmed(common::Token(rest, kColumnGap));
  rest = leftTrimmed(rest);
  DeviceNumber = leftTrimmed(common::Token(rest, kColumnGap));
}

// Returns 0 when the number column holds no number.
qint64 DeviceNumberOfCaption(const QString &caption)
{
  QString number, type, address, node;
  GetDevParamFromPanelCaption(caption, number, type, address, node);
  return number.mid(2).trimmed().toLongLong();
}

bool ContainsAnyOf(const QString &text, std::initializer_list<const char *> words)
{
  for (const char *w : words)
    if (text.contains(QString::fromUtf8(w)))
      return true;
  return false;
}

bool IsServiceFolderText(const QString &text)
{
  return text.contains(QStringLiteral("Неразобранные")) || text.contains(QStringLiteral("Импортированные")) ||
         text.contains(QStringLiteral("Обработанные"));
}

QString ShownDeviceType(const QString &type)
{
  QString s = type;
  return s.replace(QStringLiteral("EK280R"), QStringLiteral("EK280"), Qt::CaseInsensitive);
}

// The number sign stands outside the number's fitted width. Blanks in the type column are not
// collapsed, so its indent lasts until the fitting.
QString JoinPanelCaption(const QString &customer, const QString &address, const QString &typeColumn,
                         const QString &number, const QString &protocol, const CaptionWidths &w,
                         const TextWidth &width)
{
  return GetColumnOnDevPanelName(SingleInnerBlanks(customer), w.customer, width) +
         GetColumnOnDevPanelName(SingleInnerBlanks(address), w.address, width) +
         GetColumnOnDevPanelName(typeColumn, w.type, width) + QStringLiteral("№ ") +
         GetColumnOnDevPanelName(number, w.number, width) + GetColumnOnDevPanelName(protocol, w.protocol, width);
}

// Widths are never reduced. Rounding follows the current floating-point mode; by default halves go
// to the even number, so 3 × 1.5 = 4.5 gives 4.
CaptionWidths ScaledCaptionWidths(const CaptionWidths &w, double k)
{
  if (k <= 1.0)
    return w;
  auto r = [k](int v) { return int(std::nearbyint(v * k)); };
  return {r(w.customer), r(w.address), r(w.type), r(w.number), r(w.protocol)};
}

// The first entry found in the text decides, then a matching override replaces it, except for a
// QSonic in the full build. "BK-G4_TC" matches nothing in the main lists and gets 9 from the
// overrides; a text that matches nowhere gives -1.
int DevicePictureIndex(const QString &caption, bool doubleClick)
{
  struct Pick {
    const char *text;
    int index;
  };
  static const Pick build[] = {{"QSonic", 4},  {"EK290", 3},  {"EK280", 2},    {"EK270", 1},
                               {"ЭK270", 13},  {"ОРН-ЭK22", 15}, {"TC220", 10}, {"ОРН-TK12", 14},
                               {"TK220", 11},  {"EK260", 6},  {"FC1", 5}};
  static const Pick click[] = {{"QSonic", 4},  {"EK290", 3},  {"EK280", 2},   {"EK270", 1},  {"ЭK270", 13},
                               {"ОРН-ЭK22", 15}, {"TC215", 8}, {"TC210", 7},  {"TC220", 10}, {"TK220", 11},
                               {"ОРН-TK12", 14}, {"EK260", 6}, {"FC1", 5}};
  int index = -1;
  // Meters name themselves "QsonicMax" or "QsonicPlus": their type text is matched in any case.
  const auto has = [&caption](const QString &text) {
    return caption.contains(text, text == QLatin1String("QSonic") ? Qt::CaseInsensitive : Qt::CaseSensitive);
  };
  auto first = [&](const auto &list) {
    for (const Pick &p : list)
      if (has(QString::fromUtf8(p.text)))
        return p.index;
    return -1;
  };
  index = doubleClick ? first(click) : first(build);
  static const Pick buildOverrides[] = {{"TC210", 7}, {"TC215", 8}, {"BK-G4_TC", 9}, {"BK-G6_TC", 10}};
  static const Pick clickOverrides[] = {{"BK-G4_TC", 9}, {"BK-G6_TC", 10}};
  if (doubleClick) {
    for (const Pick &p : clickOverrides)
      if (caption.contains(QLatin1String(p.text)))
        index = p.index;
  } else if (!has(QStringLiteral("QSonic"))) {
    for (const Pick &p : buildOverrides)
      if (caption.contains(QLatin1String(p.text)))
        index = p.index;
  }
  return index;
}

// --- full build ---------------------------------------------------------------------------------------------

TQuickReadBuild::TQuickReadBuild(common::FirebirdDatabase &db, ReaderState &state, TextWidth width)
    : m_db(db), st(state), m_width(std::move(width))
{
}

// The customer number with its & in front is the key DeviceRow searches by; the later & parts name
// from address.
QString TQuickReadBuild::CustomerText(qint64 custNum, const QString &name, const QString &address)
{
  return QString::number(custNum) + QStringLiteral("&Потребитель: ") + name + QStringLiteral("&Адрес: ") + address;
}

// DeviceRow splits the type from the number at the &, and the padding supplies the blank at which
// it ends the number.
QString TQuickReadBuild::DeviceText(const QString &type, qint64 number)
{
  return QString(8, u' ') + type.leftJustified(12, u' ') + u'&' + QString::number(number).leftJustified(20, u' ');
}

QString TQuickReadBuild::protocolOf(qint64 number)
{
  auto q = common::OpenIBQuery(&m_db, QStringLiteral("select * from Connectopt where DEVNUM = :p1"), number);
  const QString protocol = q->eof() ? QString() : fieldText(*q, QStringLiteral("PROTOCOL"));
  if (protocol.isEmpty())
    st.bAddProtokolIfNot = true;
  return protocol;
}

// Has to run before the row methods: it empties the texts of an earlier build and decides whether
// a stored list applies, which it does when INDEXDEV0 is neither empty nor "0". The panel counter
// kQS is left as it is.
void TQuickReadBuild::Begin(const QString &rdsIni)
{
  m_stEK.clear();
  m_stQS.assign(1, QString());
  st.kEK = 0;
  const QString first = common::IniFile(rdsIni).readString(kSection, QStringLiteral("INDEXDEV0")).trimmed();
  m_storedList = !first.isEmpty() && first != QLatin1String("0");
  m_stored = m_storedList ? StoredQuickReadDevices(rdsIni) : QStringList();
}

void TQuickReadBuild::CustomerRow(qint64 custNum, const QString &name, const QString &address)
{
  if (!st.StartProgram)
    return;
  m_stEK.push_back(CustomerText(custNum, name, address));
  ++st.kEK;
}

// Gives the panel of one device row, or nothing when the row is skipped. Customer rows have to be
// in already, since the customer is found among their stored texts.
std::optional<QuickReadPanel> TQuickReadBuild::DeviceRow(qint64 number, const QString &type, int flow, qint64 custNum)
{
  if (!st.StartProgram)
    return std::nullopt;
  const qsizetype k = st.kQS;
  if (qsizetype(m_stQS.size()) <= k)
    m_stQS.resize(size_t(k) + 1);
  // Written before the row is accepted; kQS does not move for a skipped row, so the next one
  // overwrites the entry.
  m_stQS[size_t(k)] = DeviceText(type, number);
  // The & closes the number, so customer 12 does not match customer 123.
  const QString custPrefix = QString::number(custNum) + u'&';
  const auto customer = std::find_if(m_stEK.begin(), m_stEK.end(),
                                     [&](const QString &c) { return c.startsWith(custPrefix); });

  if (type == QLatin1String("EK290") && flow == 2)
    return std::nullopt;
  // Counting stops at kMaxRowsCounted, so equality means more than 80 rows.
  if (st.nQS == kMaxRowsCounted && m_storedList) {
    const QString digits = QString::number(number);
    if (std::none_of(m_stored.begin(), m_stored.end(), [&](const QString &s) { return s.contains(digits); }))
      return std::nullopt;
  } else if (st.nQS > 30 && !m_storedList && st.kQS > kPanelsOfLongList) {
    // Clearing the flag ends the whole build, as every later row then returns at once. With kQS
    // starting at 0, panels 0 to 19 are made and the next row to get this far stops here.
    st.StartProgram = false;
    return std::nullopt;
  }

  QuickReadPanel panel;
  panel.name = QStringLiteral("Qsonic") + QString::number(st.kQS);
  panel.number = number;
  panel.type = type;
  const QString &device = m_stQS[size_t(k)];
  // The picture follows the whole type, not the caption fitted to the font's widths.
  QString pictureText = device;
  if (customer != m_stEK.end()) {
    QString rest = customer->mid(custPrefix.size());
    const QString customerColumn = common::Token(rest, QStringLiteral("&"));
    const QString addressColumn = leftTrimmed(rest);
    QString typeColumn = device.left(device.indexOf(u'&'));
    if (!IsServiceFolderText(customerColumn))
      typeColumn.remove(0, 1);
    typeColumn = ShownDeviceType(typeColumn);
    QString numberColumn = device.mid(device.indexOf(u'&') + 1);
    numberColumn = numberColumn.left(numberColumn.indexOf(u' '));
    panel.protocol = protocolOf(number);
    pictureText = typeColumn;
    panel.caption = JoinPanelCaption(customerColumn, addressColumn, typeColumn, numberColumn, panel.protocol,
                                     ScaledCaptionWidths(kBuildWidths, widthFactor), m_width);
  } else {
    // Without a customer row the raw device text is the caption, and the protocol is not looked
    // up.
    panel.caption = device;
  }
  panel.picture = DevicePictureIndex(pictureText, false);
  st.NumberDevice = DeviceNumberOfCaption(panel.caption);
  ++st.kQS;
  return panel;
}

// Customers come first because DeviceRow looks them up, and the row count has to be known before
// the first device, as it decides which limit applies.
std::vector<QuickReadPanel> TQuickReadBuild::Build(const QString &rdsIni)
{
  Begin(rdsIni);
  {
    auto q = common::OpenIBQuery(&m_db, QStringLiteral("SELECT * FROM Cust"));
    for (; !q->eof(); q->next())
      CustomerRow(q->value(QStringLiteral("CUSTNUM")).toLongLong(), fieldText(*q, QStringLiteral("NAME")),
                  fieldText(*q, QStringLiteral("ADRESS")));
  }
  {
    auto q = common::OpenIBQuery(&m_db, QStringLiteral("SELECT * FROM Devices"));
    int rows = 0;
    for (; !q->eof() && rows < kMaxRowsCounted; q->next())
      ++rows;
    st.nQS = rows;
  }
  std::vector<QuickReadPanel> panels;
  auto q = common::OpenIBQuery(&m_db, QStringLiteral("SELECT * FROM Devices"));
  for (; !q->eof(); q->next())
    if (auto panel = DeviceRow(q->value(QStringLiteral("DEVNUM")).toLongLong(), fieldText(*q, QStringLiteral("TYPE")),
                               q->value(QStringLiteral("FLOWNUM")).toInt(), q->value(QStringLiteral("CUSTNUM")).toLongLong()))
      panels.push_back(*panel);
  return panels;
}

// --- double click ---------------------------------------------------------------------------------------------

std::optional<QuickReadPanel> PanelForDeviceNode(common::FirebirdDatabase &db, ReaderState &st,
                                                 const QString &nodeText, const QStringList &captions,
                                                 const QString &rdsIni, const TextWidth &width,
                                                 double widthFactor)
{
  const qsizetype mark = nodeText.indexOf(QStringLiteral(" №"));
  const QString type = (mark < 0 ? nodeText : nodeText.left(mark)).trimmed();
  const QString numberText = NodeDeviceNumber(nodeText);
  bool ok = false;
  // Text without a number sign gives an empty string, which fails to convert and ends the call.
  const qint64 number = numberText.toLongLong(&ok);
  if (!ok)
    return std::nullopt;
  for (const QString &caption : captions)
    if (caption.contains(numberText))
      return std::nullopt;

  QString name, address;
  auto dev = common::OpenIBQuery(&db, QStringLiteral("select * from Devices where DEVNUM = :p1"), number);
  if (!dev->eof()) {
    auto cust = common::OpenIBQuery(&db, QStringLiteral("select * from Cust where CUSTNUM = :p1"),
                                    dev->value(QStringLiteral("CUSTNUM")));
    if (!cust->eof()) {
      name = fieldText(*cust, QStringLiteral("NAME"));
      address = fieldText(*cust, QStringLiteral("ADRESS"));
    }
  }
  QuickReadPanel panel;
  panel.name = QStringLiteral("Qsonic") + QString::number(st.kQS);
  panel.number = number;
  panel.type = type;
  panel.protocol = QStringLiteral("Lis200");
  const QString typeColumn = QString(8, u' ') + ShownDeviceType(type).leftJustified(12, u' ');
  panel.caption = JoinPanelCaption(QStringLiteral("Потребитель: ") + name, QStringLiteral("Адрес: ") + address,
                                   typeColumn, numberText, panel.protocol,
                                   ScaledCaptionWidths(kDoubleClickWidths, widthFactor), width);
  panel.picture = DevicePictureIndex(typeColumn, true);

  // The default read-out options of a TC or TK device that has none, under its own type.
  if (type.contains(QStringLiteral("TC")) || type.contains(QStringLiteral("TK"))) {
    const bool has = common::RecordExists(db, QStringLiteral("Lis200_option"),
                                          QStringLiteral("DevNum = :p1 and DevType = :p2"),
                                          QVariantList{number, type});
    if (!has)
      InsertDefaultLis200Option(db, number, type, true);
  }
  // Comes after the database work, so an error thrown there leaves both the stored list and the
  // panel counter untouched.
  RecordQuickReadDevice(rdsIni, number);
  ++st.kQS;
  return panel;
}

// --- stored list ---------------------------------------------------------------------------------------------

void RecordQuickReadDevice(const QString &rdsIni, qint64 number)
{
  // NUMINDEXDEV is the next position to write: at 3 the device goes to INDEXDEV3 and the counter
  // becomes 4. At 25, or when it is missing or unreadable, writing starts over at INDEXDEV0 and
  // the counter becomes 1; entries further on stay until overwritten.
  common::IniFile(rdsIni).update([&](common::IniDocument &doc) {
    int n = doc.value(kSection, QStringLiteral("NUMINDEXDEV"), QStringLiteral("0")).toInt();
    if (n <= 0 || n >= kStoredDevicesWritten) {
      doc.setValue(kSection, QStringLiteral("INDEXDEV0"), QString::number(number));
      n = 1;
    } else {
      doc.setValue(kSection, QStringLiteral("INDEXDEV") + QString::number(n), QString::number(number));
      ++n;
    }
    doc.setValue(kSection, QStringLiteral("NUMINDEXDEV"), QString::number(n));
  });
}

// Returns ten entries in any case, with "0" for each missing one.
QStringList StoredQuickReadDevices(const QString &rdsIni)
{
  const common::IniFile ini(rdsIni);
  QStringList list;
  for (int i = 0; i < kStoredDevicesRead; ++i)
    list << ini.readString(kSection, QStringLiteral("INDEXDEV") + QString::number(i), QStringLiteral("0"));
  return list;
}

// Rewrites the section without gaps: removing "22" from "11", "22", "33" leaves "11" and "33" at
// positions 0 and 1 with a count of 2. Closing the gap matters because Begin takes an empty or
// zero INDEXDEV0 for no stored list.
void RemoveQuickReadDevice(const QString &rdsIni, const QString &number)
{
  QStringList kept;
  for (const QString &value : StoredQuickReadDevices(rdsIni))
    if (value != number && !value.isEmpty() && value != QLatin1String("0"))
      kept << value;
  common::IniFile(rdsIni).update([&](common::IniDocument &doc) {
    doc.removeSection(kSection);
    for (int i = 0; i < kept.size(); ++i)
      doc.setValue(kSection, QStringLiteral("INDEXDEV") + QString::number(i), kept.at(i));
    doc.setValue(kSection, QStringLiteral("NUMINDEXDEV"), QString::number(kept.size()));
  });
}

// Skips the sign and the character after it, then reads up to a dot: "EK270 № 123.x" gives "123".
QString NodeDeviceNumber(const QString &nodeText)
{
  const qsizetype mark = nodeText.indexOf(u'№');
  if (mark < 0)
    return {};
  QString number = nodeText.mid(mark + 2);
  const qsizetype dot = number.indexOf(u'.');
  return (dot < 0 ? number : number.left(dot)).trimmed();
}

}  // namespace quorvel::reader
