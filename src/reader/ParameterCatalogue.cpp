/*
 * Builds lists of readable parameters as text entries, each a description with its address in
 * parentheses, and names the protocol key and editor title that go with a set. The two Build
 * functions choose by device kind and protocol. For Modbus they walk the register list of the
 * poll, for MMS they count through indices, and for LIS-200 they pick a fixed table by device
 * variant. The Modbus and MMS name tables end each text with an open "(", which the append helpers
 * close with the number. CatalogueAddress later takes that address out of an entry again, so the
 * parentheses are part of the data format.
 */
#include "reader/ParameterCatalogue.h"

#include "reader/Lis200ParamSets.h"
#include "readout/ModbusPoll.h"

#include <QHash>

#include <utility>
#include <vector>

namespace quorvel::reader {

namespace {

using Names = QHash<int, QString>;

// QSonic registers over Modbus.
const Names &qsonicModbusNames()
{
  // Each text ends in an open parenthesis because appendWalk adds the register and the closing
  // one: key 400 becomes "Скорость звука(400)". A description must hold no other "(", since
  // CatalogueAddress reads from the first one it finds.
  static const Names n{
      {0, QStringLiteral("Идентификационный код расходомера(")},
      {1, QStringLiteral("Количество акустических путей(")},
      {2, QStringLiteral("Номер последовательности интервалов измерения Lo(")},
      {3, QStringLiteral("Номер последовательности интервалов измерения Hi(")},
      {4, QStringLiteral("Количество полученных образцов(")},
      {45, QStringLiteral("Эксплуатационный статус расходомера(")},
      {46, QStringLiteral("Зарезервировано для будущего использования: рабочее состояние дополнительных входов(")},
      {208, QStringLiteral("Накопленный фактический объем «вперед»: 8-значный счетчик(")},
      {209, QStringLiteral("Накопленный фактический объем «обратный»: 8-значный счетчик(")},
      {210, QStringLiteral("Накопленный фактический объем ошибок «вперед»: 8-значный счетчик(")},
      {211, QStringLiteral("Накопленный фактический объем ошибок «обратный»: 8-значный счетчик(")},
      {212, QStringLiteral("Контрольная сумма программы(")},
      {213, QStringLiteral("Контрольная сумма параметров(")},
      {400, QStringLiteral("Скорость звука(")},
      {401, QStringLiteral("Скорость газа(")},
      {402, QStringLiteral("Абсолютное давление / Зарезервировано для будущего использования(")},
      {403, QStringLiteral("Абсолютная температура / Зарезервировано для будущего использования(")},
      {404, QStringLiteral("Объемный расход при линейных условиях(")},
      {405, QStringLiteral("Объемный расход при базовых / исходных условиях(")},
      {422, QStringLiteral("Зарезервировано для будущего использования(")},
      {423, QStringLiteral("Оценка угла завихрения по вихревым дорожкам(")},
      {424, QStringLiteral("Измерительный коэффициент / Зарезервировано для будущего использования(")},
  };
  return n;
}

// FC1 registers over Modbus. The last nine lie beyond the register list and are never reached.
const Names &fc1ModbusNames()
{
  // The lambda runs once, on the first call, and the map then lives until the program ends, so the
  // returned reference stays valid.
  static const Names n = [] {
    Names m;
    const std::pair<int, const char *> rows[] = {
        {1000, "Vp("},        {1004, "Qp("},      {1006, "Vp_kopp("},       {1010, "Qp_kopp("},
        {1012, "Vc("},        {1016, "E("},       {1020, "M("},             {1024, "Qc("},
        {1026, "Qe("},        {1028, "Qm("},      {1030, "Kkop("},          {1032, "N2("},
        {1034, "CO2("},       {1036, "СH4("},     {1038, "C2H6("},          {1040, "C3H8("},
        {1042, "iso-C4H10("}, {1044, "n-C4H10("}, {1046, "iso-C5H12("},     {1048, "n-C5H12("},
        {1050, "neo-C5H12("}, {1052, "C6H14("},   {1054, "p("},             {1056, "t("},
        {1058, "Z("},         {1060, "pp("},      {1062, "pc("},            {1064, "rd("},
        {1066, "HsV("},       {1068, "HiV("},     {1070, "K("},             {1072, "VolMeasAlarm("},
        {1073, "Difference1("}, {1075, "Difference2("}, {1077, "Difference3("}, {1079, "Difference4("}};
    for (const auto &[a, t] : rows)
      m.insert(a, QString::fromUtf8(t));
    return m;
  }();
  return n;
}

// EK correctors over Modbus; `edit` gives the volume counters their longer names.
Names ekModbusNames(bool edit)
{
  // The rows are shared, but the map is built anew and returned by value on each call, because its
  // content depends on `edit`.
  static const std::pair<int, const char *> rows[] = {
      {1, "Остаточный срок службы элементов питания ("},
      {2, "Системный статус ("},
      {301, "Стандартное Давление ("},
      {303, "Стандартная Температура ("},
      {305, "Абсолютное давление ("},
      {307, "Измеренное давление ("},
      {309, "Измеренная температура ("},
      {311, "Коэффициент коррекции ("},
      {313, "Коэффициент сжимаемости газа ("},
      {315, "Подстановочное значение давления ("},
      {317, "Подстановочное значение температуры ("},
      {319, "Содержание азота ("},
      {321, "Содержание водорода ("},
      {323, "Содержание двуокиси углерода ("},
      {325, "Плотность газа при нормальных условиях ("},
      {327, "Рабочий расход газа ("},
      {329, "Стандартный расход газа ("},
      {331, "Мощность ("},
      {333, "Теплотворная способность ("},
      {335, "Коэффициент плотности ("},
      {337, "Давление ("},
      {339, "Температура ("},
      {801, "Рабочий объём ("},
      {805, "Стандартный объём ("},
      {809, "Энергия ("},
      {813, "Дата и время ("},
      {817, "Серийный номер ("},
      {820, "Начало газового дня ("}};
  Names m;
  for (const auto &[a, t] : rows)
    m.insert(a, QString::fromUtf8(t));
  // QHash::insert replaces the value of a key already present, so these two must come after the
  // loop; before it, the short names would win again.
  if (edit) {
    m.insert(801, QStringLiteral("Общий Рабочий объём ("));
    m.insert(805, QStringLiteral("Общий Стандартный объём ("));
  }
  return m;
}

// QSonic over MMS, by index (no entry for 4).
const Names &qsonicMmsNames()
{
  // The indices run without overlap from 0 to 117, with 4 left out. Each perPath call takes 8 keys
  // and each perTransducer call 16, so a block starting at 13 ends at 28 and the next starts at
  // 29. Moving or widening one block means shifting those behind it, as a later insert would
  // silently overwrite an earlier name.
  static const Names n = [] {
    Names m;
    m.insert(0, QStringLiteral("серийный номер("));
    m.insert(1, QStringLiteral("имя устройства("));
    m.insert(2, QStringLiteral("тип устройства("));
    m.insert(3, QStringLiteral("Количество акустических путей("));
    // Path p gets key first + p - 1. With first = 60 the keys are 60 to 67, and path 3 is key 62,
    // its text ending in "L3(".
    auto perPath = [&m](int first, const QString &text) {
      for (int p = 1; p <= 8; ++p)
        m.insert(first + p - 1, text + QString::number(p) + u'(');
    };
    // Two transducers per path, A on the even and B on the odd offset. With first = 13, k = 0
    // gives key 13 and "1A", k = 1 gives key 14 and "1B", and k = 15 gives key 28 and "8B".
    auto perTransducer = [&m](int first, const QString &text) {
      for (int k = 0; k < 16; ++k)
        m.insert(first + k, text + QString::number(k / 2 + 1) + (k % 2 ? u'B' : u'A') + u'(');
    };
    perPath(5, QStringLiteral("Число допустимых образцов пути"));
    perTransducer(13, QStringLiteral(
                          "Требуется усиление для полученных импульсов для правильного измерения. Преобразователь "));
    perTransducer(29, QStringLiteral("Соотношение сигнал-шум в дБ преобразователь "));
    m.insert(45, QStringLiteral("Эксплуатационный статус расходомера("));
    perPath(46, QStringLiteral("Зарезервировано для диагностической информации пути "));
    m.insert(54, QStringLiteral("qline("));
    m.insert(55, QStringLiteral("qlineabs("));
    m.insert(56, QStringLiteral("Накопленный фактический объем «вперед»: 8-значный счетчик("));
    m.insert(57, QStringLiteral("Накопленный фактический объем «обратный»: 8-значный счетчик("));
    m.insert(58, QStringLiteral("Накопленный фактический объем ошибок «вперед»: 8-значный счетчик("));
    m.insert(59, QStringLiteral("Накопленный фактический объем ошибок «обратный»: 8-значный счетчик("));
    perPath(60, QStringLiteral("Скорость звука на каждый акустический путь L"));
    perPath(68, QStringLiteral("Скорость газа на акустический путь L"));
    m.insert(76, QStringLiteral("Оценка угла завихрения по вихревым дорожкам("));
    perPath(77, QStringLiteral("Время прохождения сигнала по направлению потока путь"));
    perPath(85, QStringLiteral("Стандартное отклонение времени прохождения сигнала по направлению потока путь"));
    perPath(93, QStringLiteral("Время прохождения сигнала против направления потока путь"));
    perPath(101, QStringLiteral("Стандартное отклонение времени прохождения сигнала против направления потока путь"));
    const char *tail[] = {"Давление(",     "Температура(",  "Плотность(",
                          "Вязкость(",     "Корректировка(", "Линеаризация(",
                          "Объемный расход при линейных условиях фактический расход(", "Скорость звука(", "Статус("};
    // The bound 9 is the length of `tail` and must change with it. The keys run from 109 to 117,
    // which stays inside the range appendIndices scans.
    for (int i = 0; i < 9; ++i)
      m.insert(109 + i, QString::fromUtf8(tail[i]));
    return m;
  }();
  return n;
}

// FC1 over MMS, by index.
const Names &fc1MmsNames()
{
  // The order of the rows is the data here: a row's position plus 12 is its MMS index, so the
  // first is 12 and the last, the fifteenth, is 26. A row put in the middle would move the index
  // of those after it.
  static const Names n = [] {
    const char *rows[] = {"Абсолютное давление(",
                          "Абсолютное температура(",
                          "Плотность газа(",
                          "Коэф. сжимаемости раб. Zm поток 1(",
                          "Коэф. сжимаемости станд. Zb поток 1(",
                          "Молярное содержание азота(",
                          "CO2(",
                          "Расход газа в раб. условиях поток 1(",
                          "Расход газа станд. поток 1(",
                          "Расход газа в раб. условиях поток 2(",
                          "Расход газа станд. поток 2(",
                          "Общий объем рабочий поток 1(",
                          "Общий  объем стандартный поток 1(",
                          "Общий объем рабочий поток 2(",
                          "Общий объем стандартный поток 2("};
    Names m;
    for (int i = 0; i < 15; ++i)
      m.insert(12 + i, QString::fromUtf8(rows[i]));
    return m;
  }();
  return n;
}

// V270 is the default table, and V260 differs from it in a single entry. V220 has a shorter list
// with some other addresses, and V290 has a table of its own with two flows.
enum class Lis200Variant { V220, V260, V270, V290 };

// Returns complete entries, the address already in parentheses, so unlike the Modbus and MMS
// tables nothing is appended to them afterwards. The result has 41 entries for V290, 28 for V260
// and V270, and 16 for V220.
QStringList lis200Entries(Lis200Variant v)
{
  // Each row holds the addresses of one quantity for flow 1 and flow 2 and yields two neighbouring
  // entries. "Рабочий расход газа" gives "… поток_1 (4:310)" and "… поток_2 (24:310)". The five
  // entries outside the loop belong to the device as a whole and appear once.
  if (v == Lis200Variant::V290) {
    static const std::pair<const char *, std::pair<const char *, const char *>> flows[] = {
        {"Стандартное Давление", {"7:312_1", "27:312_1"}},
        {"Стандартная Температура", {"6:312_1", "26:312_1"}},
        {"Измеренное давление", {"6:211_1", "7:211_1"}},
        {"Измеренная температура", {"5:210_1", "8:210_1"}},
        {"Коэффициент коррекции", {"5:310_1", "25:310_1"}},
        {"Коэффициент сжимаемости газа", {"8:310", "28:310_1"}},
        {"Подстановочное значение давления", {"7:311_1", "27:311_1"}},
        {"Подстановочное значение температуры", {"6:311_1", "26:311_1"}},
        {"Содержание азота", {"14:314", "34:314"}},
        {"Содержание водорода", {"12:314", "32:314"}},
        {"Содержание двуокиси углерода", {"11:314", "31:314"}},
        {"Плотность газа при нормальных условиях", {"13:314_1", "33:314_1"}},
        {"Рабочий расход газа", {"4:310", "24:310"}},
        {"Стандартный расход газа", {"2:310", "22:310"}},
        {"Давление", {"7:310_1", "27:310_1"}},
        {"Температура", {"6:310_1", "26:310_1"}},
        {"Общий Рабочий объём", {"4:302", "24:302"}},
        {"Общий Стандартный объём", {"2:302", "22:302"}}};
    QStringList l{QStringLiteral("Остаточный срок службы элементов питания (2:404)"),
                  QStringLiteral("Системный статус (1:100)")};
    // The names are Cyrillic and need fromUtf8, while the addresses are plain ASCII, for which
    // QLatin1String is enough.
    for (const auto &[name, addr] : flows) {
      l << QString::fromUtf8(name) + QStringLiteral(" поток_1 (") + QLatin1String(addr.first) + u')';
      l << QString::fromUtf8(name) + QStringLiteral(" поток_2 (") + QLatin1String(addr.second) + u')';
    }
    l << QStringLiteral("Дата и время (1:400)") << QStringLiteral("Серийный номер (1:180)")
      << QStringLiteral("Начало газового дня (2:141)");
    return l;
  }
  // Key order; a null second column: the key has no entry in the 220 variant.
  static const std::pair<const char *, const char *> rows[] = {
      {"Остаточный срок службы элементов питания (2:404)", "Остаточный срок службы элементов питания (2:404)"},
      {"Системный статус (1:100)", "Системный статус (1:100)"},
      {"Стандартное Давление (7:312)", "Стандартное Давление (7:312_1)"},
      {"Стандартная Температура (6:312)", "Стандартная Температура (6:312_1)"},
      {nullptr, "Абсолютное давление (6:210_1)"},
      {nullptr, "Измеренное давление (6:211_1)"},
      {"Измеренная температура (5:210_1)", "Измеренная температура (5:210_1)"},
      {"Коэффициент коррекции (5:310)", "Коэффициент коррекции (5:310)"},
      {"Коэффициент сжимаемости газа (8:311)", "Коэффициент сжимаемости газа (8:310)"},
      {nullptr, "Подстановочное значение давления (7:311_1)"},
      {"Подстановочное значение температуры (6:311_1)", "Подстановочное значение температуры (6:311_1)"},
      {"Подстановочное значение давления (7:311)", "Содержание азота (14:314)"},
      {nullptr, "Содержание водорода (12:314)"},
      {nullptr, "Содержание двуокиси углерода (11:314)"},
      {nullptr, "Плотность газа при нормальных условиях (13:314_1)"},
      {"Рабочий расход газа (1:210)", "Рабочий расход газа (4:310)"},
      {nullptr, "Стандартный расход газа (2:310)"},
      {nullptr, "Мощность (1:310)"},
      {nullptr, "Теплотворная способность (10:314_1)"},
      {nullptr, "Относительная плотность газа (15:314)"},
      {nullptr, "Давление (7:310_1)"},
      {"Температура (6:310_1)", "Температура (6:310_1)"},
      {"Общий Рабочий объём (4:302)", "Общий Рабочий объём (4:302)"},
      {"Общий Стандартный объём (2:302)", "Общий Стандартный объём (2:302)"},
      {nullptr, "Энергия (1:302)"},
      {"Дата и время (1:400)", "Дата и время (1:400)"},
      {"Серийный номер (1:180)", "Серийный номер (1:180)"},
      {"Начало газового дня (2:141)", "Начало газового дня (2:141)"}};
  QStringList l;
  // The key is the row's position counted from 1. The two columns of a row need not name the same
  // quantity: row 12 is the substitute pressure for V220 but the nitrogen content for the others.
  for (int key = 1; key <= int(std::size(rows)); ++key) {
    const auto &[v220, v270] = rows[key - 1];
    // The null test is needed in this column alone, as every row has a text in the second. Without
    // it the twelve gaps would turn into empty entries.
    if (v == Lis200Variant::V220) {
      if (v220)
        l << QString::fromUtf8(v220);
    } else if (v == Lis200Variant::V260 && key == 6) {
      // Takes the place of "Измеренное давление (6:211_1)". The test goes by row position, so a
      // row added above the sixth requires a new number in the condition.
      l << QStringLiteral("Измеренное давление (6:210)");
    } else {
      l << QString::fromUtf8(v270);
    }
  }
  return l;
}

// Follows the order of `registers`, not that of the names, and so gives the entries their order.
// `places` limits the registers looked at, not the entries added: a register without a name is
// skipped but still uses up a place. The second bound keeps a list shorter than `places` from
// being read past its end.
void appendWalk(QStringList &out, const QList<quint16> &registers, int places, const Names &names)
{
  for (int i = 0; i < places && i < registers.size(); ++i) {
    const auto it = names.constFind(registers[i]);
    if (it != names.constEnd())
      out << *it + QString::number(registers[i]) + u')';
  }
}

// Counts upwards instead of iterating over the map, because a QHash has no defined order. Indices
// without a name are skipped, so the FC1 table yields only 12 to 26. A name with an index above
// 118 would not be listed unless the bound is raised.
void appendIndices(QStringList &out, const Names &names)
{
  for (int i = 0; i <= 118; ++i) {
    const auto it = names.constFind(i);
    if (it != names.constEnd())
      out << *it + QString::number(i) + u')';
  }
}

// A match in either the device type or the filter's model is enough. The search is case-sensitive
// and finds the word anywhere in the text.
bool named(const CatalogueSelection &s, const QString &word)
{
  return s.TypeDevice.contains(word) || s.TypeProtocol.contains(word);
}

// Modbus is tested before MMS, so a selection with "MMS" in ProtocolDev and "Modbus" in
// TypeDeviceNabor gets the Modbus list. The QSonic and FC1 tests are independent: when the device
// type names one and the filter the other, both lists come out, QSonic first. With neither word,
// or another protocol, the result is empty.
QStringList qsCatalogue(const CatalogueSelection &s)
{
  QStringList out;
  const QString qsonic = QStringLiteral("QSonic"), fc1 = QStringLiteral("FC1");
  if (s.ProtocolDev.contains(QLatin1String("Modbus")) || s.TypeDeviceNabor == QLatin1String("Modbus")) {
    if (named(s, qsonic))
      appendWalk(out, readout::TModbusPoll::adressQS(), 86, qsonicModbusNames());
    if (named(s, fc1))
      appendWalk(out, readout::TModbusPoll::adressFC(), 86, fc1ModbusNames());
  } else if (s.ProtocolDev.contains(QLatin1String("MMS")) || s.TypeDeviceNabor == QLatin1String("MMS")) {
    if (named(s, qsonic))
      appendIndices(out, qsonicMmsNames());
    if (named(s, fc1))
      appendIndices(out, fc1MmsNames());
  }
  return out;
}

// The first match wins, so the order of the tests matters. For a device type with "260" and a
// filter model with "290", a new set gets V290, whereas editing ignores the filter here and gets
// V260. Anything unrecognised, an empty type included, falls through to V270.
Lis200Variant variantOf(const CatalogueSelection &s, bool edit)
{
  if (s.TypeDevice.contains(QLatin1String("220")) || s.TypeProtocol.contains(QLatin1String("TC2")) ||
      s.TypeDevice.contains(QStringLiteral("ОРН-TK12")))
    return Lis200Variant::V220;
  if (s.TypeDevice.contains(QLatin1String("290")) || (!edit && s.TypeProtocol.contains(QLatin1String("290"))))
    return Lis200Variant::V290;
  if (s.TypeDevice.contains(QLatin1String("260")))
    return Lis200Variant::V260;
  return Lis200Variant::V270;
}

}  // namespace

// For correctors either protocol field can select a branch, and Modbus goes first: "Lis200" in
// ProtocolDev with "Modbus" in TypeDeviceNabor gives the Modbus registers. Correctors have no MMS
// list, so that protocol gives an empty result.
QStringList BuildParameterCatalogue(const CatalogueSelection &s)
{
  if (s.boolQS)
    return qsCatalogue(s);
  QStringList out;
  if (s.ProtocolDev.contains(QLatin1String("Modbus")) || s.TypeDeviceNabor == QLatin1String("Modbus"))
    appendWalk(out, readout::TModbusPoll::adressEK(), 38, ekModbusNames(false));
  else if (s.ProtocolDev.contains(QLatin1String("Lis200")) || s.TypeDeviceNabor == QLatin1String("Lis200"))
    out = lis200Entries(variantOf(s, false));
  return out;
}

// TypeDeviceNabor plays no part for correctors here, but qsCatalogue still looks at it when boolQS
// is set.
QStringList BuildEditCatalogue(const CatalogueSelection &s)
{
  if (s.boolQS)
    return qsCatalogue(s);
  QStringList out;
  if (s.ProtocolDev.contains(QLatin1String("Modbus")))
    appendWalk(out, readout::TModbusPoll::adressEK(), 38, ekModbusNames(true));
  else if (s.ProtocolDev.contains(QLatin1String("Lis200")))
    out = lis200Entries(variantOf(s, true));
  return out;
}

// For "M(1020)" the parentheses are at 1 and 6, so the four characters from position 2 are
// returned, "1020". The search for ")" starts behind the "(", so one standing earlier in the text
// does no harm.
QString CatalogueAddress(const QString &entry)
{
  const qsizetype open = entry.indexOf(u'(');
  if (open < 0)
    return {};
  const qsizetype close = entry.indexOf(u')', open + 1);
  if (close < 0)
    return {};
  return entry.mid(open + 1, close - open - 1);
}

// The suffixes EK, QS and FC must equal those of SetFamilyOf, or a set saved under this key would
// be missing from the list of stored sets. "Modbus" for a corrector gives "ModbusEK". A protocol
// that is neither Modbus nor LIS-200, such as "MMS", is its own key.
QString NewSetProtocolKey(const QString &protocol, const QString &typeDevice, bool boolQS, const QString &caption)
{
  if (protocol.contains(QLatin1String("Modbus"))) {
    if (!boolQS)
      return protocol + QStringLiteral("EK");
    // The choice hangs on the title text: " Qsonic" from SetFamilyOf contains "Qs", " FC1" does
    // not. Rewording or recasing that text would send QSonic sets to the FC key.
    return protocol + (caption.contains(QLatin1String("Qs")) ? QStringLiteral("QS") : QStringLiteral("FC"));
  }
  if (protocol.contains(QLatin1String("Lis200")))
    return Lis200SetProtocolKey(protocol, typeDevice);
  return protocol;
}

// The protocol is compared for equality, so a longer string that merely contains "Lis200" or
// "Modbus" gets the empty result, as does "MMS". In the LIS-200 branch the 220 test precedes the
// EK290 test and wins when both match; other models get no suffix and the general corrector text.
SetFamily SetFamilyOf(const QString &protocol, const QString &typeDevice, const QString &typeProtocol, bool boolQS,
                      bool fc1)
{
  const QString correctors = QStringLiteral(" ЭК270, ЕК260, ЕК270, ЕК280");
  if (protocol == QLatin1String("Lis200")) {
    if (typeDevice.contains(QLatin1String("220")) || typeDevice.contains(QStringLiteral("ОРН-TK12")) ||
        typeProtocol.contains(QLatin1String("TC2")))
      return {QStringLiteral("220"), QStringLiteral(" ОРН-TK12, ТК220, ТС220")};
    if (typeDevice.contains(QLatin1String("EK290")) || typeProtocol.contains(QLatin1String("EK290")))
      return {QStringLiteral("EK290"), QStringLiteral(" EK290")};
    return {QString(), correctors};
  }
  if (protocol == QLatin1String("Modbus")) {
    if (!boolQS)
      return {QStringLiteral("EK"), correctors};
    return fc1 ? SetFamily{QStringLiteral("FC"), QStringLiteral(" FC1")}
               : SetFamily{QStringLiteral("QS"), QStringLiteral(" Qsonic")};
  }
  return {};
}

}  // namespace quorvel::reader
