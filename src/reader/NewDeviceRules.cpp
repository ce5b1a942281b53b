/*
 * Holds the decisions behind device search and device creation as functions free of widgets: text
 * checks that return a message or an empty string, type tests by substring, defaults derived from
 * the type, and database look-ups. The type tests feed FamilyChoiceOf and ArchiveDefaultsOf, where
 * the order of the branches decides for a type that fits more than one. Identification results
 * pass by name through TConnectWithDeviceState, whose mode flags and line count live in the shared
 * read-out context. The database functions here only read; the writing is done by StoreNewDevice.
 */
#include "reader/NewDeviceRules.h"

#include "common/DateWindows.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeHelpers.h"
#include "common/IniFile.h"
#include "reader/QuickReadList.h"
#include "readout/ReadoutContext.h"
#include "topology/EditDbObj.h"

namespace quorvel::reader {

// --- identification state -------------------------------------------------------------------------------

bool TConnectWithDeviceState::flagDefinitionsDevice() const { return ctx.flagDefinitionsDevice; }
bool TConnectWithDeviceState::flagConnectWithDevice() const { return ctx.flagConnectWithDevice; }
int TConnectWithDeviceState::KolvoZapiseyInLog() const { return ctx.KolvoZapiseyInLog; }

void TConnectWithDeviceState::BeginSearch(bool forMainWindow)
{
  // The flags sit in the context rather than here, so the read-outs see the new mode as soon as it
  // is set. flagConnectWithDevice is true for the main window and false for the wizard.
  ctx.flagDefinitionsDevice = true;
  ctx.flagConnectWithDevice = forMainWindow;
  ctx.KolvoZapiseyInLog = 0;
  DevNumberConnectWithDevice = 0;
  DevTypeConnectWithDevice.clear();
}

void TConnectWithDeviceState::EndIdentification()
{
  // Only the mode flags drop. The number and type stay readable after the dialog closes, until the
  // next BeginSearch clears them.
  ctx.flagDefinitionsDevice = false;
  ctx.flagConnectWithDevice = false;
}

bool TConnectWithDeviceState::isStateName(const QString &name)
{
  // These names must stay the same here, in setIdentified and in identified; a name missing from
  // one of them is dropped there without an error.
  return name == QLatin1String("DevNumberConnectWithDevice") || name == QLatin1String("DevTypeConnectWithDevice") ||
         name == QLatin1String("TypeProtocolForResearch");
}

void TConnectWithDeviceState::setIdentified(const QString &name, const QVariant &value)
{
  // An unknown name is ignored. A number that does not convert becomes 0, which is also the value
  // for "none identified".
  if (name == QLatin1String("DevNumberConnectWithDevice"))
    DevNumberConnectWithDevice = value.toLongLong();
  else if (name == QLatin1String("DevTypeConnectWithDevice"))
    DevTypeConnectWithDevice = value.toString();
  else if (name == QLatin1String("TypeProtocolForResearch"))
    TypeProtocolForResearch = value.toString();
}

QVariant TConnectWithDeviceState::identified(const QString &name) const
{
  if (name == QLatin1String("DevNumberConnectWithDevice"))
    return DevNumberConnectWithDevice;
  if (name == QLatin1String("DevTypeConnectWithDevice"))
    return DevTypeConnectWithDevice;
  if (name == QLatin1String("TypeProtocolForResearch"))
    return TypeProtocolForResearch;
  // An invalid QVariant marks an unknown name, whereas a known name with nothing identified gives
  // 0 or an empty text.
  return {};
}

// --- port presets ---------------------------------------------------------------------------------------

TPortPreset ReadPortPreset(const QString &rdsIniPath)
{
  const common::IniFile ini(rdsIniPath);
  TPortPreset p;
  // The struct's own initial value, "COM1", serves as the default for a missing key.
  p.port = ini.readString(QStringLiteral("CONNECT"), QStringLiteral("COM"), p.port);
  p.speed = ReadPresetSpeed(rdsIniPath);
  // A substring test, so extra text around "8N1" does no harm, and a missing key counts as 8N1
  // through the default.
  p.format8N1 = ini.readString(QStringLiteral("CONNECT"), QStringLiteral("COMFORMAT"), QStringLiteral("8N1"))
                    .contains(QLatin1String("8N1"));
  return p;
}

QString ReadPresetSpeed(const QString &rdsIniPath)
{
  return common::IniFile(rdsIniPath).readString(QStringLiteral("CONNECT"), QStringLiteral("COMSPEED"),
                                               QStringLiteral("300"));
}

QStringList PortList(const QString &pickList)
{
  QStringList ports = topology::CommaTextItems(pickList);
  // Empty items have to go before the isEmpty test; otherwise a pick list holding nothing but
  // blanks would count as filled and the default ports would not appear.
  ports.removeAll(QString());
  if (ports.isEmpty())
    ports = {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")};
  return ports;
}

// --- key filters ----------------------------------------------------------------------------------------

bool HexKeyAccepted(QChar key)
{
  // Comparing code units admits plain ASCII digits and letters only; digits of other scripts are
  // refused. Backspace has to pass because it reaches the filter as a character, and refusing it
  // would block deleting.
  const char16_t c = key.unicode();
  return c == u'\b' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool DigitKeyAccepted(QChar key)
{
  return key == u'\b' || (key >= u'0' && key <= u'9');
}

bool IpKeyAccepted(QChar key)
{
  return key == u'.' || DigitKeyAccepted(key);
}

// --- wizard page 1 ----------------------------------------------------------------------------------------

QString CheckNewDeviceNumber(const QString &number)
{
  if (number.isEmpty())
    return QStringLiteral("Не введён номер прибора!");
  // One digit from 1 to 9 anywhere is enough. This test comes before the length test, so "000"
  // gets the message about zeros and "12345" the one about six characters.
  bool nonZero = false;
  for (QChar c : number)
    nonZero = nonZero || (c >= u'1' && c <= u'9');
  if (!nonZero)
    return QStringLiteral("Номер прибора не может состоять из нулей!");
  // Spaces at either end do not count towards the six characters: "12345 " is refused although it
  // is six long.
  if (number.trimmed().size() < 6)
    return QStringLiteral("Номер прибора должен иметь минимум 6 символов!");
  return {};
}

const QStringList &ServiceCustomerNames()
{
  // Built once on first use and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const QStringList names = {QStringLiteral("Неразобранные"), QStringLiteral("Обработанные"),
                                    QStringLiteral("Импортированные")};
  return names;
}

QString CheckNewCustomerName(bool fieldEnabled, const QString &choice, const QString &name,
                             const QStringList &customers)
{
  if (!fieldEnabled)
    return {};
  if (name.isEmpty())
    return QStringLiteral("Не введено название организации (потребитель)!");
  // Without a choice the name only has to be filled in; the comparisons with the service folders
  // and the existing customers below are skipped.
  if (choice.isEmpty())
    return {};
  // Both comparisons are exact, letter case included, so a name differing only in case passes.
  if (ServiceCustomerNames().contains(name))
    return QStringLiteral("Введеное название организации (потребитель) не должно совпадать со стандартными "
                          "узлами списка! Переименуйте его!");
  if (customers.contains(name))
    return QStringLiteral("Введеное название организации (потребитель) уже имеется в списке! Переименуйте его!");
  return {};
}

int NextWizardCustNum(common::FirebirdDatabase &db)
{
  // With no "ek" rows max() gives null, which converts to 0 and leads to 4, the first number after
  // the service folders 1 to 3. A highest number of 17 gives 18. Nothing is reserved here:
  // StoreNewDevice draws its number from a generator, so the stored one can differ.
  const int highest =
      common::GetQueryAloneFieldValue(db, QStringLiteral("select max(CustNum) from Cust where Kind in ('ek')"), {}, 0)
          .toInt();
  return highest == 0 ? 4 : highest + 1;
}

TStoredCustomer LoadStoredCustomer(common::FirebirdDatabase &db, const QString &name)
{
  TStoredCustomer c;
  auto cust = common::OpenIBQuery(&db, QStringLiteral("select CustNum, Name, ADRESS, Person from Cust where Name = :p3"),
                                  name);
  // A failed query and an unknown name look alike to the caller: found stays false and the fields
  // stay empty. If several customers share the name, the first row is used.
  if (!cust || cust->eof())
    return c;
  c.found = true;
  c.custNum = cust->value(0).toInt();
  c.name = cust->value(1).toString();
  c.address = cust->value(2).toString();
  c.person = cust->value(3).toString();
  auto user = common::OpenIBQuery(
      &db, QStringLiteral("select SecondName, LEVELACCESS, ACCESSRIGHTS, Password from Useroption where ID = :p6"),
      c.custNum);
  // A non-blank second name replaces the Person read from Cust. Otherwise that Person stays,
  // hasOperator is false, and level, rights and password are empty.
  if (user && !user->eof() && !user->value(0).toString().trimmed().isEmpty()) {
    c.hasOperator = true;
    c.person = user->value(0).toString().trimmed();
    c.level = user->value(1).toString().trimmed();
    c.rights = user->value(2).toString().trimmed();
    c.password = user->value(3).toString().trimmed();
  }
  return c;
}

QStringList CustomerNames(common::FirebirdDatabase &db)
{
  // The service folders are known by their kind, not by their place in the table.
  using common::TServiceNodeType;
  // The "is null" part is needed because in SQL a null Kind compared by "not in" is neither true
  // nor false, and such customers would vanish from the list. A query without a result gives an
  // empty list.
  return common::GetQuerySingleFieldValuesAsStringList(
             db,
             QStringLiteral("select Name from Cust where Kind is null or Kind not in (:p1, :p2, :p3) order by Name"),
             QVariantList{common::ServiceFolderKind(TServiceNodeType::sntUnsorted),
                          common::ServiceFolderKind(TServiceNodeType::sntProcessed),
                          common::ServiceFolderKind(TServiceNodeType::sntImported)})
      .value_or(QStringList());
}

QString SummaryLine(const QString &organisation, const QString &address, const QString &type, const QString &number)
{
  return organisation + u' ' + address + u' ' + type + u' ' + number;
}

QString StringConsumer(int custNum, const QString &customer, const QString &address)
{
  // The "&" separates the parts of the caption: number 17, customer A and address B give
  // "17&Потребитель: A&Адрес: B".
  return QString::number(custNum) + u'&' + QStringLiteral("Потребитель: ") + customer + u'&' +
         QStringLiteral("Адрес: ") + address;
}

QString StringDevice(const QString &identifiedType, const QString &number)
{
  return QString(8, u' ') + SelLengthCaption(identifiedType, 12) + u'&' + SelLengthCaption(number, 20);
}

// --- type families ----------------------------------------------------------------------------------------

bool NamesQSonic(const QString &text) { return text.contains(QLatin1String("QSonic"), Qt::CaseInsensitive); }

// "FC1" must match in letter case, while QSonic is found in any case.
bool IsMeterType(const QString &type) { return NamesQSonic(type) || type.contains(QLatin1String("FC1")); }

bool IsTc220(const QString &type)
{
  // The bare "220" catches both TC220 and TK220. ОРН-TK12 does not contain it and has to be named
  // separately.
  return type.contains(QLatin1String("220")) || type.contains(QStringLiteral("ОРН-TK12"));
}

bool IsBkTc(const QString &type)
{
  return type.contains(QLatin1String("BK-G4_TC")) || type.contains(QLatin1String("BK-G6_TC"));
}

bool IsTcFamily(const QString &type) { return IsTc220(type) || IsBkTc(type); }
bool IsEk290(const QString &type) { return type.contains(QLatin1String("290")); }
// A type containing both numbers counts as EK290, so the two tests are never true together.
bool IsEk280(const QString &type) { return type.contains(QLatin1String("280")) && !IsEk290(type); }

bool IsMakersOwnCorrector(const QString &type)
{
  return type.contains(QStringLiteral("ОРН-TK")) || type.contains(QStringLiteral("ОРН-ЭK"));
}

QStringList WizardDeviceTypes()
{
  // The type tests work on these texts by substring. Cyrillic and Latin letters that look alike
  // are different characters, so a spelling changed here must be changed in the tests as well, or
  // the type slips into the general family.
  return {QStringLiteral("TC220"),    QStringLiteral("EK260"),    QStringLiteral("EK270"), QStringLiteral("EK280"),
          QStringLiteral("EK290"),    QStringLiteral("TK220"),    QStringLiteral("ОРН-TK12"),
          QStringLiteral("ОРН-ЭK22"), QStringLiteral("ЭK270"),    QStringLiteral("QSonic"), QStringLiteral("FC1")};
}

TFamilyChoice FamilyChoiceOf(const QString &type)
{
  TFamilyChoice f;
  // Meters get Modbus and MMS, the TC family LIS-200 alone without the address controls, and any
  // other type, such as EK270, LIS-200 and Modbus.
  if (IsMeterType(type)) {
    f.modbus = f.mms = true;
  } else if (IsTcFamily(type)) {
    f.lis200 = true;
    f.addressControls = false;
  } else {
    f.lis200 = f.modbus = true;
  }
  return f;
}

int ArchiveIndexOf(TArchiveBox box)
{
  // The table follows the order of TArchiveBox, so a box added to the enum needs its entry at the
  // same position. For example, abParametric is at position 6 and gives 16, abArc21 at position 7
  // gives 21. abCount itself is no valid argument.
  static constexpr std::array<int, abCount> index = {1, 2, 3, 4, 5, 7, 16, 21, 22, 23, 24, 25, 27, 36};
  return index[size_t(box)];
}

TArchiveDefaults ArchiveDefaultsOf(const QString &type, bool resetPage)
{
  TArchiveDefaults d;
  // Boxes not passed to this helper keep their initial state, clear and disabled.
  auto set = [&d](std::initializer_list<TArchiveBox> boxes, bool ticked, bool enabled) {
    for (TArchiveBox b : boxes) {
      d.ticked[size_t(b)] = ticked;
      d.enabled[size_t(b)] = enabled;
    }
  };
  const auto flow1 = {abArc1, abArc2, abArc3, abArc4, abArc5, abArc7, abParametric};
  // EK290 ignores resetPage: flow 2 is shown either way, with archives 24, 25 and the second
  // parametric box ticked but locked.
  if (IsEk290(type)) {
    set(flow1, true, true);
    set({abArc21, abArc22, abArc23, abArc27}, true, true);
    set({abArc24, abArc25, abParametric2}, true, false);
    d.fileFormatEnabled = false;
    d.flow2Shown = true;
  } else if (IsTc220(type)) {
    set({abArc3, abParametric}, true, !resetPage);
    // On page 1 the user may change archive 3 and the parametric box. After a reset both stay
    // ticked but cannot be changed.
    if (!resetPage)
      set({abArc1, abArc2, abArc4, abArc5, abArc7}, false, false);
    d.flow2Shown = resetPage;
  } else if (IsBkTc(type)) {
    set({abArc1, abArc3, abArc4, abArc5, abArc7, abParametric}, true, true);
    // Archive 2 is left out for this family and so stays clear and disabled.
    d.fileFormatEnabled = false;
    d.flow2Shown = resetPage;
  } else {
    set(flow1, true, true);
    // EK280 differs from the other remaining types only in its locked file format.
    d.fileFormatEnabled = !IsEk280(type);
    d.flow2Shown = resetPage;
  }
  return d;
}

// --- wizard page 2 ----------------------------------------------------------------------------------------

QString CheckMeterModbusAddress(const QString &text, bool *resetToOne)
{
  bool ok = false;
  const int address = text.trimmed().toInt(&ok);
  *resetToOne = false;
  // Empty text, letters and numbers too large for an int end here. resetToOne is already false, so
  // the field keeps what was typed.
  if (!ok)
    return QStringLiteral("'") + text + QStringLiteral("' не является целым числом");
  // Two upper limits give two messages: 300 is told about 255, while 250 gets past this test and
  // is told about 247. Testing the lower limit first would make this branch unreachable.
  if (address > 255) {
    *resetToOne = true;
    return QStringLiteral("Значение не должно быть больше 255");
  }
  if (address > kMaxModbusAddress) {
    *resetToOne = true;
    return QStringLiteral("Значение не должно быть больше ") + QString::number(kMaxModbusAddress);
  }
  if (address < 1) {
    *resetToOne = true;
    return QStringLiteral("Значение не должно быть меньше 1");
  }
  return {};
}

// --- wizard page 3 ----------------------------------------------------------------------------------------

TRangeStrings RangeStringsOf(int mode, const QDateTime &arcDate, const QDateTime &from, const QDateTime &to)
{
  // An unknown mode returns all four texts empty. Mode 2 alone fills RORangeStatic, and mode 3
  // alone fills the from and to texts.
  TRangeStrings r;
  switch (mode) {
  case 0: r.RORange = QStringLiteral("RO:5"); break;
  case 1: r.RORange = QStringLiteral("MO:1"); break;
  case 2: r.RORange = r.RORangeStatic = QStringLiteral("TO:") + common::DayNumberText(arcDate); break;
  case 3:
    r.RORange = QStringLiteral("TA:") + common::DayNumberText(arcDate);
    r.fromRORange = QStringLiteral("TA:") + common::DayNumberText(from);
    r.toRORange = QStringLiteral("TA:") + common::DayNumberText(to);
    break;
  default: break;
  }
  return r;
}

QDateTime RangeDateOf(const QString &rangeText, const QDate &today)
{
  const qsizetype colon = rangeText.indexOf(u':');
  bool ok = false;
  // Without a colon ok stays false and the fallback applies. "TO:45000" passes 45000 on to the
  // date conversion; "TO:0" or "TO:abc" falls back, so for 17 May the result is 1 May, 00:00.
  const double value = colon < 0 ? 0 : rangeText.mid(colon + 1).trimmed().toDouble(&ok);
  if (ok && value > 0)
    return common::DateTimeOfValue(value);
  return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0));
}

