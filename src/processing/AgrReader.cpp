/*
 * Reads an AGR file and carries it into the database. _acDS200Proc hands a parameter file to
 * ProcessAgrParamFile; any other file must pass the checks on its leading lines before the archive
 * line and head fill a TArcInfo. The device card is then ensured, and storeArchive picks the
 * storing step by archive number. That TArcInfo travels by reference, so the steps share its
 * channel numbers and its counts of stored and skipped records, which decide the result when a
 * step returns 0. Unreadable content is raised as ConversionError and ends as 5, while a
 * FirebirdError goes to databaseFailure.
 */
#include "processing/AgrReader.h"

#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/Error.h"
#include "common/FirebirdUtils.h"
#include "common/ReadoutFileLimits.h"
#include "common/Utils.h"
#include "common/Win1251.h"
#include "processing/DevNumFromFile.h"
#include "processing/ProcessingDatabase.h"
#include "processing/UnitConversion.h"

#include <algorithm>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;
using common::ConversionError;

QString TArcInfo::head(const QString &key) const
{
    // Rows hold no "=": only the head's lines are decoded.
    for (qsizetype i = 0; i < Data.size(); ++i) {
        // Windows-1251 uses one byte per character, so "=" can be sought in the raw bytes and the
        // cut never splits a character. For ";DATERO=x" eq is 7: seven bytes are compared with the
        // key and the value starts at byte 8, untrimmed.
        const QByteArrayView bytes = Data.bytesAt(i);
        const qsizetype eq = bytes.indexOf('=');
        if (eq >= 0 && common::fromWin1251(bytes.first(eq)).compare(key, Qt::CaseInsensitive) == 0)
            return common::fromWin1251(bytes.sliced(eq + 1));
    }
    return {};
}

const QStringList &AgrDeviceTypes()
{
    // The order carries meaning: AgrDeviceFamily returns the index in this list for a type that
    // none of its texts matches, so an entry inserted in the middle changes such codes.
    static const QStringList kTypes{u"TC210"_s,    u"TC215"_s,    u"TC220"_s,  u"EK220"_s, u"EK260"_s,
                                    u"EK270"_s,    u"EK280"_s,    u"EK280R"_s, u"EK290"_s, u"BK-G4_TC"_s,
                                    u"BK-G6_TC"_s, u"TK220"_s,    u"ОРН-TK12"_s, u"ЭK270"_s, u"ОРН-ЭK22"_s};
    return kTypes;
}

