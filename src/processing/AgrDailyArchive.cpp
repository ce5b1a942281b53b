// The daily archive of an AGR file (7 flow 1, 27 flow 2) and the actual counters of an AGR head.
#include "processing/AgrReader.h"

#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/UpsertBatch.h"
#include "common/Utils.h"
#include "processing/Decoders.h"
#include "processing/ProcessingDatabase.h"
#include "processing/UnitConversion.h"

#include <climits>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;
using common::ConversionError;

namespace {

// A record number of a row.
int toInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw ConversionError(u"Неверный номер записи: '%1'"_s.arg(text.trimmed()));
    return v;
}

// A number that must be there.
double requiredNumber(const QString &text)
{
    const QVariant v = common::EnsureStrToVarFloat(text);
    if (v.isNull())
        throw ConversionError(u"'%1' is not a valid floating point value"_s.arg(text));
    return v.toDouble();
}

// The field at a column position; blank when the archive has no such column.
QString fieldAt(const QString &line, int position)
{
    return position > 0 ? AgrField(line, position) : u" "_s;
}

}  // namespace

QString cyrillicTemperatureUnit(QString unit)
{
    if (unit.contains(u'C'))
        unit = u"С"_s;
    if (unit.contains(u'K'))
        unit = u"К"_s;
    return unit;
}

TPressureEdizm pressureUnitOf(const QString &unit)
{
    if (unit.isEmpty())
        return TPressureEdizm::peiUnknown;
    static const QStringList kBar{u"bar"_s, u"бар"_s, u"^ar"_s, u"^ар"_s, u"^ap"_s, u"\\xe1\\xe0\\xf0"_s,
                                  u"\\xC1\\xe0\\xf0"_s, u"^\\xe0\\xf0"_s};
    static const QStringList kKPa{u"kPa"_s, u"кПа"_s, u"\\xEA\\xCF\\xe0"_s, u"\\xCA\\xCF\\xe0"_s,
                                  u"\\xEA\\xEF\\xe0"_s};
    const QString bar = kBar.join(u' '), kpa = kKPa.join(u' ');
    if (bar.contains(unit, Qt::CaseInsensitive))
        return TPressureEdizm::peiBar;
    if (kpa.contains(unit, Qt::CaseInsensitive))
        return TPressureEdizm::peiKPa;
    return TPressureEdizm::peiUnknown;
}

namespace {

struct ChannelKeys
{
    QChar letter;
    QString *name, *number, *reading, *adjustable, *unit, *status;
};

void readChannel(TArcInfo &info, const ChannelKeys &c, const common::FormatSettings &fs)
{
    const QString l(c.letter);
    *c.name = info.head(u";COUNTER"_s + l).trimmed();
    *c.number = info.head(u";DEVNO"_s + l).trimmed();
    *c.reading = replDecDel(info.head(u";MRRO"_s + l), fs);
    if (c.adjustable)
        *c.adjustable = replDecDel(info.head(u";MRSRO"_s + l), fs);
    *c.unit = info.head(u";DIMENSION"_s + l).trimmed();
    *c.status = info.head(u";INSTSTAT"_s + l).trimmed();
}

QString withUnit(const QString &reading, const QString &unit)
{
    return reading + u"  ["_s + unit + u']';
}

QString difference(const QString &a, const QString &b)
{
    return QString::number(common::EnsureStrToFloat(a) - common::EnsureStrToFloat(b));
}

// The extra pressure and temperature columns the archive's rows carry (AgrHasExtraColumn).
struct Extras
{
    bool p[7] = {};
    bool t[5] = {};
};
Extras extrasOf(const TArcInfo &info)
{
    Extras e;
    for (int i = 1; i <= 6; ++i)
        e.p[i] = AgrHasExtraColumn(info, true, i);
    for (int i = 1; i <= 4; ++i)
        e.t[i] = AgrHasExtraColumn(info, false, i);
    return e;
}


}  // namespace

void ReadAgrChannelHead(TArcInfo &a, const common::FormatSettings &fs)
{
    const ChannelKeys channels[] = {
        {u'A', &a.CNamVr, &a.CNumVr, &a.DataVr, &a.DataVrA, &a.EdIzmVr, &a.StVr},
        {u'B', &a.CNamVrU, &a.CNumVrU, &a.DataVrU, &a.DataVrAU, &a.edIzmVrU, &a.StVrU},
        {u'D', &a.CNamVs, &a.CNumVs, &a.DataVs, &a.DataVsA, &a.EdIzmVs, &a.StVs},
        {u'C', &a.CNamVsU, &a.CNumVsU, &a.DataVsU, &a.DataVsAU, &a.EdIzmVsU, &a.StVsU},
        {u'E', &a.CNamP, &a.CNumP, &a.DataP, nullptr, &a.EdIzmP, &a.StP},
        {u'F', &a.CNamT, &a.CNumT, &a.DataT, nullptr, &a.EdIzmT, &a.StT},
    };
    for (const ChannelKeys &c : channels)
        readChannel(a, c, fs);
    a.CNamKcompress = a.head(u";COUNTERG"_s).trimmed();
    if (a.CNamKcompress.isEmpty())
        a.CNamKcompress = a.head(u";;COUNTERG_K.n"_s).trimmed();
    a.CNamKcorrect = a.head(u";COUNTERH"_s).trimmed();
    if (a.lo_devType == 280 || a.lo_devType == 290) {
        QString *const p[] = {&a.CNamP1, &a.CNamP2, &a.CNamP3, &a.CNamP4, &a.CNamP5, &a.CNamP6};
        QString *const t[] = {&a.CNamT1, &a.CNamT2, &a.CNamT3, &a.CNamT4};
        for (int i = 0; i < 6; ++i)
            *p[i] = u"p%1Дн"_s.arg(i + 1);
        for (int i = 0; i < 4; ++i)
            *t[i] = u"Т%1Дн"_s.arg(i + 1);
    }
}