QString CheckMaxDifference(int minimum, int &maximum)
{
  if (minimum < maximum)
    return {};
  // The non-const argument is the one the user has just changed, and it alone is corrected.
  // Minimum 10 with maximum 10 makes the maximum 11.
  maximum = minimum + 1;
  return QStringLiteral("Максимальная разница (мин) меньше или равна установленной Минимальной разницы (мин)!");
}

QString CheckMinDifference(int &minimum, int maximum)
{
  if (minimum < maximum)
    return {};
  // The mirror case: minimum 60 with maximum 60 makes the minimum 59.
  minimum = maximum - 1;
  return QStringLiteral("Минимальная разница (мин) больше или равна установленной Максимальной разницы (мин)!");
}

// --- a stored device as pattern ---------------------------------------------------------------------------

TStoredConnection ReadStoredConnection(common::FirebirdDatabase &db, qint64 devNum)
{
  TStoredConnection c;
  // Counted separately because the query below reads one row only; through rows the caller can
  // tell that a device has several.
  c.rows = common::GetQueryAloneFieldValue(db, QStringLiteral("select count(*) from Connectopt where DEVNUM = :p1"),
                                           devNum, 0)
               .toInt();
  auto q = common::OpenIBQuery(&db,
                               QStringLiteral("select COMPORT, SPEED, FORMAT, IPADRESS, IPPORT, PHYSINTERFACE, PROTOCOL, "
                                              "TIPMODBUS, BUSADRESS, USEMODEM, USEADDRESS from Connectopt "
                                              "where DEVNUM = :p1"),
                               devNum);
  if (!q || q->eof())
    return c;
  c.found = true;
  // Trimming matters to later exact comparisons, such as the one with "300" in StoredLinkKind.
  // Null numbers arrive as 0.
  c.comPort = q->value(0).toString().trimmed();
  c.speed = q->value(1).toString().trimmed();
  c.format = q->value(2).toString().trimmed();
  c.ipAddress = q->value(3).toString().trimmed();
  c.ipPort = q->value(4).toInt();
  c.physInterface = q->value(5).toString().trimmed();
  c.protocol = q->value(6).toString().trimmed();
  c.tipModbus = q->value(7).toInt();
  c.busAddress = q->value(8).toInt();
  c.useModem = q->value(9).toString().trimmed();
  c.useAddress = q->value(10).toString().trimmed();
  return c;
}

