/*
 * Answers small questions of the read-out: which archives a device type has and in what order they
 * are read, how date and number texts are normalised, and how serial, phone and digit texts are
 * built or checked. The archive functions rest on one position table per device type, picked by
 * orderOf. The separator functions share replaceSeparators, and both button functions go through
 * switchPanels. No state is kept here besides constant tables; what changes lies in the caller's
 * arguments or behind ReadoutContext.
 */
#include "readout/ReadoutHelpers.h"

#include "readout/ReadoutContext.h"

#include <QLocale>
#include <QRegularExpression>

#include <map>

namespace quorvel::readout {

namespace {

bool isEk290(const QString &type)
{
  return type.isEmpty() || type == QLatin1String("EK290");
}

// Keys are reading positions, values archive numbers. In both tables keys and values are the same
// set of numbers, which is why GetActualNumArc may look an archive number up among the keys; a
// number added on one side only would break that. For EK290, position 1 gives archive 7 and
// position 16 gives archive 1.
const std::map<int, int> &orderOf(const QString &type)
{
  static const std::map<int, int> ek290 = {{1, 7},   {2, 27},  {3, 3},   {4, 23},  {5, 5},   {7, 4},
                                           {16, 1},  {21, 21}, {22, 2},  {23, 22}, {27, 16}, {36, 36}};
  static const std::map<int, int> other = {{1, 7}, {2, 3}, {3, 5}, {4, 4}, {5, 1}, {7, 2}, {16, 16}};
  return isEk290(type) ? ek290 : other;
}

// The first character that is neither letter nor blank: "dd.MM.yyyy" gives ".".
QChar separatorIn(const QString &format, QChar fallback)
{
  for (const QChar c : format)
    if (!c.isLetter() && !c.isSpace())
      return c;
  return fallback;
}

const QStringList &topPanels()
{
  static const QStringList panels = {
      QStringLiteral("pnlsldngvmdfrmsReadBusChanel"), QStringLiteral("pnlsldngvmdfrmsDevices"),
      QStringLiteral("pnlsldngvmdfrmsCreateNewDevice"), QStringLiteral("pnlsldngvmdfrmsAnalizDan"),
      QStringLiteral("pnlsldngvmdfrmsNodeReport1")};
  return panels;
}

void switchPanels(ReadoutContext &ctx, const QString &panelName, bool on)
{
  // Without controls, or for a panel outside the list, nothing is switched.
  if (!isTopPanel(panelName) || !ctx.controls)
    return;
  const QString window = QStringLiteral("FormReadOut");
  ctx.controls->setEnabled(window, QStringLiteral("img7"), on);
  // The named panel itself is skipped and keeps its present state.
  for (const QString &p : topPanels())
    if (p != panelName)
      ctx.controls->setEnabled(window, p, on);
}

}  // namespace

bool GetActualNumArc(const QString &deviceType, int number)
{
  return orderOf(deviceType).count(number) != 0;
}

// The first letter of this name is Cyrillic; the Latin spelling is the inline forwarder in the
// header, so a text search for one misses the other. 0 can mean "no such position" because neither
// table holds an archive 0.
int СonvertActualNumArc(const QString &deviceType, int position)
{
  const auto &m = orderOf(deviceType);
  const auto it = m.find(position);
  return it == m.end() ? 0 : it->second;
}

bool GetActualStrNumArc(const QString &deviceType, const QString &number)
{
  bool ok = false;
  const int n = number.trimmed().toInt(&ok);
  if (!ok)
    return false;
  // These two have no place in the reading order, so GetActualNumArc refuses them.
  if (isEk290(deviceType) && (n == 24 || n == 25))
    return true;
  return GetActualNumArc(deviceType, n);
}

// Takes one group off the front per turn and writes the kept ones without inner blanks: for EK290
// "( 3 )(8)(24)" gives "(3)(24)". Malformed text anywhere drops the groups already collected, so
// "(3)x" gives "(-1)". A well-formed list with no accepted group gives an empty text, not "(-1)".
QString GetActualStrListArc(const QString &deviceType, const QString &list)
{
  static const QRegularExpression group(QStringLiteral("^\\s*\\(([^()]*)\\)"));
  const QString error = QStringLiteral("(-1)");
  QString rest = list;
  if (rest.trimmed().isEmpty())
    return error;
  QString out;
  while (!rest.trimmed().isEmpty()) {
    const auto m = group.match(rest);
    if (!m.hasMatch())
      return error;
    if (GetActualStrNumArc(deviceType, m.captured(1)))
      out += QLatin1Char('(') + m.captured(1).trimmed() + QLatin1Char(')');
    rest = rest.mid(m.capturedLength(0));
  }
  return out;
}

bool ChekDate(const QDateTime &date, const QDateTime &now)
{
  // Both limits are inclusive.
  return date.isValid() && date >= QDateTime(QDate(2000, 1, 1), QTime(0, 0)) && date <= now;
}

QChar systemDateSeparator()
{
  return separatorIn(QLocale::system().dateFormat(QLocale::ShortFormat), QLatin1Char('.'));
}

QChar systemTimeSeparator()
{
  return separatorIn(QLocale::system().timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

namespace {

// The colon is left alone, so the time part of a text survives; the comma between date and time is
// replaced as well.
QString replaceSeparators(QString text, QChar by)
{
  for (QChar &c : text)
    if (c == u',' || c == u'-' || c == u'.' || c == u'/' || c == u'\\')
      c = by;
  return text;
}

}  // namespace

QString ChkDateSeparator(const QString &text, QChar separator)
{
  return replaceSeparators(text, separator.isNull() ? systemDateSeparator() : separator);
}

QString ChkDmSeparator(const QString &text, QChar separator)
{
  const QString dp = QLocale::system().decimalPoint();
  // The locale gives its decimal point as a string; only its first character is used.
  return replaceSeparators(text, separator.isNull() ? (dp.isEmpty() ? QChar(u'.') : dp.at(0)) : separator);
}

QDateTime BeginOfMonth(const QDateTime &date)
{
  return QDateTime(QDate(date.date().year(), date.date().month(), 1), QTime(0, 0));
}

// "2024-03-05,10:20:30:123" gives "05.03.2024 10:20:30" with ":" as separator: the date parts are
// reversed and the fourth time part is dropped. A date with fewer than three parts is passed on
// unchanged, and a text without a comma ends in the joining blank.
QString GetSystDateTime(const QString &text, QChar timeSeparator)
{
  const QChar sep = timeSeparator.isNull() ? systemTimeSeparator() : timeSeparator;
  const QString datePart = text.section(QLatin1Char(','), 0, 0).trimmed();
  const QString timePart = text.section(QLatin1Char(','), 1).trimmed();
  const QStringList d = datePart.split(QLatin1Char('-'));
  const QStringList t = timePart.split(QLatin1Char(':'));
  const QString date = d.size() >= 3 ? d.at(2) + QLatin1Char('.') + d.at(1) + QLatin1Char('.') + d.at(0) : datePart;
  const QString time = t.mid(0, 3).join(sep);
  return date + QLatin1Char(' ') + time;
}

void SetPortSpeed(ReadoutContext &ctx, QString &init)
{
  ctx.gre_Settings.min_LIS = 200;
  const QString head = ctx.gre_Settings.mbo_ViaModem ? QStringLiteral("19200,N,8,") : QStringLiteral("300,E,7,");
  QString rest = init;
  // Drops one field per turn: "300,E,7,1,BIN" leaves "1,BIN", which becomes "19200,N,8,1,BIN" via
  // modem. With fewer than three commas nothing is left and the result is the bare head.
  for (int i = 0; i < 3; ++i) {
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    rest = comma < 0 ? QString() : rest.mid(comma + 1);
  }
  init = head + rest;
}

QString PortSettingsText(const QString &speed, bool eightN1, const QString &oldInit)
{
  const qsizetype bin = oldInit.indexOf(QLatin1String("BIN"));
  return speed + (eightN1 ? QStringLiteral(",N,8,1") : QStringLiteral(",E,7,1")) +
         (bin < 0 ? QString() : QLatin1Char(',') + oldInit.mid(bin));
}

TimeDifferenceLimits ShownTimeDifferences(int minimum, int maximum)
{
  const auto inRange = [](int v) { return v >= 1 && v <= 30; };
  // One bad value discards the pair instead of being clamped: 5 and 40 give 1 and 30, and so do
  // two equal values.
  if (!inRange(minimum) || !inRange(maximum) || minimum >= maximum)
    return {};
  return {minimum, maximum};
}

bool isTopPanel(const QString &panelName)
{
  return topPanels().contains(panelName);
}

void DisableButton(ReadoutContext &ctx, const QString &panelName)
{
  switchPanels(ctx, panelName, false);
}

void EnableButton(ReadoutContext &ctx, const QString &panelName)
{
  switchPanels(ctx, panelName, true);
}

// Length is judged before content, so a text that is too long gives -1 whatever it holds. Success
// is -2, because positive results are positions: "12a4" checked by CheckCipher for length 4 gives
// 3.
int CheckChars(const QString &text, int length, bool exactLength, const std::function<bool(QChar)> &accepted)
{
  if (text.isEmpty())
    return 0;
  if (text.size() > length)
    return -1;
  if (exactLength && text.size() < length)
    return -3;
  for (int i = 0; i < text.size(); ++i)
    if (!accepted(text.at(i)))
      return i + 1;
  return -2;
}

int CheckCipher(const QString &text, int length)
{
  return CheckChars(text, length, true, [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool IsPhoneChar(QChar c)
{
  // isDigit also accepts the decimal digits of other scripts; the limit of 128 keeps only 0 to 9.
  return (c.isDigit() && c.unicode() < 128) || QStringLiteral("+,:Ww^").contains(c);
}

QString PhoneTextOf(const QString &pasted)
{
  QString out;
  // The cut to 255 comes before the filter, so refused characters use up places too.
  for (const QChar c : pasted.left(255))
    if (IsPhoneChar(c))
      out += c;
  return out;
}

void PushPhone(std::array<QString, comm::kPhoneSlots> &phones, const QString &phone, int count)
{
  // A number not yet in the list pushes out the last entry. `count` has to lie between 1 and
  // kPhoneSlots, since the array is indexed without a check.
  int place = count - 1;
  for (int i = 0; i < count; ++i)
    if (phones[i] == phone) {
      place = i;
      break;
    }
  // Runs from the back so that an entry is copied before it is overwritten. With three entries A,
  // B, C, pushing B gives B, A, C and pushing D gives D, A, B.
  for (int i = place; i > 0; --i)
    phones[i] = phones[i - 1];
  phones[0] = phone;
}

namespace {

// Characters 1..n (port name) or 4..n (port number) of the six-character window at "COM".
QString comPortPart(const QString &text, bool numberOnly)
{
  const qsizetype at = text.indexOf(QLatin1String("COM"));
  if (at < 0)
    return {};
  // The padding guarantees six characters even when the text ends right after "COM", so the
  // indexing below stays in range.
  const QString s = (text.mid(at) + QStringLiteral("xxxx")).left(6);
  const int from = numberOnly ? 3 : 0;
  // The longest candidate is tried first: "COM12" becomes "COM12x", fails at length 6 and matches
  // at 5, giving "COM12" or "12".
  for (int last = 6; last >= 4; --last)
    if (s.at(last - 1).isDigit())
      return s.mid(from, last - from);
  return {};
}

}  // namespace

QString CheckCOMPort(const QString &text)
{
  return comPortPart(text, false);
}

QString CheckCOMPortNum(const QString &text)
{
  return comPortPart(text, true);
}

// Only the fields named here are written; the range kinds and values of the record stay as the
// caller left them.
void SetJobParameterDefaults(TReadoutParameter &p, const comm::TSettings &s)
{
  p.mse_ROObjects = archivClassBit(atInterval) | archivClassBit(atMonthly) | archivClassBit(atLog) |
                    archivClassBit(atUnkown);
  p.mbo_OnlyUsedArcs = true;
  p.mbo_IgnoreParity = false;
  p.min_DTQuality = 0;
  p.mbo_AdjTime = s.mbo_AutoAdjTime;
  p.mbo_CheckTime = s.mbo_CheckTime;
  p.min_Limit = 10;
}

}  // namespace quorvel::readout