namespace {

// The status column names of an interval archive by the family and software version.
void intervalStatusColumns(TArcInfo &a)
{
    if (a.lo_devType == 280 || a.lo_devType == 290) {
        a.StVr = a.StVrU = u"Ст.2"_s;
        a.StVs = a.StVsU = u"Ст.4"_s;
        a.StP = u"Ст.7"_s;
        a.StT = u"Ст.6"_s;
        a.StSys = u"СисСт"_s;
        a.stAle = u"Соб."_s;
    } else if (a.head(u";DEVVSW"_s).trimmed() != u"0.44") {
        a.StSys = a.head(u";SYSSTAT"_s).trimmed();
        a.stAle = a.head(u";EVENT"_s).trimmed();
    } else {
        a.StSys = a.head(u";INSTSTATF"_s).trimmed();
        a.stAle = a.head(u";SYSSTAT"_s).trimmed();
    }
    if (isTcFamily(a.lo_devType))
        a.StP = u"Cm.5"_s;
}

// Channels I, J and K of the family 270.
void readExtraChannels(TArcInfo &a, const common::FormatSettings &fs)
{
    QString unused;
    const ChannelKeys channels[] = {{u'I', &a.CNamDP, &a.CNumDP, &a.DataDP, nullptr, &a.EdIzmDP, &unused},
                                    {u'J', &a.CNamTamb, &a.CNumTamb, &a.DataTamb, nullptr, &a.EdIzmTamb, &unused},
                                    {u'K', &a.CNamQ, &a.CNumQ, &a.DataQ, nullptr, &a.EdIzmQ, &unused}};
    for (const ChannelKeys &c : channels)
        readChannel(a, c, fs);
    a.EdIzmTamb = cyrillicTemperatureUnit(a.EdIzmTamb);
    a.FieldExists_DP = !a.CNamDP.isEmpty();
    a.FieldExists_Tamb = !a.CNamTamb.isEmpty();
    a.FieldExists_Q = !a.CNamQ.isEmpty();
    const QString sensor = a.head(u";TYPEI"_s).trimmed();
    a.bPressureFallSensorFlag = !sensor.isEmpty() && sensor != u"0";
}

}  // namespace