int AgrDeviceFamily(const QString &deviceType)
{
    // "EK280" reads the archives of "EK280R" and belongs to its family.
    static const QList<QPair<QString, int>> kFamilies{
        {u"EK260"_s, 260},    {u"EK270"_s, 270},    {u"ЭK270"_s, 270}, {u"ОРН-ЭK22"_s, 270},
        {u"TC210"_s, 210},    {u"TC215"_s, 215},    {u"TC220"_s, 220}, {u"EK280"_s, 280},
        {u"EK290"_s, 290},    {u"BK-G4_TC"_s, 270}, {u"BK-G6_TC"_s, 270}, {u"ОРН-TK12"_s, 220},
        {u"TK220"_s, 220}};
    // The given type is searched for each text, not the reverse, so "EK280R" hits "EK280" and
    // gives 280.
    for (const auto &[text, code] : kFamilies)
        if (deviceType.contains(text, Qt::CaseInsensitive))
            return code;
    // "EK220" contains none of the texts above and gets its list index, 3. The -1 remains for
    // unlisted types, which _acDS200Proc turns away before it asks for the family.
    for (int i = 0; i < AgrDeviceTypes().size(); ++i)
        if (AgrDeviceTypes()[i].compare(deviceType, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Fields count from 0: in "M<tab>Archiv 3<tab>123<tab>EK270" field 1 is "Archiv 3" and field 3 the
// type.
QString AgrField(const QString &line, int n)
{
    return _MidDelStr(line, u'\t', n);
}

QVariant AgrColumnValue(const QString &text, int position)
{
    const QVariant v = common::EnsureStrToVarFloat(text);
    if (v.isNull() && position > 0)
        throw ConversionError(u"Пустое значение"_s);
    return v;
}

QVariant AgrOptionalValue(ProcessingContext &ctx, const QString &when, const QString &text, const QVariant &blank,
                          int &damaged)
{
    // Blank is tested before the conversion, so an empty field, which AgrField delivers as " ",
    // yields the caller's substitute and is not counted as damage.
    if (text.trimmed().isEmpty())
        return blank;
    // Just the ConversionError is absorbed here; anything else thrown reaches the caller.
    try {
        return common::EnsureStrToVarFloat(text);
    } catch (const ConversionError &e) {
        ctx._Outlog(when + u": "_s + QString::fromUtf8(e.what()) + u"; значение не записано."_s, LogColour::Red);
        ++damaged;
        return QVariant();
    }
}

bool AgrHasExtraColumn(const TArcInfo &a, bool pressure, int k)
{
    if (a.columnsBySource) {
        // The leading 0 lets k count from 1. The range test stands before the subscript, so k = 0
        // or 7 gives false without reading outside the array.
        const int p[] = {0, a.pcDataP1, a.pcDataP2, a.pcDataP3, a.pcDataP4, a.pcDataP5, a.pcDataP6};
        const int t[] = {0, a.pcDataT1, a.pcDataT2, a.pcDataT3, a.pcDataT4};
        return pressure ? k >= 1 && k <= 6 && p[k] > 0 : k >= 1 && k <= 4 && t[k] > 0;
    }
    if (a.lo_devType == 280)
        return true;
    // Odd columns belong to flow 1, even ones to flow 2. Archive 3 is below 21 and has pressures
    // 1, 3, 5 and temperatures 1, 3; archive 23 has pressures 2, 4, 6 and temperatures 2, 4.
    return a.lo_devType == 290 && (k % 2 == 1) == (a.ArcType < 21);
}

QHash<QString, int> AgrColumnsBySource(const QString &header, ArchiveKind kind, bool tcLine)
{
    QStringList fields = header.section(u'\n', 0, 0).split(u'\t');
    for (QString &f : fields)
        f = f.trimmed();
    // The marker "#" stands before the first column's name; files written before the first column was named
    // leave it unnamed.
    if (!fields.isEmpty())
        fields[0] = fields[0].mid(1).trimmed();
    // The names end at the first blank field. The search starts at 1 because field 0 may rightly
    // be blank: "#", "A", "B", "", "C" finds 3 and keeps the first three fields, so the kept
    // positions still equal the row's field numbers.
    const qsizetype blank = fields.indexOf(QString(), 1);
    if (blank > 0)
        fields.resize(blank);
    return ArchiveFieldColumns(kind, fields, tcLine);
}

int AgrNumberField(const QHash<QString, int> &bySource, const QString &header, const QString &field)
{
    if (const auto it = bySource.constFind(field); it != bySource.constEnd())
        return *it;
    // AgrField gives "#" for an unnamed first column; dropping the marker leaves nothing.
    const bool firstNamed = !AgrField(header, 0).mid(1).trimmed().isEmpty();
    // Field 0 stands in for the record number alone. A global number the header does not name
    // throws, whether the first column is named or not.
    if (field == u"ARCNUM" && !firstNamed)
        return 0;
    throw ConversionError(field == u"ARCNUM"
                              ? u"В заголовке таблицы нет столбца номера записи в архиве (источник n:0A20)"_s
                              : u"В заголовке таблицы нет столбца глобального номера записи (источник 0001:01F8)"_s);
}

QVariant AgrDeviceText(ProcessingContext &ctx, TArcInfo &info, const QString &column, const QString &text,
                       const QString &what)
{
    // An EK290 updates two flow rows from one file, so a refused text comes here twice; the set
    // keeps the log line and the count at one. Callers must spell the column the same way each
    // time.
    if (info.textsLeftOut.contains(column))
        return QVariant();
    // fitText can shorten the string it is given, so it works on a copy and the file's own text is
    // returned.
    QString fitted = text;
    if (ctx.fitText(u"DEVICES"_s, column, fitted, what, false))
        return text;
    info.textsLeftOut.insert(column);
    ++info.skippedRows;
    return QVariant();
}

bool AgrEventFits(ProcessingContext &ctx, TArcInfo &info, const TTabRec &r, const QString &table)
{
    // An event code the column cannot hold is no record of the device: logged and left out.
    const int width = ctx.db.textColumnLength(table, u"STAE"_s);
    // A width of 0 or less turns the check off and every code passes.
    if (width <= 0 || r.rStAe.size() <= width)
        return true;
    ctx._Outlog(ctx.formatMoment(r.rDateTime) + u": Код события '"_s + r.rStAe + u"' длиннее "_s + QString::number(width)
                    + u" знаков; запись пропущена."_s,
                LogColour::Red);
    // The skipped row is counted here, so a caller that gets false leaves the row out without
    // counting it again.
    ++info.skippedRows;
    return false;
}

bool AgrCheckFailed(const QString &check)
{
    // The first form must be the whole text in exactly this case; the second may stand anywhere,
    // in any case. Other texts, a blank one included, do not count as a failure.
    return check == u"CRCError" || check.contains(u"CRC ERR"_s, Qt::CaseInsensitive);
}

namespace {

qint64 toInt64(const QString &text, const QString &what)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    // Blank text, stray characters and numbers beyond 64 bits all fail the conversion and end
    // here.
    if (!ok)
        throw ConversionError(what + u": '"_s + text.trimmed() + u'\'');
    return v;
}

// A channel number of the undisturbed volumes: Null when the head has none that is a number.
QVariant channelParam(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? QVariant(v) : QVariant();
}

// Archives without a storing step write nothing beyond the device card here.
int storeArchive(ProcessingContext &ctx, TArcInfo &info)
{
    // Numbers n and n + 20 are the same kind of archive for flow 1 and flow 2, so they share a
    // step, which can tell them apart by the archive's FlowNum or ArcType.
    switch (info.ArcType) {
    case 1:
    case 21: return _ProcessMonArchiv1(ctx, info);
    case 2:
    case 22: return _ProcessMonArchiv2(ctx, info);
    case 3:
    case 23: return _ProcessIntervalArchiv(ctx, info);
    case 4:
    case 24: return _ProcessSysStatArchiv(ctx, info);
    case 5:
    case 25: return _ProcessAuditArchiv(ctx, info);
    case 7:
    case 27: return _ProcessDailyArchiv(ctx, info, ctx.fileName);
    default: return 0;
    }
}

}  // namespace

void SaveDeviceCardToDB(ProcessingContext &ctx, const QString &aDevType, const QString &aSWVersion, qint64 aSerNum)
{
    common::IBQuery &select = ctx.db.statement(u"qSelectDevice"_s);
    SetParamByName(select, u"PDN"_s, aSerNum);
    SetParamByName(select, u"PDT"_s, aDevType);
    select.open();
    // At the end right after opening means no card with this number and type. The query is closed
    // before either path goes on, leaving the named statement free for its next run.
    const bool known = !select.eof();
    select.close();
    if (known)
        return;
    // Devices are keyed on number and flow: a number stored with another type keeps its card.
    const QString storedType = common::GetDeviceType(ctx.db.IBDatabase1(), aSerNum);
    // An empty type means the number is not stored at all, and a new card may be made.
    if (!storedType.isEmpty()) {
        ctx._Outlog(u"Прибор №%1 уже записан в базу с типом %2, карточка типа %3 не создана"_s.arg(aSerNum).arg(
                        storedType.trimmed(), aDevType),
                    LogColour::Red);
        return;
    }
    const int flows = aDevType == u"EK290" ? 2 : 1;
    for (int flow = 1; flow <= flows; ++flow) {
        common::IBQuery &insert = ctx.db.statement(u"qInsertDevice"_s);
        SetParamByName(insert, u"pDN"_s, aSerNum);
        SetParamByName(insert, u"pDT"_s, aDevType);
        SetParamByName(insert, u"pFN"_s, flow);
        // A null version becomes an empty text, not Null. _acDS200Proc passes an empty one too,
        // since the head's version arrives later through UpdateAgrDeviceRow.
        SetParamByName(insert, u"pSWVersion"_s, aSWVersion.isNull() ? QString(u""_s) : aSWVersion);
        SetParamByName(insert, u"pDayBound"_s, QVariant());
        SetParamByName(insert, u"pDayBoundPr"_s, QVariant());
        SetParamByName(insert, u"pInterval"_s, QVariant());
        insert.execute();
    }
    // Reached for a newly made card only, after the rows of all its flows are inserted.
    PlaceDeviceInProcessedFolder(ctx.db.IBDatabase1(), aSerNum);
    ctx.views.processEvents();
}

void UpdateAgrDeviceRow(ProcessingContext &ctx, TArcInfo &info, qint16 flowNum, const QString &fileName)
{
    const qint64 devNum = toInt64(info.sSerNum, u"Неверный номер прибора в строке архива"_s);
    // The order here must match kLetters and the arguments of the check below: W for Vr, N for Vs,
    // then P and T. The pointers lead into info, so derived numbers replace the head's for the log
    // line and the update that follow.
    QString *const numbers[] = {&info.CNumVr, &info.CNumVs, &info.CNumP, &info.CNumT};
    static const QChar kLetters[] = {u'W', u'N', u'P', u'T'};
    // Numbers the head does not give (or that are no numbers) are wrong ones: all four follow from the device
    // number, and the file says so.
    bool given = true;
    qint64 values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = numbers[i]->trimmed().toLongLong(&ok);
        given = given && ok;
    }
    if (!given || !common::AreDeviceChannelNumbersCorrect(devNum, values[0], values[1], values[2], values[3])) {
        for (int i = 0; i < 4; ++i)
            *numbers[i] = QString::number(common::CalcCorrectChanNum(devNum, kLetters[i]));
        // A head that gives the device number for every channel (the device keeps no channel numbers of its
        // own) names no wrong channel.
        const bool deviceNumberOnly = given && std::all_of(std::begin(values), std::end(values),
                                                           [&](qint64 v) { return v == devNum; });
        if (!deviceNumberOnly) {
            // Numeric but wrong numbers are just logged. Missing or unreadable ones also add to
            // skippedRows, which feeds the file's result.
            ctx._Outlog(u"Неправильные номера каналов в файле '"_s + fileName + u"'."_s);
            if (!given)
                ++info.skippedRows;
        }
    }
    ctx._Outlog(u"Присвоены номера каналов: №Vраб.=%1 №Vст.=%2 №P.=%3 №T.=%4."_s.arg(
        info.CNumVr, info.CNumVs, info.CNumP, info.CNumT));

    // What the file does not give (a unit, a version, the undisturbed channels) keeps the card's stored value.
    static const QStringList kKept{u"SWVersion"_s, u"NUChNum"_s, u"VUChNum"_s, u"UnitP"_s,     u"UnitT"_s,
                                   u"UnitV"_s,     u"UnitN"_s,   u"UnitVU"_s,  u"UnitNU"_s,    u"Period"_s,
                                   u"DayBound"_s,  u"DayBoundPr"_s};
    const QVariantList key{devNum, flowNum, info.cardType};
    std::unique_ptr<common::IBQuery> stored =
        common::OpenIBQuery(&ctx.db.IBDatabase1(),
                            u"SELECT %1 FROM Devices WHERE DevNum = :p1 AND FlowNum = :p2 AND Type = :p3"_s.arg(
                                kKept.join(u", "_s)),
                            key);
    // A column's place in kKept is also its place in the SELECT, so names passed here must be
    // spelt as in that list. Without a stored row, the file's value goes through even when blank.
    const auto keptUnlessGiven = [&](const QVariant &fromFile, const QString &column) {
        const bool blank = fromFile.isNull() || fromFile.toString().trimmed().isEmpty();
        return blank && !stored->eof() ? stored->value(int(kKept.indexOf(column))) : fromFile;
    };

    // An hour of 10 becomes 10:00. When the day start was left out this is Null, and both day
    // bound columns keep what the card holds.
    const QVariant dayBound =
        info.dayStartLeftOut ? QVariant() : QVariant(common::TimeOfDayDateTime(QTime(info.BegOfDay, 0)));
    common::IBQuery &q = ctx.db.statement(u"qUpdateDevice"_s);
    const auto text = [&](const QString &column, const QString &value, const QString &what) {
        return AgrDeviceText(ctx, info, column.toUpper(), value, what);
    };
    SetParamByName(q, u"pSWVersion"_s,
                   keptUnlessGiven(text(u"SWVersion"_s, info.head(u";DEVVSW"_s), u"Версия ПО прибора"_s), u"SWVersion"_s));
    SetParamByName(q, u"pVChNum"_s, info.CNumVr.toLongLong());
    SetParamByName(q, u"pNChNum"_s, info.CNumVs.toLongLong());
    SetParamByName(q, u"pPChNum"_s, info.CNumP.toLongLong());
    SetParamByName(q, u"pTChNum"_s, info.CNumT.toLongLong());
    SetParamByName(q, u"pNUChNum"_s, keptUnlessGiven(channelParam(info.CNumVsU), u"NUChNum"_s));
    SetParamByName(q, u"pVUChNum"_s, keptUnlessGiven(channelParam(info.CNumVrU), u"VUChNum"_s));
    SetParamByName(q, u"pDayBound"_s, keptUnlessGiven(dayBound, u"DayBound"_s));
    SetParamByName(q, u"pDayBoundPr"_s, keptUnlessGiven(dayBound, u"DayBoundPr"_s));
    const std::pair<const char16_t *, QString> units[] = {
        {u"UnitP", _EnsureTruePressureEdism(info.tEdIzmP)}, {u"UnitT", info.tEdIzmT},   {u"UnitV", info.tEdIzmVr},
        {u"UnitN", info.tEdIzmVs},                          {u"UnitVU", info.tEdIzmVrU}, {u"UnitNU", info.tEdIzmVsU}};
    // The parameter name is "p" plus the column, as "UnitP" gives "pUnitP". A unit too long for
    // its column comes back Null from text and so leaves the stored unit in place.
    for (const auto &[column, unit] : units) {
        const QString name = QString::fromUtf16(column);
        SetParamByName(q, u'p' + name, keptUnlessGiven(text(name, unit, u"Единица измерения"_s), name));
    }
    SetParamByName(q, u"pPeriod"_s, keptUnlessGiven(info.periodLeftOut ? QVariant() : QVariant(info.Period), u"Period"_s));
    SetParamByName(q, u"pDN"_s, devNum);
    SetParamByName(q, u"pFN"_s, flowNum);
    // Keyed on the card's own type: ";DEVICETYPE" may be spelt otherwise.
    SetParamByName(q, u"pDT"_s, info.cardType);
    q.execute();
    ctx.views.processEvents();
}

void UpdateAgrDeviceSettings(ProcessingContext &ctx, TArcInfo &info)
{
    ctx._Outlog(u"Запись данных в базу"_s, LogColour::Green);
    // Both calls share info, so the second one starts from the channel numbers the first left
    // there.
    if (info.lo_devType == 290) {
        UpdateAgrDeviceRow(ctx, info, 1, ctx.fileName);
        UpdateAgrDeviceRow(ctx, info, 2, ctx.fileName);
    } else {
        UpdateAgrDeviceRow(ctx, info, info.FlowNum, ctx.fileName);
    }
}

int _acDS200Proc(ProcessingContext &ctx)
{
    if (!GetDevnumFromTempFileAsLIS200ParametricAGR(ctx.fileName).isEmpty()) {
        // Database errors that ProcessAgrParamFile does not handle itself, such as those from
        // writing the device card, are turned into a result here.
        try {
            return ProcessAgrParamFile(ctx);
        } catch (const common::FirebirdError &e) {
            return ctx.databaseFailure(e);
        }
    }

    TArcInfo info;
    try {
        info.Data = common::Win1251Lines::split(common::ReadInputFile(ctx.fileName, 0, common::kMaxAgrFileBytes));
    } catch (const std::exception &e) {
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }
    // The archive line's mark holds no line break: a line holds it or none does.
    bool marked = false;
    for (qsizetype i = 0; i < info.Data.size() && !marked; ++i)
        marked = info.Data.bytesAt(i).contains("M\tArchiv ");
    // With fewer than two lines or no mark anywhere the result is 5. If the mark exists but the
    // first two lines are not in their places, the next test gives 1; it may index both lines
    // because the size was checked here.
    if (info.Data.size() < 2 || !marked)
        return 5;
    if (info.Data[0] != u"[DATA]" || !info.Data[1].startsWith(u'M'))
        return 1;

    try {
        const QString archiveLine = info.Data[1];
        bool ok = false;
        // The second word of field 1 is the archive number, and extra blanks between the words are
        // skipped: "Archiv 23" gives 23 and therefore flow 2.
        info.ArcType = AgrField(archiveLine, 1).section(u' ', 1, 1, QString::SectionSkipEmpty).toInt(&ok);
        if (!ok)
            throw ConversionError(u"Неверный номер архива: '%1'"_s.arg(AgrField(archiveLine, 1)));
        info.FlowNum = info.ArcType >= 21 ? 2 : 1;
        info.sSerNum = AgrField(archiveLine, 2);
        info.devNum = toInt64(info.sSerNum, u"Неверный номер прибора в строке архива"_s);
        info.cardType = AgrField(archiveLine, 3).trimmed();
        // A type longer than its column is kept cut: the device is known by that from here on.
        if (!ctx.fitText(u"DEVICES"_s, u"TYPE"_s, info.cardType, u"Тип прибора"_s, true))
            ++info.skippedRows;
        ctx.loadDeviceDayStarts(info.devNum);

        ctx.views.setValue(u"Тип архива"_s, QString::number(info.ArcType));
        ctx.views.setValue(u"Серийный номер"_s, info.sSerNum);
        ctx.views.setValue(u"Тип корректора"_s, info.cardType);

        // The moment is decoded before the card is saved, so a file without a usable one returns 5
        // and creates no device.
        const QString datero = info.head(u";DATERO"_s);
        try {
            info.dtDateOfReadout = common::DecodeStrToDatetime(datero, ctx.formats());
        } catch (const std::exception &e) {
            ctx._Outlog(u"Дата создания архива некорректна: '"_s + datero + u"' Проверьте настройки компьютера. "_s
                            + QString::fromUtf8(e.what()),
                        LogColour::Red);
            return 5;
        }
        ctx.views.setValue(u"Дата считывания"_s, ctx.formatMoment(info.dtDateOfReadout));

        info.deviceType = info.head(u";DEVICETYPE"_s).trimmed();
        if (info.deviceType != info.cardType)
            ctx.views.setValue(u"Тип корректора (заголовок)"_s, info.deviceType);
        // The whole name must match, since AgrDeviceFamily tests by containment: "EK270X" would
        // get 270 there but is refused here with 2.
        bool listed = false;
        for (const QString &type : AgrDeviceTypes())
            listed = listed || type.compare(info.deviceType, Qt::CaseInsensitive) == 0;
        if (!listed)
            return 2;
        info.lo_devType = AgrDeviceFamily(info.deviceType);

        SaveDeviceCardToDB(ctx, info.cardType, QString(u""_s), info.devNum);
        // A file finished after its job broke off lacks what was cut: its whole rows are stored, and it says so.
        if (const QString cut = info.head(QString::fromLatin1(common::kAgrCutOffKey)).trimmed(); !cut.isEmpty()) {
            // "0" means no partial record was dropped; another value is reported as the number of
            // bytes discarded.
            ctx._Outlog(u"Файл закончен после обрыва считывания: "_s
                            + (cut == u"0" ? u"записи после последней целой могли не быть считаны"_s
                                           : u"последняя запись считана не до конца и не записана (отброшено байт: "_s
                                                 + cut + u')'),
                        LogColour::Red);
            ++info.skippedRows;
        }
        const int code = storeArchive(ctx, info);
        // A step's own 5 or 8 passes unchanged; a 0 is replaced by the result of the counts, so
        // left-out records still show.
        return code == 0 ? SkippedRecordsResult(info.storedRows, info.skippedRows) : code;
    } catch (const common::FirebirdError &e) {
        // Handlers are tried in order: this one stands first so that a database error is not
        // reported as an incorrect file with result 5.
        return ctx.databaseFailure(e);
    } catch (const std::exception &e) {
        ctx._Outlog(u"Некорректный файл архива!"_s, LogColour::Red);
        ctx._Outlog(QString::fromUtf8(e.what()), LogColour::Red);
        return 5;
    }
}

}  // namespace quorvel::processing
