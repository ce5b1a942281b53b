// The AGR parameter file: a section [Прибор] with the device's number, type and version, and "label=value"
// lines (a unit after "*"), stored in PARAMARC under the device and the moment of the read-out.
#include "processing/AgrReader.h"

#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/Win1251.h"
#include "processing/ProcessingDatabase.h"

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

// Labels spelt with look-alike letters of the other script, unified in this order (letter case ignored).
const QList<QPair<QString, QString>> &labelSpellings()
{
    static const QList<QPair<QString, QString>> kRules{
        {u"QpHПП"_s, u"QрHПП"_s}, {u"QpBПП"_s, u"QрBПП"_s}, {u"Qpmax"_s, u"Qрmax"_s}, {u"Pe.p"_s, u"Ре.p"_s},
        {u"Pe.T"_s, u"Ре.T"_s},   {u"T.HПП"_s, u"T.НПП"_s}, {u"Tc"_s, u"Tс"_s},       {u"Pe.К"_s, u"Ре.К"_s},
        {u"ПитOc"_s, u"ПитОс"_s}, {u"К.Пoд"_s, u"K.Под"_s}, {u"pc"_s, u"pс"_s},       {u"рс"_s, u"pс"_s},
        {u"рc"_s, u"pс"_s},       {u"Веpс"_s, u"Верс"_s}};
    return kRules;
}

// The value of the first line of exactly that name.
QString lineValue(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq) == name)
            return line.mid(eq + 1);
    }
    return {};
}

QString UnifyParamLabel(const QString &label)
{
    QString result = label;
    for (const auto &[from, to] : labelSpellings())
        result.replace(from, to, Qt::CaseInsensitive);
    return result;
}

}  // namespace

int ProcessAgrParamFile(ProcessingContext &ctx)
{
    const QString &fileName = ctx.fileName;
    common::FirebirdDatabase &db = ctx.db.IBDatabase1();

    // The file read once, as far as an AGR file may reach, as INI text and as lines.
    common::IniDocument ini;
    QStringList sections, lines;
    try {
        const QByteArray bytes = common::ReadInputFile(fileName, 0, common::kMaxAgrFileBytes);
        ini = common::IniDocument::parse(bytes);
        sections = ini.sectionNames();
        lines = common::SplitTextLines(common::fromWin1251(bytes));
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка при обработке ВФ архива параметров); "_s + QString::fromUtf8(e.what()));
        return 5;
    }
    const QString device = u"Прибор"_s;
    const QString number = ini.value(device, u"DEVICENO (KNo)"_s);
    QString type = ini.value(device, u"DEVICETYPE"_s);
    if (type.isEmpty())
        type = u"EK270"_s;
    QString version = ini.value(device, u"Верс"_s);
    if (version.isEmpty())
        version = u"?.?"_s;
    // Texts longer than their columns: the type (a name) is kept cut, the version left out.
    int leftOut = 0;
    if (!ctx.fitText(u"DEVICES"_s, u"TYPE"_s, type, u"Тип прибора"_s, true))
        ++leftOut;
    if (!ctx.fitText(u"DEVICES"_s, u"SWVERSION"_s, version, u"Версия ПО прибора"_s, false)) {
        ++leftOut;
        version.clear();
    }
    bool numeric = false;
    const qint64 iniNumber = number.trimmed().toLongLong(&numeric);
    if (numeric)
        SaveDeviceCardToDB(ctx, type, version, iniNumber);

    for (const QString &table : {u"paramarc"_s, u"paramdict"_s}) {
        if (!common::TableExists(table, db)) {
            ctx._Outlog(u"Невозможно обработать архив параметров: not TableExists('"_s + table.toUpper() + u"')"_s,
                        LogColour::Red);
            return 5;
        }
    }

    // The number the lines give; when only the INI reading finds it (blanks around "="), that one.
    QString devText = lineValue(lines, u"DEVICENO (KNo)"_s);
    if (devText.isEmpty())
        devText = number;
    bool devOk = false;
    const qint64 devNum = devText.trimmed().toLongLong(&devOk);
    if (!devOk) {
        ctx._Outlog(u"Некорректный № корректора в файле архива параметров: "_s + devText, LogColour::Red);
        return 5;
    }

    QString moment = lineValue(lines, u"DeviceDateTime"_s);
    if (moment.isEmpty())
        moment = lineValue(lines, u"DateTime"_s);
    QDateTime readout;
    if (moment.isEmpty()) {
        readout = QDateTime::currentDateTime();
        readout = readout.addMSecs(-readout.time().msec());
    } else {
        try {
            readout = common::DecodeStrToDatetime(moment, ctx.formats());
        } catch (const std::exception &) {
            ctx._Outlog(u"Некорректная дата считывания в файле архива параметров: "_s + moment, LogColour::Red);
            return 5;
        }
    }

    // One statement prepared once, run per line in the file's transaction.
    common::IBQuery &store = ctx.db.statement(u"qUpdOrInsParamArc"_s);
    int stored = 0, skipped = leftOut;
    for (const QString &line : lines) {
        const QString bare = QString(line).remove(u'[').remove(u']');
        bool isSection = false;
        for (const QString &s : sections)
            isSection = isSection || s.compare(bare, Qt::CaseInsensitive) == 0;
        if (isSection)
            continue;
        if (line.contains(u"DEVICETYPE="_s, Qt::CaseInsensitive) || line.contains(u"DEVICENO (KNo)="_s, Qt::CaseInsensitive)
            || line.contains(u"DateTime="_s, Qt::CaseInsensitive))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;  // no parameter on this line
        if (eq == 0) {
            ctx._Outlog(u"Нечитабельный параметр в файле архива параметров (пустая аббревиатура): "_s + line);
            continue;
        }
        const QString label = UnifyParamLabel(line.left(eq));
        QString value = line.mid(eq + 1);
        QString unit = u""_s;
        const qsizetype star = value.indexOf(u'*');
        if (star >= 0) {
            unit = value.mid(star + 1);
            value = value.left(star);
        }
        if (value.isEmpty()) {
            ctx._Outlog(u"Пустое значение в файле архива параметров: "_s + line);
            continue;
        }
        const auto fail = [&](const QString &why) {
            ctx._Outlog(u"Ошибка при обработке строки ВФ архива параметров: )"_s + line + u"; "_s + why, LogColour::Red);
        };
        // Longer than the columns of PARAMARC hold: the line is left out.
        if (label.size() > 20 || value.size() > 20 || unit.size() > 10) {
            fail(u"значение не помещается в поле БД"_s);
            ++skipped;
            continue;
        }
        try {
            store.close();
            SetParamByName(store, u"p1"_s, devNum);
            SetParamByName(store, u"p2"_s, readout);
            SetParamByName(store, u"p3"_s, label);
            SetParamByName(store, u"p4"_s, value);
            SetParamByName(store, u"p5"_s, unit);
            store.execute();
            ++stored;
        } catch (const std::exception &e) {
            // The file's work is rolled back and the file waits for a later pass.
            fail(QString::fromUtf8(e.what()));
            return 8;
        }
        ctx.views.processEvents();
    }
    if (skipped > 0)
        return SkippedRecordsResult(stored, skipped);
    ctx._Outlog(u"Файл параметров \""_s + fileName + u"\" успешно обработан."_s);
    return 0;
}

}  // namespace quorvel::processing