void DecodeAgrHead(ProcessingContext &ctx, TArcInfo &a, AgrTable table)
{
    const bool interval = table == AgrTable::Interval;
    const common::FormatSettings &fs = ctx.formats();
    ProcessingViews &views = ctx.views;
    // Head.
    a.FlowNum = a.ArcType >= 21 ? 2 : 1;
    const QString period = a.head(u";INTERVAL"_s).trimmed();
    if (isTcFamily(a.lo_devType)) {
        if (period == u"0x8002")
            a.Period = 60;
        else if (period == u"0x8003")
            a.Period = 1440;
        else
            a.Period = 0;
    } else {
        // A period the head does not give is left out: the device keeps its own.
        bool ok = false;
        const int minutes = period.toInt(&ok);
        if (ok && minutes >= 0 && minutes <= SHRT_MAX) {
            a.Period = qint16(minutes);
        } else {
            ctx._Outlog(u"Период архивирования в заголовке неверен (;INTERVAL='"_s + period
                            + u"'), он не записан; период прибора остаётся прежним."_s,
                        LogColour::Red);
            a.periodLeftOut = true;
            ++a.skippedRows;
        }
    }
    // A day start the head does not give (the TC line's heads carry none) or that is no hour is left out: the
    // device keeps its own, and the rows are read with it (10:00 when the device has none). An interval
    // archive's hour out of range is 10:00.
    const QString dayStart = a.head(u";BEGINOFDAY"_s).trimmed();
    bool isHour = false;
    const int hour = dayStart.toInt(&isHour);
    if (isHour && hour >= 0 && hour <= 23) {
        a.BegOfDay = hour;
        ctx.DayStart_in_Corrector = QTime(a.BegOfDay, 0);
    } else if (interval && (isHour || (isTcFamily(a.lo_devType) && dayStart.isEmpty()))) {
        ctx._Outlog(u"Некорректное Начало газового дня [ч]: '"_s + dayStart
                        + u"'; программа запишет в БД значение \"10:00 и продолжит обработку."_s,
                    LogColour::Purple);
        a.BegOfDay = 10;
        ctx.DayStart_in_Corrector = QTime(a.BegOfDay, 0);
    } else {
        const QVariant stored = common::GetQueryAloneFieldValue(
            ctx.db.IBDatabase1(),
            u"SELECT FIRST 1 DayBound FROM Devices WHERE DevNum = :p1 AND DayBound IS NOT NULL ORDER BY FlowNum"_s,
            QVariantList{a.devNum}, QVariant());
        a.BegOfDay = stored.isNull() ? 10 : stored.toDateTime().time().hour();
        // Without a day start of the device the month starts are not guessed from the rows.
        a.monthStartsUnknown = stored.isNull();
        ctx._Outlog(u"Начало газового дня в заголовке неверно (;BEGINOFDAY='"_s + dayStart + u"'), оно не записано; "_s
                        + (stored.isNull() ? u"начала дня у прибора нет, начала месяцев по записям не определяются."_s
                                           : u"записи прочитаны с началом дня прибора "_s
                                                 + QTime(a.BegOfDay, 0).toString(u"hh:mm"_s) + u'.'),
                    LogColour::Red);
        a.dayStartLeftOut = true;
        ++a.skippedRows;
    }
    if (!interval) {
        a.StSys = a.head(u";SYSSTAT"_s);
        a.stAle = a.head(u";EVENT"_s);
    }

    views.setValue(u"Версия ПО"_s, a.head(u";DEVVSW"_s));
    views.setValue(u"РегистрСтатуса"_s, a.head(u";STATEREG"_s));
    views.setValue(u"Период архивирования"_s, QString::number(a.Period) + u" мин"_s);
    views.setValue(u"Начало дня"_s, a.monthStartsUnknown ? u"неизвестно"_s : QString::number(a.BegOfDay) + u" час."_s);
    views.setValue(u"Номер потребителя "_s, a.head(u";CUSTNO"_s));
    views.setValue(u"Номер счётчика "_s, a.head(u";METERNO"_s));

    ProcessingGrid &actual = views.actualGrid();
    actual.setRowCount(7);
    const QString actualNames[] = {u"Рабочий объём "_s, u"Рабочий настр."_s, u"Стандартный объём"_s,
                                   u"Стандартный настр."_s, u"Давление"_s, u"Температура"_s};
    for (int row = 1; row <= 6; ++row)
        actual.setCell(0, row, actualNames[row - 1]);

    ReadAgrChannelHead(a, fs);
    if (interval) {
        intervalStatusColumns(a);
        a.CNamKcompress = a.head(u";COUNTERG"_s).trimmed();
        a.rCcompress = replDecDel(a.head(u";COUNTERG_"_s + a.CNamKcompress), fs);
        if (a.lo_devType == 280 || a.lo_devType == 290) {
            QString *const p[] = {&a.CNamP1, &a.CNamP2, &a.CNamP3, &a.CNamP4, &a.CNamP5, &a.CNamP6};
            QString *const t[] = {&a.CNamT1, &a.CNamT2, &a.CNamT3, &a.CNamT4};
            for (int i = 0; i < 6; ++i)
                *p[i] = u"p%1ИпП"_s.arg(i + 1);
            for (int i = 0; i < 4; ++i)
                *t[i] = u"T%1ИпП"_s.arg(i + 1);
        }
        if (a.lo_devType == 270)
            readExtraChannels(a, fs);
    }
    views.setValue(u"Номер канала рабочего объёма (полный) "_s, a.CNumVr);
    views.setValue(u"Номер канала рабочего объёма (невозмущённый) "_s, a.CNumVrU);
    views.setValue(u"Номер канала стандартного объёма (полный) "_s, a.CNumVs);
    views.setValue(u"Номер канала стандартного объёма (невозмущённый) "_s, a.CNumVsU);
    views.setValue(u"Номер канала давления "_s, a.CNumP);
    views.setValue(u"Номер канала температуры "_s, a.CNumT);
    if (interval && a.lo_devType == 270) {
        views.setValue(u"Номер канала перепада давления "_s, a.CNumDP);
        views.setValue(u"Номер канала температуры окружающей среды"_s, a.CNumTamb);
        views.setValue(u"Номер канала расхода "_s, a.CNumQ);
    }
    actual.setCell(1, 1, withUnit(a.DataVr, a.EdIzmVr));
    actual.setCell(1, 2, withUnit(a.DataVrA, a.EdIzmVr));
    actual.setCell(2, 1, withUnit(a.DataVrU, a.edIzmVrU));
    actual.setCell(2, 2, withUnit(a.DataVrAU, a.edIzmVrU));
    if (a.EdIzmVr == a.edIzmVrU) {
        actual.setCell(3, 1, difference(a.DataVr, a.DataVrU));
        actual.setCell(3, 2, difference(a.DataVrA, a.DataVrAU));
    }
    actual.setCell(1, 3, withUnit(a.DataVs, a.EdIzmVs));
    actual.setCell(1, 4, withUnit(a.DataVsA, a.EdIzmVs));
    actual.setCell(2, 3, withUnit(a.DataVsU, a.EdIzmVsU));
    actual.setCell(2, 4, withUnit(a.DataVsAU, a.EdIzmVsU));
    if (a.EdIzmVs == a.EdIzmVsU) {
        actual.setCell(3, 3, difference(a.DataVs, a.DataVsU));
        actual.setCell(3, 4, difference(a.DataVsA, a.DataVsAU));
    }
    actual.setCell(1, 5, withUnit(a.DataP, a.EdIzmP));
    actual.setCell(1, 6, withUnit(a.DataT, a.EdIzmT));

    a.EdIzmP = _EnsureTruePressureEdism(a.EdIzmP);
    if (a.EdIzmP.contains(u"0@"_s))
        a.EdIzmP = u"bar"_s;
    ctx._PressureEdizm = pressureUnitOf(a.EdIzmP);
    a.EdIzmT = cyrillicTemperatureUnit(a.EdIzmT);

    // Column header: the first "#" line from the fourth line on.
    a.CurLine = -1;
    for (int i = 3; i < a.Data.size(); ++i) {
        if (a.Data[i].startsWith(u'#')) {
            a.CurLine = i;
            break;
        }
    }
    if (a.CurLine < 0)
        throw ConversionError(u"В файле нет строки заголовка таблицы"_s);
    const QString header = a.Data[a.CurLine];
    const Extras extras = extrasOf(a);
    const QString *const extraP[] = {nullptr, &a.CNamP1, &a.CNamP2, &a.CNamP3, &a.CNamP4, &a.CNamP5, &a.CNamP6};
    const QString *const extraT[] = {nullptr, &a.CNamT1, &a.CNamT2, &a.CNamT3, &a.CNamT4};
    int *const posP[] = {nullptr, &a.pcDataP1, &a.pcDataP2, &a.pcDataP3, &a.pcDataP4, &a.pcDataP5, &a.pcDataP6};
    int *const posT[] = {nullptr, &a.pcDataT1, &a.pcDataT2, &a.pcDataT3, &a.pcDataT4};
    QList<QPair<const QString *, int *>> named{
        {&a.CNamVr, &a.pcDataVr},   {&a.CNamVrU, &a.pcDataVrU},         {&a.CNamVsU, &a.pcDataVsU},
        {&a.CNamVs, &a.pcDataVs},   {&a.CNamP, &a.pcDataP},             {&a.CNamT, &a.pcDataT},
        {&a.CNamKcompress, &a.pcDataKcompress}, {&a.CNamKcorrect, &a.pcDataKcorrect},
        {&a.StSys, &a.pcStSys},     {&a.stAle, &a.pcStAe},              {&a.StVr, &a.pcStVr},
        {&a.StVrU, &a.pcStVrU},     {&a.StVs, &a.pcStVs},               {&a.StVsU, &a.pcStVsU},
        {&a.StP, &a.pcStP},         {&a.StT, &a.pcStT}};
    if (interval)
        named << qMakePair(&std::as_const(a.CNamDP), &a.pcDataDP) << qMakePair(&std::as_const(a.CNamTamb), &a.pcDataTamb)
              << qMakePair(&std::as_const(a.CNamQ), &a.pcDataQ);
    a.pcDateTime = 1;
    // The head's columns up to the first empty one, split once (as AgrField reads them: up to a line break,
    // trimmed).
    const QStringList columns = header.section(u'\n', 0, 0).split(u'\t');
    for (int n = 1; n < columns.size(); ++n) {
        const QString name = columns.at(n).trimmed();
        if (name.isEmpty())
            break;
        for (const auto &[column, position] : named)
            if (*column == name)
                *position = n;
        for (int i = 1; i <= 6; ++i)
            if (extras.p[i] && *extraP[i] == name)
                *posP[i] = n;
        for (int i = 1; i <= 4; ++i)
            if (extras.t[i] && *extraT[i] == name)
                *posT[i] = n;
    }

    // Columns named by their source addresses: every column the device identifies is the field of that
    // address, as in the RDT reader; the names of the head decide only what the addresses leave open.
    const bool tc = isTcFamily(a.lo_devType);
    const QHash<QString, int> bySource = AgrColumnsBySource(header, ArchiveKind::DayInt, tc);
    a.columnsBySource = !bySource.isEmpty();
    if (a.columnsBySource) {
        const auto at = [&](const char *field, int &position) {
            if (const auto it = bySource.constFind(QLatin1String(field)); it != bySource.constEnd())
                position = *it;
        };
        if (tc) {
            // The TC line's two volume columns in the places of their head names (Vm, Vb), swapped below.
            at("VRTOT", a.pcDataVr);
            at("VSTOT", a.pcDataVrU);
        } else {
            at("VRTOT", a.pcDataVr);
            at("VRUND", a.pcDataVrU);
            at("VSTOT", a.pcDataVs);
            at("VSUND", a.pcDataVsU);
        }
        at("P0", a.pcDataP);
        at("T0", a.pcDataT);
        at("KCOMPRESS", a.pcDataKcompress);
        at("KCORRECT", a.pcDataKcorrect);
        at("STSYS", a.pcStSys);
        at("SYSEVENT", a.pcStAe);
        at("STVR", a.pcStVr);
        at("STVS", a.pcStVs);
        at("STP", a.pcStP);
        at("STT", a.pcStT);
        at("DEVDATE", a.pcDateTime);
        at("CRCERR", a.pcCheck);
        // The numbers are found by what the device says they are, wherever they stand; a file whose numbers
        // cannot be found is refused. The TC line's interval records have one number.
        a.pcArcN = AgrNumberField(bySource, header, u"ARCNUM"_s);
        if (!(interval && tc))
            a.pcGlob = AgrNumberField(bySource, header, u"GLNUM"_s);
        int *const p[] = {nullptr, &a.pcDataP1, &a.pcDataP2, &a.pcDataP3, &a.pcDataP4, &a.pcDataP5, &a.pcDataP6};
        int *const t[] = {nullptr, &a.pcDataT1, &a.pcDataT2, &a.pcDataT3, &a.pcDataT4};
        for (int i = 1; i <= 6; ++i) {
            *p[i] = 0;
            at(u"P%1"_s.arg(i).toLatin1().constData(), *p[i]);
        }
        for (int i = 1; i <= 4; ++i) {
            *t[i] = 0;
            at(u"T%1"_s.arg(i).toLatin1().constData(), *t[i]);
        }
        // The pressure fall and the ambient temperature of the EK270 line: its second pressure and temperature.
        const QString type = a.deviceType;
        if (interval
            && (type.compare(u"EK270"_s, Qt::CaseInsensitive) == 0 || type == u"ЭK270" || type == u"ОРН-ЭK22")) {
            a.FieldExists_DP = true;
            a.pcDataDP = a.pcDataP2;
            a.bPressureFallSensorFlag = a.pcDataDP > 0;
            a.pcDataTamb = a.pcDataT2;
            a.FieldExists_Tamb = a.pcDataTamb > 0;
            a.FieldExists_Q = false;
            a.pcDataQ = 0;
        }
    }

    // Units line.
    const QString units = a.Data.value(a.CurLine + 1);
    auto unitAt = [&](int position) { return position > 0 ? AgrField(units, position).trimmed() : QString(); };
    a.tEdIzmVrU = unitAt(a.pcDataVrU);
    a.tEdIzmVr = unitAt(a.pcDataVr);
    a.tEdIzmVsU = unitAt(a.pcDataVsU);
    a.tEdIzmVs = unitAt(a.pcDataVs);
    a.tEdIzmP = _EnsureTruePressureEdism(unitAt(a.pcDataP));
    a.tEdIzmT = cyrillicTemperatureUnit(unitAt(a.pcDataT));
    if (a.lo_devType == 280 || a.lo_devType == 290) {
        for (QString *u : {&a.tEdIzmP1, &a.tEdIzmP2, &a.tEdIzmP3, &a.tEdIzmP4, &a.tEdIzmP5, &a.tEdIzmP6})
            *u = a.tEdIzmP;
        for (QString *u : {&a.tEdIzmT1, &a.tEdIzmT2, &a.tEdIzmT3, &a.tEdIzmT4})
            *u = a.tEdIzmT;
    }
    // The pressure of columns named by their addresses is in the unit of its own column.
    if (a.columnsBySource && pressureUnitOf(a.tEdIzmP) != TPressureEdizm::peiUnknown)
        ctx._PressureEdizm = pressureUnitOf(a.tEdIzmP);
    // The actual temperature in the table's unit.
    if (a.EdIzmT == u"С" && a.tEdIzmT == u"К")
        a.DataT = QString::number(common::EnsureStrToFloat(a.DataT) + 273.15);
    else if (a.EdIzmT == u"К" && a.tEdIzmT == u"С")
        a.DataT = QString::number(common::EnsureStrToFloat(a.DataT) - 273.15);
    a.CurLine += 3;

    ProcessingGrid &grid = views.intervalGrid();
    ProcessingGrid &month = views.monthGrid();
    const QString heads[] = {u"Раб.объём ["_s + a.tEdIzmVr + u']', u"Ст.объём ["_s + a.tEdIzmVs + u']',
                             u"Давление ["_s + a.tEdIzmP + u']', u"Температ. ["_s + a.tEdIzmT + u']'};
    for (int c = 1; c <= 4; ++c) {
        grid.setCell(c, 0, heads[c - 1]);
        month.setCell(c, 0, heads[c - 1]);
    }
    grid.setCell(6, 0, u"Гл.№"_s);
    grid.setCell(7, 0, u"Раб.№"_s);
    views.setProgress(0, std::max(0, int(a.Data.size()) - a.CurLine));
}