int StoredLinkKind(const TStoredConnection &c, bool viaModem)
{
  if (viaModem)
    return 2;
  // Compared as text, so an empty speed also gives 1.
  return c.speed == QLatin1String("300") ? 0 : 1;
}

QString ModbusTypeText(int tipModbus)
{
  switch (tipModbus) {
  case 1: return QStringLiteral("RTU");
  case 2: return QStringLiteral("ASCII");
  case 3: return QStringLiteral("Архив");
  default: return {};
  }
}

TMmsReadMode MmsReadModeOf(const QString &roRangeStatic, const QString &fromRange, const QString &toRange)
{
  // A static range wins over the dates, except "100", which counts as not set. "50" gives mode 1
  // with count "50"; "100" with both dates gives mode 2, and with one date mode 0.
  if (!roRangeStatic.isEmpty() && roRangeStatic != QLatin1String("100"))
    return {1, roRangeStatic};
  if (!fromRange.isEmpty() && !toRange.isEmpty())
    return {2, {}};
  return {};
}

TPatternDevice ReadPatternDevice(common::FirebirdDatabase &db, qint64 devNum, const QString &customerName)
{
  TPatternDevice p;
  p.organisation = common::GetQueryAloneFieldValue(db, QStringLiteral("select ADRES from Devices where DevNum = :p1"),
                                                   devNum, QString())
                       .toString()
                       .trimmed();
  // Looking the name up confirms that the customer exists; an unknown name leaves customer empty.
  const QString name = common::GetQueryAloneFieldValue(db, QStringLiteral("select Name from Cust where Name = :p3"),
                                                       customerName, QString())
                           .toString()
                           .trimmed();
  if (!name.isEmpty() && name != QLatin1String("Обработанные") && name != QLatin1String("Неразобранные"))
    p.customer = name;
  p.protocol = common::GetQueryAloneFieldValue(db, QStringLiteral("select PROTOCOL from Connectopt where DevNum = :p1"),
                                               devNum, QString())
                   .toString()
                   .trimmed();
  return p;
}

}  // namespace quorvel::reader
