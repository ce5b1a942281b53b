/*
 * Loads meter data from a Firebird database into in-memory tables and builds printable reports
 * from them. The TRiriziDM constructor defines and opens the tables; after a connection is made,
 * each Open... method runs one query through fill(), which ends the read transaction straight
 * away. The free functions at the top turn raw codes, litres and hundredths of a kelvin into
 * display text, partly as calculated columns during loading. The report builders run no queries,
 * so the matching tables must be loaded before: mtConSum and mtMetInfo for the meter report,
 * mtGroupYear or mtGroupPeriod for the group reports.
 */
#include "analysis/RiriziDM.h"

#include "common/DatasetFill.h"

#include "analysis/Lis200DataModule.h"
#include "common/ConnectParams.h"
#include "common/Error.h"
#include "common/QuorvelIni.h"
#include "reports/DatasetSource.h"

#include <QHash>

namespace quorvel::analysis {

using common::ClientDataset;
using common::TFieldType;

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// C++ guarantees that a function-local static is initialised once, even with several threads.
const QHash<int, QString> &eventTexts()
{
    static const QHash<int, QString> texts = [] {
        // Codes are looked up by value, not by position, so gaps are allowed: 143 and 182 to 191
        // have no text, and RiriziEventText then shows the number. The #N in texts 4 to 7 is
        // stored as it stands; the lookup puts no input number in its place.
        static const struct {
            int code;
            const char *text;
        } table[] = {
            {1, "Перезапуск устройства"},
            {2, "Cброс метрологического архива событий"},
            {3, "Сброс архива событий"},
            {4, "Вспомогательный вход #N переход состояния из выключенного состояния на включенное"},
            {5, "Вспомогательный вход #N переход состояния из включенного состояния на выключенное"},
            {6, "Вспомогательный вход обрыва кабеля #N переход состояния из выключенного состояния на включенное"},
            {7, "Вспомогательный вход обрыва кабеля #N переход состояния из включенного состояния на выключенное"},
            {8, "Активация нового плана по тарифам"},
            {9, "Программирование тарифного плана"},
            {10, "Ошибка синхронизации часов"},
            {11, "Синхронизация неметрологических часов"},
            {12, "Синхронизация часов"},
            {13, "Сеанс связи по оптич. интерфейсу: Старт"},
            {14, "Сеанс связи по оптич. интерфейсу: Окончание"},
            {15, "Конфигурация метрологического параметра"},
            {16, "Конфигурация неметрологического параметра"},
            {17, "Конфигурация: начало сеанса программирования"},
            {18, "Конфигурация: успешное закрытие сеанса программирования"},
            {19, "Конфигурация: сбой закрытия сеанса программирования"},
            {20, "Ошибка: Ошибка алгоритма измерения: Старт"},
            {21, "Ошибка: Ошибка алгоритма измерения: Окончание"},
            {22, "Ошибка: Общая ошибка устройства: Старт"},
            {23, "Ошибка: Общая ошибка устройства: Окончание"},
            {24, "Нет корректных значений для перепада давления: Начало"},
            {25, "Нет корректных значений для перепада давления: Конец"},
            {26, "Метрологический архив событий заполнен"},
            {27, "Метрологический архив событий заполнен на 90%"},
            {28, "Внешняя неисправность модуля преобразования измерения: Начало"},
            {29, "Внешняя неисправность модуля преобразования измерения: Окончание"},
            {30, "Прошивка скачена и готова к обновлению"},
            {31, "Обновление прошивки выполняется"},
            {32, "Коэффициент преобразования газа выше максимального запрограммированного порогового значения: Начало"},
            {33, "Коэффициент преобразования газа выше максимального запрограммированного порогового значения: Конец"},
            {34, "Коэффициент преобразования газа ниже минимального запрограммированного порогового значения: Начало"},
            {35, "Коэффициент преобразования газа ниже минимального запрограммированного порогового значения: Конец"},
            {36, "Расход газа ниже минимального запрограммированного порогового значения (cut-off): Начало"},
            {37, "Расход газа ниже минимального запрограммированного порогового значения (cut-off): Окончание"},
            {38, "Расход газа выше максимального запрограммированного порогового значения (Qmax): Начало"},
            {39, "Расход газа выше максимального запрограммированного порогового значения (Qmax): Окончание"},
            {40, "Расход газа выше максимального допустимого значения (из физического рабочего диапазона): Начало"},
            {41, "Расход газа выше максимального допустимого значения (из физического рабочего диапазона): Окончание"},
            {42, "Обратный поток газа: Пуск"},
            {43, "Обратный поток газа: Окончание"},
            {44, "Предел давления газа (application) выше максимального запрограммированного порогового значения: Начало"},
            {45, "Предел давления газа (application) выше максимального запрограммированного порогового значения: Окончание"},
            {46, "Предел давления газа (application) ниже минимального запрограммированного порогового значения: Начало"},
            {47, "Предел давления газа (application) ниже минимального запрограммированного порогового значения: Окончание"},
            {48, "Давление газа (physical) выше максимального допустимого значения (из физического рабочего диапазона): Начало"},
            {49, "Давление газа (physical) выше максимального допустимого значения (из физического рабочего диапазона): Окончание"},
            {50, "Давление газа (physical) ниже минимального допустимого значения (из физического рабочего диапазона): Начало"},
            {51, "Давление газа (physical) ниже минимального допустимого значения (из физического рабочего диапазона): Окончание"},
            {52, "Давление газа (broken): Начало"},
            {53, "Давление газа (broken): Конец"},
            {54, "Предел температуры газа (application) выше максимального запрограммированного порогового значения: Начало"},
            {55, "Предел температуры газа (application) выше максимального запрограммированного порогового значения: Окончание"},
            {56, "Предел температуры газа (application) ниже минимального запрограммированного порогового значения: Начало"},
            {57, "Предел температуры газа (application) ниже минимального запрограммированного порогового значения: Окончание"},
            {58, "Температура газа (physical) выше максимального допустимого значения (из физического рабочего диапазона): Начало"},
            {59, "Температура газа (physical) выше максимального допустимое значение (из физического рабочего диапазона): Окончание"},
            {60, "Температура газа (physical) ниже минимального допустимого значения (из физического рабочего диапазона): Начало"},
            {61, "Температура газа (physical) ниже минимального допустимого значения (из физического рабочего диапазона): Окончание"},
            {62, "Температура газа (broken): Начало"},
            {63, "Температура газа (broken): Окончание"},
            {64, "Отказ устройства Gascromatographic: Начало"},
            {65, "Отказ устройства Gascromatographic: Окончание"},
            {66, "Сбой памяти"},
            {67, "Состояние устройства UNI-TS изменено (NORMAL<->MAINTENANCE)"},
            {68, "Пароль изменен"},
            {69, "Пароль сброшен"},
            {70, "Питание - Критическое аварийное отключение: Начало:"},
            {71, "Питание - Критическое аварийное отключение: Окончание"},
            {72, "Питание - Базовое аварийное отключение: Начало"},
            {73, "Питание - Базовое аварийное отключение: Окончание"},
            {74, "Питание - Уровень заряда ниже 10%: Начало"},
            {75, "Питание - Уровень заряда ниже 10%: Окончание"},
            {76, "Питание - Ошибка внешнего питания (выше предельного значения) в течение более 30 мин: Начало"},
            {77, "Питание - Ошибка внешнего питания (выше предельного значения) в течение более 30 мин: Окончание"},
            {78, "Отказ устройства (Primary meter): Начало"},
            {79, "Отказ устройства (Primary meter): Окончание"},
            {80, "Обнаружение несанкционированного доступа: Начало"},
            {81, "Обнаружение несанкционированного доступа: Окончание"},
            {82, "Неисправность принтера: Начало"},
            {83, "Неисправность принтера: Окончание"},
            {84, "Сбой модуля связи (GPRS)"},
            {85, "ПО - Критическая ошибка программного обеспечения"},
            {86, "DST (летнее время): Начало"},
            {87, "DST (летнее время): Окончание"},
            {88, "Общая ошибка (операция push): Начало"},
            {89, "Общая ошибка (операция push): Окончание"},
            {90, "Расчетный период закончен - периодическое"},
            {91, "Расчетный период закончен - изменение тарифного плана"},
            {92, "Расчетный период закончен - асинхронный локальный запрос"},
            {93, "Расчетный период закончен - асинхронный удаленный запрос"},
            {94, "Батарея - критический уровень"},
            {95, "Батарея ниже критического уровня"},
            {96, "Новое обновление прошивки инициировано"},
            {97, "Обновление прошивки - дата активации запрограммированна"},
            {98, "Обновление прошивки - проверка обновления OK"},
            {99, "Обновление прошивки - проверка обновления не удалась"},
            {100, "Обновление прошивки - активация прошла успешно"},
            {101, "Обновление прошивки - активация не удалась"},
            {102, "Клапан закрыт из-за утечки"},
            {103, "Клапан закрыт потому что батарея была удалена"},
            {104, "Клапан закрыт из-за низкого заданного значения"},
            {105, "Клапан закрыт из-за отказа системы измерения"},
            {106, "Клапан - неверный пароль клапана"},
            {107, "Клапан закрыт потому что небыло связи в течение заданного времени"},
            {108, "Новый пароль клапана запрограммирован"},
            {109, "Клапан в статусе подключения из-за неверного пароля"},
            {110, "Клапан в статусе подключения из-за успешной коммуникации"},
            {111, "Клапан: Старт окна повторного подключения"},
            {112, "Клапан: Окончание окна повторного подключения"},
            {113, "Клапан закрыт, но утечка присутствует"},
            {114, "Клапан: не может быть открыт или закрыт"},
            {115, "Разъединение одного или нескольких физических модулей"},
            {116, "Interfering External Field Application: Начало"},
            {117, "Interfering External Field Application: Окончание"},
            {118, "Доступ к электронной части"},
            {119, "Ошибка расшифровки"},
            {120, "Ошибка аутентификации"},
            {121, "Несанкционированный доступ"},
            {122, "Программирование ключей шифрования"},
            {123, "Активация ключей шифрования"},
            {124, "Несанкционированное отключение батареи"},
            {125, "Сброс базы данных"},
            {126, "Сброс базы данных после обновления встроенного программного обеспечения"},
            {127, "База данных повреждена"},
            {128, "Master ключ обновлен"},
            {129, "Ключ клиента управления обновляется (KEYC)"},
            {130, "Ключ клиента (Installer/maintenance) обновлен (KEYT)"},
            {131, "Ключ клиента (Guarantor authority) обновлен (KEYS)"},
            {132, "Ключ клиента (Gateway) обновлен (KEYN)"},
            {133, "Ключ клиента (Broadcasting) обновлен (KEYM)"},
            {134, "PM1, Уровень мощности: Увеличение"},
            {135, "PM1, Уровень мощности: Снижение"},
            {136, "PM1, Уровень мощности: Максимум достигнут"},
            {137, "PM1, Уровень мощности: Минимум достигнут"},
            {138, "PM1, Канал: Изменено"},
            {139, "PM1, Активный режим: Начало"},
            {140, "PM1, Активный режим: Окончание"},
            {141, "PM1, Режим Orphaned: Начало"},
            {142, "PM1, Режим Orphaned: Окончание"},
            {144, "PM1: PIB обновлен"},
            {145, "PM1: MIB обновлен"},
            {146, "PM1: Синхронный доступ изменен"},
            {147, "PM1: Синхронный период изменен"},
            {148, "PM1: Окно обслуживания изменено"},
            {149, "PM1: Режим Orphaned: Порог изменен"},
            {150, "PM1: параметры (affiliation) модифицированы"},
            {151, "Радиомодуль - вторичный адрес изменен"},
            {152, "Клапан: Конфигурация PGV изменена"},
            {153, "Начало газового дня обновлено"},
            {154, "Расчетный период обновлен"},
            {155, "Push Планировщик 1: Модифицировано"},
            {156, "Push Настройка 1: Модифицировано"},
            {157, "Push Планировщик 2: Модифицировано"},
            {158, "Push Настройка 2: Модифицировано"},
            {159, "Push Планировщик 3: Модифицировано"},
            {160, "Push Настройка 3: Модифицировано"},
            {161, "Push Планировщик 4: Модифицировано"},
            {162, "Push Настройка 4: Модифицировано"},
            {163, "Installer/Maintainer: Пользователь изменен"},
            {164, "Installer/Maintainer: Включен"},
            {165, "Frame Counter Thresholds: Изменен"},
            {166, "Настройки часов изменена"},
            {167, "Алгоритм синхронизации изменен"},
            {168, "Идентификатор (№) счетчика (PDR) изменен"},
            {169, "Базовая температура модифицированна"},
            {170, "Температура (Fallback) модифицирована"},
            {171, "Удаленное подключение: Начало"},
            {172, "Удаленное подключение: Окончание"},
            {173, "Удаленное подключение: Тайм-аут"},
            {174, "Техническое обслуживание Окно: Сбой оборудования"},
            {175, "Техническое обслуживание Окно: сбоя в программном обеспечении"},
            {176, "Техническое обслуживание Окно:"},
            {177, "Техническое обслуживание Окно: активация"},
            {178, "Техническое обслуживание Окно: прекращение события"},
            {179, "Клапан закрыт: достигнут максимум попыток"},
            {180, "Клапан закрыт: превышено время отключения батареи"},
            {181, "ASSOCIATION_INSTALLER_DISABLED (2E)"},
            {192, "Ошибка статуса клапана"},
            {193, "Клапан закрыт"},
            {194, "Клапан готов к открытию"},
            {195, "Клапан открыт"},
        };
        QHash<int, QString> h;
        // If a code stood in the table twice, the later text would win, because insert() replaces
        // an existing value.
        for (const auto &e : table)
            h.insert(e.code, QString::fromUtf8(e.text));
        return h;
    }();
    return texts;
}

QString threeDecimals(double value, QChar decimalSeparator)
{
    // asprintf writes a point whatever the locale, so replacing that one character is enough:
    // 12.3456 with a comma as separator becomes 12,346.
    QString text = QString::asprintf("%.3f", value);
    text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}


// A field of a table: hidden unless it has a label.
common::TDatasetField &field(ClientDataset &ds, const char *name, TFieldType type, const QString &label = {},
                             int width = 10)
{
    // The reference is returned so that callers can set DisplayFormat, Calculated or DisplayLabel
    // on the new field.
    common::TDatasetField &f = ds.AddField(QString::fromLatin1(name), type, width);
    f.DisplayLabel = label;
    // Visibility is decided here, from the label passed in. A label assigned later through the
    // returned reference does not make the field visible.
    f.Visible = !label.isEmpty();
    f.ReadOnly = true;
    return f;
}

// The five leading columns of the group reports.
void groupLeadFields(ClientDataset &ds)
{
    // meterLines() reads these five fields by name, so a renamed field has to be changed there as
    // well.
    field(ds, "CURMET", TFieldType::Variant, QStringLiteral("Счетчик"), 12);
    field(ds, "TYPEE", TFieldType::String, QStringLiteral("Тип"), 12);
    field(ds, "ABONENT", TFieldType::String, QStringLiteral("Абонент"), 25);
    field(ds, "ADDRESS", TFieldType::String, QStringLiteral("Адрес"), 30);
    field(ds, "ORDERNUM", TFieldType::String, QStringLiteral("Лиц. счет"), 12);
}

// The constructor creates the mtGroupYear fields under these spellings and GroupYearReport reads
// them back through the same array. The spellings are irregular (MAJ, SEM, OKT, DES) and must not
// be tidied up on one side alone. Index m is the same month here and in kMonthNames, 0 being
// January.
const char *const kMonthFields[] = {"JAN", "FEB", "MAR", "APR", "MAJ", "JUN",
                                    "JUL", "AUG", "SEM", "OKT", "NOV", "DES"};
const char *const kMonthNames[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                   "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// The group procedures get their dates as text, with the day first: 5 March 2024 is passed as
// 05.03.2024.
QString dayText(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace

// Input that cannot be translated comes back unchanged, so no code is lost: " 12 " gives the text
// of event 12, while "143" and "abc" are returned as they are.
QString RiriziEventText(const QString &code)
{
    bool ok = false;
    const int n = code.trimmed().toInt(&ok);
    if (!ok)
        return code;
    return eventTexts().value(n, code);
}

// The number is the position in the list, from 0 to 3. Anything else, such as "4", "-1" or text,
// is returned as it came.
QString RiriziArchiveKindText(const QString &value)
{
    static const QStringList texts = {QStringLiteral("Часовой архив"), QStringLiteral("Суточный архив"),
                                      QStringLiteral("Ни один"), QStringLiteral("Часовой и Суточный архивы")};
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    // The range test must come before the access, since an index outside the list is not allowed
    // in QStringList.
    return ok && n >= 0 && n < texts.size() ? texts[n] : value;
}

// Litres are shown as cubic metres: 12345 becomes 12.345 with a point as separator. Null is shown
// as 0.000, just like a reading of zero.
QString RiriziVolumeText(const QVariant &litres, QChar decimalSeparator)
{
    return threeDecimals(litres.isNull() ? 0.0 : litres.toDouble() / 1000.0, decimalSeparator);
}

// The stored value is in hundredths of a kelvin and is shown in degrees Celsius: 29315 / 100 -
// 273.15 gives 20.000.
QString RiriziTemperatureText(const QVariant &centiKelvin, QChar decimalSeparator)
{
    if (centiKelvin.isNull())
        return QStringLiteral("0");
    return threeDecimals(centiKelvin.toDouble() / 100.0 - 273.15, decimalSeparator);
}

// Level 0 covers the full range of data, 1 the year of `picker` and 2 its month. The bounds follow
// the gas day, which starts at 10:00, so a period ends on the morning after its last calendar day.
TRiriziPeriod GetRiriziConsumptionPeriod(int level, const QDate &picker, const QDate &today)
{
    const QTime gasDay(10, 0);
    // Ten hours after the last millisecond of a day is 09:59:59.999 of the next day, one
    // millisecond before the next gas day starts. Adjoining periods therefore share no moment: the
    // year 2024 runs from 01.01.2024 10:00 to 01.01.2025 09:59:59.999.
    auto stopOf = [&](const QDate &lastDay) { return QDateTime(lastDay, QTime(23, 59, 59, 999)).addSecs(10 * 3600); };
    switch (level) {
    case 0: {
        // `picker` plays no part at this level. The end is the last day of the year five years
        // ahead: with `today` in 2024 the period stops on 01.01.2030 at 09:59:59.999.
        const QDate last = today.addMonths(60);
        return {QDateTime(QDate(2009, 1, 1), gasDay), stopOf(QDate(last.year(), 12, 31))};
    }
    case 1:
        return {QDateTime(QDate(picker.year(), 1, 1), gasDay), stopOf(QDate(picker.year(), 12, 31))};
    case 2: {
        // Going to the first of the next month and one day back gives the right last day for each
        // month length: February 2024 ends on the 29th, and the period on 01.03.2024 at
        // 09:59:59.999.
        const QDate first(picker.year(), picker.month(), 1);
        return {QDateTime(first, gasDay), stopOf(first.addMonths(1).addDays(-1))};
    }
    // An unknown level raises an error instead of returning an empty period, which a query would
    // answer with no rows and no explanation.
    default:
        throw common::Error(QStringLiteral("Не указан тип интервальных значений"));
    }
}

// The kind of parameter is recognised by a part of its Russian description, so a changed wording
// in the parameter list switches the translation off and the raw value is returned. The tests run
// from top to bottom and the first match decides. A masked value has six asterisks whatever its
// real length, and an empty one stays empty, which shows that nothing is set.
QString RiriziMeterParamText(const QString &description, const QString &value)
{
    if (description.contains(QStringLiteral("Последнее событие")) ||
        description.contains(QStringLiteral("Последнее метр. событие")))
        return RiriziEventText(value);
    if (description.contains(QStringLiteral("Читаемый архив")))
        return RiriziArchiveKindText(value);
    // Only the third and fourth characters are wanted: "ab10cd" gives "10". A value of two
    // characters or fewer gives an empty text.
    if (description.contains(QStringLiteral("Начало газового дня")))
        return value.mid(2, 2);
    // PIN and password of the modem are never shown.
    if (description.contains(QStringLiteral("GSM Пин-код")) || description.contains(QStringLiteral("GSM Пароль")))
        return value.isEmpty() ? value : QStringLiteral("******");
    return value;
}

// Sets up the columns of seven tables and opens them at the end. mtMetInfo, which OpenMetInfo
// fills, is given no columns here. Fields without a label are loaded but hidden, so the code can
// use raw values that the user does not see.
TRiriziDM::TRiriziDM()
{
    field(mtmetparams, "PL_DESC_RU", TFieldType::String, QStringLiteral("PL_DESC_RU"), 50);
    field(mtmetparams, "P_VALUE", TFieldType::String, QStringLiteral("P_VALUE"), 255);

    field(mtIntlArc, "R_MET", TFieldType::Variant);
    field(mtIntlArc, "R_DATETIME", TFieldType::DateTime, QStringLiteral("Дата"), 18).DisplayFormat =
        QStringLiteral("dd.MM.yyyy hh:mm");
    field(mtIntlArc, "R_DAILY_DIAG", TFieldType::Variant);
    // The label is set after field() has returned, so this raw volume stays hidden; the visible
    // column is ComVolCalc, which holds the same reading as text in cubic metres. R_TEMPERATURE
    // and TempCalc form the same kind of pair.
    field(mtIntlArc, "R_CONV_VOL", TFieldType::Variant).DisplayLabel = QStringLiteral("Показание");
    field(mtIntlArc, "R_CONV_VOL_ALARM", TFieldType::Variant);
    field(mtIntlArc, "R_UNCONV_VOL", TFieldType::Variant);
    field(mtIntlArc, "R_TEMPERATURE", TFieldType::Variant).DisplayLabel = QStringLiteral("Температура [°C]");
    for (const char *name : {"R_PST", "R_KST", "R_TST", "R_RDATE"})
        field(mtIntlArc, name, TFieldType::Variant);
    // The two calculated columns get their text from the callback in OpenIntlArc, which finds them
    // by these names.
    field(mtIntlArc, "ComVolCalc", TFieldType::String, QStringLiteral("Показание [м³]"), 15).Calculated = true;
    field(mtIntlArc, "TempCalc", TFieldType::String, QStringLiteral("Температура [°C]"), 15).Calculated = true;

    for (const char *name : {"E_ARCTYPE", "E_MET"})
        field(mtIncidentArc, name, TFieldType::Variant);
    field(mtIncidentArc, "E_DATETIME", TFieldType::DateTime, QStringLiteral("Дата"), 18).DisplayFormat =
        QStringLiteral("dd.MM.yyyy hh:mm");
    // The event code itself stays hidden; the user sees EventDesc, which OpenIncidentArc derives
    // from it.
    for (const char *name : {"E_EVENT_CODE", "E_RDATE"})
        field(mtIncidentArc, name, TFieldType::Variant);
    field(mtIncidentArc, "EventDesc", TFieldType::String, QStringLiteral("Событие"), 130).Calculated = true;

    field(mtConSum, "DTPERIOD1", TFieldType::DateTime, QStringLiteral("Месяц"), 16);
    field(mtConSum, "DTPERIOD2", TFieldType::DateTime);
    field(mtConSum, "VALUE1", TFieldType::Variant);
    field(mtConSum, "VALUE2", TFieldType::Variant);
    // This column, CONSUM and the two period bounds are the four that ConSumReport prints; the
    // remaining fields of the table are hidden and not printed.
    field(mtConSum, "DELTAA", TFieldType::Variant, QStringLiteral("Расход  [м³]"), 20);
    field(mtConSum, "HOURSS", TFieldType::Variant);
    field(mtConSum, "CONSUM", TFieldType::Variant, QStringLiteral("Потребление  [м³/ч]"), 20);

    groupLeadFields(mtGroupYear);
    // The part of the label before the bar is the same for the twelve months and the sum; the part
    // after it names the single column.
    for (int m = 0; m < 12; ++m)
        field(mtGroupYear, kMonthFields[m], TFieldType::Variant,
              QStringLiteral("Расход, [м³]|") + QString::fromUtf8(kMonthNames[m]));
    field(mtGroupYear, "MSUM", TFieldType::Variant, QStringLiteral("Расход, [м³]|Сумма"));

    groupLeadFields(mtGroupMonth);
    // There are 31 day columns whatever the month, because the structure is fixed before a month
    // is chosen. The temporary byte array behind constData() lives until the end of the whole
    // call, and field() has made its own QString from it by then.
    for (int d = 1; d <= 31; ++d)
        field(mtGroupMonth, QStringLiteral("D%1").arg(d).toLatin1().constData(), TFieldType::Variant,
              QStringLiteral("Расход, [м³]|%1").arg(d), 6);
    field(mtGroupMonth, "DSUM", TFieldType::Variant, QStringLiteral("Расход, [м³]|Сумма"));

    groupLeadFields(mtGroupPeriod);
    field(mtGroupPeriod, "BDATE", TFieldType::Variant, QStringLiteral("Начальная дата"), 16);
    field(mtGroupPeriod, "EDATE", TFieldType::Variant, QStringLiteral("Конечная дата"), 16);
    field(mtGroupPeriod, "BVALUE", TFieldType::Variant, QStringLiteral("[м³]|Пок. на нач."));
    field(mtGroupPeriod, "EVALUE", TFieldType::Variant, QStringLiteral("[м³]|Пок. на кон."));
    field(mtGroupPeriod, "DELTA", TFieldType::Variant, QStringLiteral("[м³]|Расход"));
    field(mtGroupPeriod, "CONSUM", TFieldType::Variant, QStringLiteral("[м³]|Потребление"));

    // Opening comes last, after the columns of each table are complete.
    for (ClientDataset *ds : {&mtmetparams, &mtIntlArc, &mtIncidentArc, &mtConSum, &mtGroupYear, &mtGroupMonth,
                              &mtGroupPeriod})
        ds->Open();
}

void TRiriziDM::CloseRiriziDatabase()
{
    Disconnect();
}

bool TRiriziDM::ConnectFromSettings(const QString &iniFile)
{
    common::DBConnectParams params;
    // An empty file name stands for the program's usual settings file. The result is that of
    // Connect(), so a false return means that the tables cannot be filled yet.
    common::LoadDBConnectParamsFromQuorvelIni(iniFile.isEmpty() ? common::QuorvelIniFile() : iniFile, params);
    return Connect(params.RiriziDatabase, params.RiriziLogin, params.RiriziPassword);
}

// Common path of the Open... methods. `params` must list the values in the order in which the
// placeholders appear in the SQL text. `calc`, where one is given, receives a row and completes it
// in place.
void TRiriziDM::fill(ClientDataset &ds, const QString &sql, const QVariantList &params,
                     const std::function<void(QVariantList &)> &calc)
{
    // The rows are copied into the in-memory table here, which is why the transaction can be
    // closed below without losing them.
    common::FillClientDataset(IBDatabase1, ds, sql, params, calc);
    // Nothing is ever written: the transaction only reads.
    if (IBDatabase1.transactionActive())
        IBDatabase1.rollback();
}

void TRiriziDM::OpenMetParams(const QString &met)
{
    // The left join keeps parameters that have no entry in the list; their description is Null.
    fill(mtmetparams,
         QStringLiteral("select l.PL_DESC_RU, p.P_VALUE from params_mets p left join params_list l "
                        "on p.p_pl_id = l.pl_id where p.p_met = :pmet"),
         {met.toLongLong()});
}

void TRiriziDM::OpenIntlArc(const QString &met, const QDateTime &dt1, const QDateTime &dt2)
{
    // The positions are looked up once before the load rather than again for each row. They follow
    // the field order of mtIntlArc, which is also the order of the values in `row`.
    const int vol = mtIntlArc.FieldIndex(QStringLiteral("R_CONV_VOL"));
    const int temp = mtIntlArc.FieldIndex(QStringLiteral("R_TEMPERATURE"));
    const int volText = mtIntlArc.FieldIndex(QStringLiteral("ComVolCalc"));
    const int tempText = mtIntlArc.FieldIndex(QStringLiteral("TempCalc"));
    // The newest reading comes first. BETWEEN includes both bounds, so a reading exactly at `dt1`
    // or `dt2` is shown.
    fill(mtIntlArc,
         QStringLiteral("select * from M_READINGS where R_DATETIME between :dt1 and :dt2 and R_MET = :pmet "
                        "order by R_DATETIME desc"),
         {dt1, dt2, met.toLongLong()}, [&](QVariantList &row) {
             // The texts go into columns of their own, and the raw numbers stay untouched beside
             // them.
             row[volText] = RiriziVolumeText(row[vol], DecimalSeparator);
             row[tempText] = RiriziTemperatureText(row[temp], DecimalSeparator);
         });
}

// Works like OpenIntlArc, with one calculated column. A Null event code becomes an empty string,
// which RiriziEventText returns as it is, so the description stays empty.
void TRiriziDM::OpenIncidentArc(const QString &met, const QDateTime &dt1, const QDateTime &dt2)
{
    const int code = mtIncidentArc.FieldIndex(QStringLiteral("E_EVENT_CODE"));
    const int desc = mtIncidentArc.FieldIndex(QStringLiteral("EventDesc"));
    fill(mtIncidentArc,
         QStringLiteral("select * from M_EVENTS where E_DATETIME between :dt1 and :dt2 and E_MET = :pmet "
                        "order by E_DATETIME desc"),
         {dt1, dt2, met.toLongLong()},
         [&](QVariantList &row) { row[desc] = RiriziEventText(row[code].toString()); });
}

// `level` goes unchanged to the procedure as its period kind. `start` and `stop` are not checked
// against it here, so the caller has to pass three values that belong together.
void TRiriziDM::OpenConSum(const QString &met, const QDateTime &start, const QDateTime &stop, int level)
{
    fill(mtConSum, QStringLiteral("select *  from SEL_CONSUMPTION(:IDEVNUM, :IDT1, :IDT2, :IPERIOD)"),
         {met.toLongLong(), start, stop, level});
}

void TRiriziDM::OpenGroupYear(const QString &group, int year)
{
    fill(mtGroupYear, QStringLiteral("select *  from R_REPORT_YEAR(:IGROUP, :IYEAR)"), {group, year});
}

// The complete date is passed on, not just month and year; this method does not move it to the
// first of the month.
void TRiriziDM::OpenGroupMonth(const QString &group, const QDate &day)
{
    fill(mtGroupMonth, QStringLiteral("select *  from R_REPORT_MONTH(:IGROUP, :IDT)"), {group, dayText(day)});
}

void TRiriziDM::OpenGroupPeriod(const QString &group, const QDate &first, const QDate &last)
{
    // Both days go in as plain dates without a time, unlike the meter queries above, which take
    // full moments.
    fill(mtGroupPeriod, QStringLiteral("select *  from R_REPORT_PERIOD(:IGROUP, :IDT1, :IDT2)"),
         {group, dayText(first), dayText(last)});
}

void TRiriziDM::OpenMetInfo(const QString &met)
{
    // The test for P_PL_ID belongs in the join condition. In the WHERE clause it would drop a
    // meter that lacks this parameter, and ConSumReport would lose the consumer's details as well;
    // this way the row remains and only its P_ columns are Null.
    fill(mtMetInfo,
         QStringLiteral("select m.*, p.* from METS m left join PARAMS_METS p on p.P_PL_ID = 1 and p.P_MET = m.MET "
                        "where m.MET = :IMET"),
         {met.toLongLong()});
}

// Only the three group tables are emptied; the tables of a single meter keep their rows. A group
// report built after this call has no data until its table is loaded again.
void TRiriziDM::CloseGroupTables()
{
    for (ClientDataset *ds : {&mtGroupYear, &mtGroupMonth, &mtGroupPeriod})
        ds->EmptyDataSet();
}

namespace {

using reports::Band;
using reports::BandContext;
using reports::TextStyle;

// Full width of the report bands. The group blocks stay 2 mm away from either edge, which leaves
// the 186 mm that their tables divide up.
constexpr double kWidthMm = 190;

TextStyle text(double pt = 8.5, bool bold = false, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    TextStyle s;
    s.pointSize = pt;
    s.bold = bold;
    s.alignment = align;
    return s;
}

// Style of the table cells. It is always centred, while text() aligns to the left unless told
// otherwise.
TextStyle framed(double pt = 8.5, bool bold = false)
{
    TextStyle s = text(pt, bold, Qt::AlignCenter);
    s.withFrame();
    s.frameWidthMm = 0.1;
    s.frameColor = Qt::gray;
    return s;
}

// Common start of the three reports: name, title variable and title band. ConSumReport adds its
// own lines to this band; the group reports leave it as it is.
reports::Report page(const QString &name, const QString &title)
{
    reports::Report r;
    r.name = name;
    r.variables.insert(QStringLiteral("RepTitle"), title);
    r.printPageNumbers = false;
    // RepTitle: 16 px bold, centred; the title holds line breaks.
    r.title.heightMm = 22;
    // A title of several lines may need more than the fixed height, so the band is allowed to
    // grow.
    r.title.canGrow = true;
    // The title is looked up in the variables when the band is produced, not copied into the
    // element. Windows line ends are reduced to a single line feed, so no carriage return reaches
    // the printed text.
    r.title.addComputed({0, 0, kWidthMm, 20}, [](const BandContext &c) {
        return c.variable(QStringLiteral("RepTitle")).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }, text(12, true, Qt::AlignCenter).withWrap());
    return r;
}

QString joined(const BandContext &c, const char *lead, const char *field)
{
    // A Null field gives an empty string, so the label is still printed and the line keeps its
    // place.
    return QString::fromUtf8(lead) + c.field(QString::fromLatin1(field)).toString();
}

// The meter lines of a group block: number and type, consumer beside account, address.
void meterLines(Band &band, double &y)
{
    // `y` is the top of the block on entry and the first free position on return. Starting from 1
    // it moves to 7, 12 and 18, and the callers place their tables from there.
    band.addComputed({0, y, kWidthMm, 6}, [](const BandContext &c) {
        return QString::fromUtf8("Счетчика № ") + c.field(QStringLiteral("CURMET")).toString() +
               QString::fromUtf8(", тип ") + c.field(QStringLiteral("TYPEE")).toString();
    }, text(9.5, true, Qt::AlignCenter));
    y += 6;
    // Two texts share this line: the consumer takes 2 to 122 mm and the account 124 to 188 mm, so
    // `y` moves on only after both.
    band.addComputed({2, y, 120, 5}, [](const BandContext &c) { return joined(c, "Абонент: ", "ABONENT"); }, text());
    band.addComputed({124, y, 64, 5}, [](const BandContext &c) { return joined(c, "Лиц. счет: ", "ORDERNUM"); },
                     text());
    y += 5;
    band.addComputed({2, y, 186, 5}, [](const BandContext &c) { return joined(c, "Адрес: ", "ADDRESS"); }, text());
    y += 6;
}

// A frame around the whole block.
void blockFrame(Band &band, double height)
{
    TextStyle s = framed();
    // The frame goes to the front of the list, ahead of the texts already added. The reference is
    // taken after the insertion because inserting can move the existing elements.
    band.elements.insert(band.elements.begin(), reports::Element{});
    reports::Element &e = band.elements.front();
    e.rectMm = {0, 0, kWidthMm, height};
    e.style = s;
    // The element has no text of its own; an empty value leaves just the frame from its style.
    e.value = [](const BandContext &) { return QVariant(); };
}

}  // namespace

// Header data come from mtMetInfo and the table from mtConSum, so OpenMetInfo and OpenConSum have
// to run for the same meter first. Nothing here compares the two.
reports::Report TRiriziDM::ConSumReport(const QString &title) const
{
    reports::Report r = page(QStringLiteral("Отчет по счетчику"), title);
    // The lambda holds `this` and reads the table when the header is produced, not when the report
    // is built. The module must therefore still exist at that time. With no meter loaded it
    // returns Null, and the labels are printed without values.
    auto info = [this](const char *name) {
        return mtMetInfo.RecordCount() > 0 ? mtMetInfo.Value(0, QString::fromLatin1(name)) : QVariant();
    };
    // The header lines begin at 22 mm, just below the title text, which takes up 0 to 20 mm.
    const double y = 22;
    const struct {
        const char *lead, *field;
    } left[] = {{"Абонент: ", "ABONENT"}, {"Лицевой счет: ", "ORDERNUM"}, {"Телефон: ", "TELEPHONE"}, {"Адрес: ", "ADDRESS"}};
    for (int i = 0; i < 4; ++i) {
        // A copy for the lambda: the array is local and gone when the report is produced. The
        // pointers inside point to string literals, which last as long as the program.
        const auto l = left[i];
        r.title.addComputed({0, y + i * 5, 110, 5}, [info, l](const BandContext &) {
            return QString::fromUtf8(l.lead) + info(l.field).toString();
        }, text(9));
    }
    r.title.addText({112, y, 40, 5}, QStringLiteral("Текущее показание: "), text(9));
    r.title.addComputed({152, y, 38, 5}, [info](const BandContext &) {
        return info("P_VALUE").toString() + QStringLiteral(" м³");
    }, text(9, true));
    r.title.addText({112, y + 5, 40, 5}, QStringLiteral("Дата показания: "), text(9));
    // The date is returned as a QVariant rather than turned into text here, so its format is left
    // to the report code.
    r.title.addComputed({152, y + 5, 38, 5}, [info](const BandContext &) { return info("P_DATETIME"); }, text(9, true));
    // Replaces the 22 mm set in page(). The four lines on the left start at 22, 27, 32 and 37 mm
    // and end at 42, so a height of 46 leaves 4 mm before the table.
    r.title.heightMm = y + 24;

    reports::DataSection &s = r.addSection(std::make_shared<reports::ClientDatasetSource>(mtConSum));
    const char *heads[] = {"Начальная дата", "Конечная дата", "Расход, м³", "Среднее потр., м³/ч"};
    const char *fields[] = {"DTPERIOD1", "DTPERIOD2", "DELTAA", "CONSUM"};
    s.columnHeader.heightMm = 7;
    s.masterData.heightMm = 6;
    // Four equal columns of 47.5 mm, starting at 0, 47.5, 95 and 142.5. Heading and cell use the
    // same index, so both arrays must keep the same order.
    for (int i = 0; i < 4; ++i) {
        s.columnHeader.addText({i * kWidthMm / 4, 0, kWidthMm / 4, 7}, QString::fromUtf8(heads[i]), framed(8.5, true));
        // The name is captured by value, because the cells are computed long after this loop has
        // ended.
        const QString f = QString::fromLatin1(fields[i]);
        s.masterData.addComputed({i * kWidthMm / 4, 0, kWidthMm / 4, 6}, [f](const BandContext &c) {
            return c.field(f).toString();
        }, framed());
    }
    return r;
}

// Prints one framed block per meter instead of a table with a common heading. The months are
// therefore repeated inside each block, as part of the master band.
reports::Report TRiriziDM::GroupYearReport(const QString &title) const
{
    reports::Report r = page(QStringLiteral("Отчет за год по группе"), title);
    reports::DataSection &s = r.addSection(std::make_shared<reports::ClientDatasetSource>(mtGroupYear));
    Band &b = s.masterData;
    // `y` runs down the block: 1 at the top, 18 after the meter lines, 23 after the heading, 34
    // after the months and 41 at the end.
    double y = 1;
    meterLines(b, y);
    b.addText({2, y, 186, 5}, QStringLiteral("Расход, м³"), text(8.5, true, Qt::AlignCenter));
    y += 5;
    // Each month gets 15.5 mm; December starts at 172.5 and ends at 188, level with the lines
    // above.
    const double w = 186.0 / 12;
    for (int m = 0; m < 12; ++m) {
        b.addText({2 + m * w, y, w, 5}, QString::fromUtf8(kMonthNames[m]), framed(7.5, true));
        const QString f = QString::fromLatin1(kMonthFields[m]);
        b.addComputed({2 + m * w, y + 5, w, 5}, [f](const BandContext &c) { return c.field(f).toString(); },
                      framed(7.5));
    }
    // Month names and values take 5 mm each, and 1 mm is left before the sum.
    y += 11;
    b.addComputed({100, y, 88, 5}, [](const BandContext &c) { return joined(c, "Сумма: ", "MSUM"); },
                  text(9, true, Qt::AlignRight | Qt::AlignVCenter));
    y += 7;
    b.heightMm = y;
    // The frame can be added only now that the height is known. It is 1 mm shorter than the band,
    // which leaves a gap between the blocks of two meters.
    blockFrame(b, y - 1);
    return r;
}

// Built like GroupYearReport, with four wider cells in place of the months. Of the fields in
// mtGroupPeriod it leaves out BVALUE and EVALUE, the readings at the start and the end.
reports::Report TRiriziDM::GroupPeriodReport(const QString &title) const
{
    reports::Report r = page(QStringLiteral("Отчет по группе"), title);
    reports::DataSection &s = r.addSection(std::make_shared<reports::ClientDatasetSource>(mtGroupPeriod));
    Band &b = s.masterData;
    double y = 1;
    meterLines(b, y);
    const char *heads[] = {"Начальная дата", "Конечная дата", "Расход, м³", "Среднее потр., м³/ч"};
    const char *fields[] = {"BDATE", "EDATE", "DELTA", "CONSUM"};
    // Each cell is 46.5 mm wide; the fourth starts at 141.5 and also ends at 188.
    const double w = 186.0 / 4;
    for (int i = 0; i < 4; ++i) {
        b.addText({2 + i * w, y, w, 6}, QString::fromUtf8(heads[i]), framed(8.5, true));
        const QString f = QString::fromLatin1(fields[i]);
        b.addComputed({2 + i * w, y + 6, w, 6}, [f](const BandContext &c) { return c.field(f).toString(); },
                      framed());
    }
    // Two rows of 6 mm and a margin of 2 mm: from 18 this gives a band height of 32 and a frame of
    // 31.
    y += 14;
    b.heightMm = y;
    blockFrame(b, y - 1);
    return r;
}

}  // namespace quorvel::analysis