void DecodeAgrRows(ProcessingContext &ctx, TArcInfo &a, AgrTable table,
                   const std::function<void(const TTabRec &, bool monthStart)> &accepted)
{
    const bool interval = table == AgrTable::Interval;
    const common::FormatSettings &fs = ctx.formats();
    ProcessingViews &views = ctx.views;
    ProcessingGrid &grid = views.intervalGrid();
    ProcessingGrid &month = views.monthGrid();
    const bool tc = isTcFamily(a.lo_devType);
    const int total = std::max(0, int(a.Data.size()) - a.CurLine);
    int *const posP[] = {nullptr, &a.pcDataP1, &a.pcDataP2, &a.pcDataP3, &a.pcDataP4, &a.pcDataP5, &a.pcDataP6};
    int *const posT[] = {nullptr, &a.pcDataT1, &a.pcDataT2, &a.pcDataT3, &a.pcDataT4};
    const Extras rowExtras = extrasOf(a);
    const bool withExtraChannels = interval && (a.lo_devType == 270 || a.FieldExists_DP || a.FieldExists_Tamb);
    const bool secondFlow290 = a.lo_devType == 290 && a.FlowNum == 2;
    const QString validStatus = interval ? u"0x8104"_s : u"0x8103"_s;
    const QString typeText = (a.lo_devType == 220 ? u"TK(TC)"_s : u"EK"_s) + QString::number(a.lo_devType);
    int rowsAccepted = 0;
    for (int i = a.CurLine; i < a.Data.size() && a.Data.bytesAt(i).size() >= 5; ++i) {
        const QString line = a.Data[i];
        TTabRec r;
        // A row whose moment does not decode is no record: logged and left out.
        try {
            r.rDateTime = common::DecodeStrToDatetime(AgrField(line, a.pcDateTime), fs);
        } catch (const ConversionError &e) {
            ctx._Outlog(AgrField(line, a.pcDateTime) + u": "_s + QString::fromUtf8(e.what()) + u"; запись пропущена."_s,
                        LogColour::Red);
            ++a.skippedRows;
            continue;
        }
        r.rVr = replDecDel(fieldAt(line, a.pcDataVr), fs);
        r.rVrU = replDecDel(fieldAt(line, a.pcDataVrU), fs);
        if (interval && tc)
            std::swap(r.rVr, r.rVrU);
        r.rVs = replDecDel(fieldAt(line, a.pcDataVs), fs);
        r.rVsU = replDecDel(fieldAt(line, a.pcDataVsU), fs);
        r.rP = replDecDel(fieldAt(line, a.pcDataP), fs);
        r.rT = replDecDel(fieldAt(line, a.pcDataT), fs);
        r.rKcompress = replDecDel(fieldAt(line, a.pcDataKcompress), fs);
        if (interval && a.pcDataKcompress == 0)
            r.rKcompress = a.rCcompress;
        r.rKcorrect = replDecDel(fieldAt(line, a.pcDataKcorrect), fs);
        if (withExtraChannels) {
            r.rDP = replDecDel(fieldAt(line, a.pcDataDP), fs);
            r.rTamb = replDecDel(fieldAt(line, a.pcDataTamb), fs);
            r.rQ = replDecDel(fieldAt(line, a.pcDataQ), fs);
        }
        QString *const rp[] = {nullptr, &r.rP1, &r.rP2, &r.rP3, &r.rP4, &r.rP5, &r.rP6};
        QString *const rt[] = {nullptr, &r.rT1, &r.rT2, &r.rT3, &r.rT4};
        for (int k = 1; k <= 6; ++k)
            if (rowExtras.p[k])
                *rp[k] = replDecDel(fieldAt(line, *posP[k]), fs);
        for (int k = 1; k <= 4; ++k)
            if (rowExtras.t[k])
                *rt[k] = replDecDel(fieldAt(line, *posT[k]), fs);
        r.rStVr = fieldAt(line, a.pcStVr);
        r.rStVs = fieldAt(line, a.pcStVs);
        if (!(interval && secondFlow290)) {
            r.rStVru = fieldAt(line, a.pcStVrU);
            r.rStVsU = fieldAt(line, a.pcStVsU);
        }
        r.rStP = fieldAt(line, a.pcStP);
        r.rStT = fieldAt(line, a.pcStT);
        r.rStSys = fieldAt(line, a.pcStSys);
        r.rStAe = fieldAt(line, a.pcStAe);
        // An unfinished interval record is stored as a regular one.
        if (interval && r.rStAe.compare(u"0x8103"_s, Qt::CaseInsensitive) == 0)
            r.rStAe = validStatus;
        const QString check =
            a.pcCheck >= 0 ? AgrField(line, a.pcCheck) : line.mid(line.lastIndexOf(u'\t') + 1).trimmed();
        r.rArcN = replDecDel(AgrField(line, a.pcArcN), fs);
        if (interval && tc)
            r.rGlob = r.rArcN;
        else if (a.pcGlob >= 0)
            r.rGlob = replDecDel(AgrField(line, a.pcGlob), fs);
        else
            r.rGlob = a.pcStAe > 0 ? replDecDel(AgrField(line, a.pcStAe + 1), fs) : u" "_s;

        const QString when = ctx.formatMoment(r.rDateTime);
        if (r.rGlob == u" " || r.rArcN == u" ") {
            ctx._Outlog(when + u": Запись не соответствует заданному формату."_s, LogColour::Red);
            ++a.skippedRows;
            continue;
        }
        if (AgrCheckFailed(check)) {
            ctx._Outlog(when + u": Ошибка контрольной суммы. "_s + typeText + u" №"_s + a.sSerNum, LogColour::Red);
            ++a.skippedRows;
            continue;
        }
        ++rowsAccepted;
        if (!grid.cell(0, grid.rowCount() - 1).isEmpty())
            grid.setRowCount(grid.rowCount() + 1);
        const int row = grid.rowCount() - 1;
        const QString cells[] = {when, r.rVr, r.rVs, r.rP, r.rT, r.rStSys, r.rGlob, r.rArcN};
        for (int c = 0; c < 8; ++c)
            grid.setCell(c, row, cells[c]);
        a.CurDate = r.rDateTime;
        bool monthStartRow = false;
        const QDateTime dayStartAt(a.CurDate.date(), QTime(a.BegOfDay, 0));
        const QDateTime monthStart(QDate(a.CurDate.date().year(), a.CurDate.date().month(), 1), QTime(a.BegOfDay, 0));
        if (r.rStAe != validStatus) {
            ctx._Outlog(when + u": Сообщение -"_s + r.rStAe + u" в системном журнале"_s, LogColour::Red);
        } else {
            if (a.CurDate == monthStart && !a.monthStartsUnknown) {
                if (!month.cell(0, month.rowCount() - 1).isEmpty())
                    month.setRowCount(month.rowCount() + 1);
                const int m = month.rowCount() - 1;
                const QString mcells[] = {when, r.rVr, r.rVs, r.rP, r.rT};
                for (int c = 0; c < 5; ++c)
                    month.setCell(c, m, mcells[c]);
                monthStartRow = true;
                ctx._Outlog(u"Начало месяца "_s + when, LogColour::Blue);
            }
            if (a.CurDate == dayStartAt && !a.monthStartsUnknown)
                ctx._Outlog(u"Начало дня "_s + when, LogColour::Blue);
        }
        accepted(r, monthStartRow);
        views.setProgress(rowsAccepted, total);
    }
}

void _ProcessActualValues(ProcessingContext &ctx, TArcInfo &a)
{
    enum Kind { Volume, Pressure, Temperature };
    struct Step
    {
        const QString &channel;
        const QString &common;
        const QString *archive;
        Kind kind;
    };
    const Step steps[] = {{a.CNumVr, a.DataVr, &a.DataVrU, Volume},
                          {a.CNumVs, a.DataVs, &a.DataVsU, Volume},
                          {a.CNumP, a.DataP, nullptr, Pressure},
                          {a.CNumT, a.DataT, nullptr, Temperature}};
    for (const Step &s : steps) {
        // A counter the head does not give (the TC line's heads carry none) has nothing to store.
        if (s.common.trimmed().isEmpty())
            continue;
        bool ok = false;
        const qint64 channel = s.channel.trimmed().toLongLong(&ok);
        if (!ok)
            throw ConversionError(u"Неверный номер канала: '%1'"_s.arg(s.channel.trimmed()));
        // A reading that does not decode is left out; the file's rows are still stored.
        QVariant common, archive;
        try {
            common = requiredNumber(s.common);
            archive = s.archive ? common::EnsureStrToVarFloat(*s.archive) : QVariant();
        } catch (const ConversionError &e) {
            ctx._Outlog(u"Текущее значение канала №"_s + s.channel.trimmed() + u" не записано: "_s
                            + QString::fromUtf8(e.what()),
                        LogColour::Red);
            ++a.skippedRows;
            continue;
        }
        if (s.kind == Temperature)
            common = common::Convert2Celsius(common);
        else if (s.kind == Pressure)
            common = Convert2Bar(common.toDouble(), ctx._PressureEdizm);

        common::IBQuery &count = ctx.db.statement(u"qCountActValues"_s);
        SetParamByName(count, u"pactDate"_s, a.dtDateOfReadout);
        SetParamByName(count, u"pChanNum"_s, channel);
        SetParamByName(count, u"pFN"_s, a.FlowNum);
        count.open();
        const bool exists = !count.eof() && count.value(0).toLongLong() > 0;
        count.close();
        // A settable reading the head does not give keeps the one stored for the moment.
        if (exists && archive.isNull()) {
            common::ExecIBQuery(ctx.db.IBDatabase1(),
                                u"UPDATE ActValues SET Common = :p1 WHERE ActDate = :p2 AND ChanNum = :p3 AND FlowNum = :p4"_s,
                                QVariantList{common, a.dtDateOfReadout, channel, a.FlowNum});
            ctx.views.processEvents();
            continue;
        }
        common::IBQuery &q = ctx.db.statement(exists ? u"qUpdateActValues"_s : u"qInsertActValues"_s);
        SetParamByName(q, u"pactDate"_s, a.dtDateOfReadout);
        SetParamByName(q, u"pChannum"_s, channel);
        SetParamByName(q, u"pFN"_s, a.FlowNum);
        SetParamByName(q, u"pArchive"_s, archive);
        SetParamByName(q, u"pCommon"_s, common);
        q.execute();
        ctx.views.processEvents();
    }
}

int _ProcessDailyArchiv(ProcessingContext &ctx, TArcInfo &a, const QString &aFileName)
{
    try {
        DecodeAgrHead(ctx, a, AgrTable::Daily);

        // Writing.
        ctx._Outlog(u"Запись данных в базу"_s, LogColour::Green);
        UpdateAgrDeviceRow(ctx, a, a.FlowNum, aFileName);
        _ProcessActualValues(ctx, a);
    } catch (const common::FirebirdError &e) {
        return ctx.databaseFailure(e);
    } catch (const std::exception &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }

    // Each row replaces the stored row of the same numbers and date, several rows per round trip, all in the
    // file's transaction; its values made as it is written: a row whose volume, moment or record number does not
    // decode is logged and left out, the others are stored; pressure, temperature and the factors as far as they
    // decode.
    ctx._Outlog(u"Запись суточных значений"_s);
    const Extras extras = extrasOf(a);
    int stored = 0;
    try {
        common::UpsertBatch &q = ctx.db.upsert(u"DailyValues"_s);
        DecodeAgrRows(ctx, a, AgrTable::Daily, [&](const TTabRec &r, bool) {
            if (!AgrEventFits(ctx, a, r, u"DAILYVALUES"_s))
                return;
            const QString when = ctx.formatMoment(r.rDateTime);
            QVariantList v;
            try {
                int damaged = 0;
                const QVariant pressure = AgrOptionalValue(ctx, when, r.rP, QVariant(), damaged);
                const QVariant temperature = AgrOptionalValue(ctx, when, r.rT, QVariant(), damaged);
                v = QVariantList{
                    a.devNum, a.FlowNum, r.rDateTime, AgrColumnValue(r.rVs, a.pcDataVs),
                    AgrColumnValue(r.rVsU, a.pcDataVsU), AgrColumnValue(r.rVr, a.pcDataVr),
                    AgrColumnValue(r.rVrU, a.pcDataVrU),
                    temperature.isNull() ? temperature : common::Convert2Celsius(temperature),
                    pressure.isNull() ? pressure : QVariant(Convert2Bar(pressure.toDouble(), ctx._PressureEdizm)),
                    r.rStAe, common::CorrectorStatusStrToInt(r.rStSys), common::CorrectorStatusStrToInt(r.rStVr),
                    common::CorrectorStatusStrToInt(r.rStVs), common::CorrectorStatusStrToInt(r.rStP),
                    common::CorrectorStatusStrToInt(r.rStT),
                    a.pcDataKcorrect > 0 ? AgrOptionalValue(ctx, when, r.rKcorrect, 0.0, damaged) : QVariant(),
                    isTcFamily(a.lo_devType) || a.pcDataKcompress == 0
                        ? QVariant()
                        : AgrOptionalValue(ctx, when, r.rKcompress, QVariant(), damaged),
                    toInt(r.rGlob), toInt(r.rArcN)};
                const QString *const rp[] = {nullptr, &r.rP1, &r.rP2, &r.rP3, &r.rP4, &r.rP5, &r.rP6};
                const QString *const rt[] = {nullptr, &r.rT1, &r.rT2, &r.rT3, &r.rT4};
                for (int k = 1; k <= 6; ++k)
                    v << (extras.p[k] ? AgrOptionalValue(ctx, when, *rp[k], QVariant(), damaged) : QVariant());
                for (int k = 1; k <= 4; ++k)
                    v << (extras.t[k] ? AgrOptionalValue(ctx, when, *rt[k], QVariant(), damaged) : QVariant());
                a.skippedRows += damaged;
            } catch (const ConversionError &e) {
                ctx._Outlog(when + u": Ошибка при сохранении записи суточного архива; "_s + QString::fromUtf8(e.what())
                                + u"; запись пропущена."_s,
                            LogColour::Red);
                ++a.skippedRows;
                return;
            }
            q.add(v);
            ++stored;
        });
        q.flush();
    } catch (const ConversionError &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    } catch (const std::exception &e) {
        return ctx.databaseFailure(e);
    }
    a.storedRows += stored;
    return 0;
}

}  // namespace quorvel::processing
