/*
 * Collects the lines of one section until the next header line arrives, then hands the finished
 * section to the reader for its kind. The readers share one KprgPass: the device section fills the
 * controller record and writes the database rows, and the mask section leaves the list that the
 * sensors section is measured against, so the mask has to come before the sensors. A false from
 * the device reader stops the parse with result 4, while the other readers log what they dislike
 * and let the walk go on. An exception that leaves a reader also ends the parse with 4.
 */
#include "processing-programs/KprgArchive.h"

#include "common/Conversions.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"
#include "processing/ProcessingDatabase.h"

#include <QDateTime>
#include <QFileInfo>

#include <optional>

namespace quorvel::processing_programs {

using namespace Qt::Literals::StringLiterals;
using processing::ProcessingContext;

namespace {

// The controller's folder of new objects among the KPRG customers.
const QString kNewObjectFolder = u"[Новый Объект]"_s;

// CUSTNUM is not in the SET list, so a known controller keeps the customer it is assigned to when
// another archive of it is read.
const QString kUpdateDevice = u"UPDATE DEVICE SET DEVTYPE = :pDEVTYPE, LASTCONN = :pLASTCONN WHERE DEVNUM = :pDEVNUM"_s;
const QString kInsertDevice = u"INSERT INTO DEVICE (DEVNUM, DEVTYPE, CUSTNUM, LASTCONN) "
                              u"VALUES (:pDEVNUM, :pDEVTYPE, :pC_CUSTNUM, :pLASTCONN)"_s;
// MATCHING on number and tag keeps one row per controller and tag. The statement overwrites
// whatever is there, so the caller has to test first whether its value is the newer one, as
// StoreFileCreated does.
const QString kUpsertCurParam = u"UPDATE OR INSERT INTO KPRG_CURPARAM (KPRGNUM, PARAMTAG, PARAMVALUE, PARAMDATE) "
                                u"VALUES (:pKPRGNUM, :pPARAMTAG, :pPARAMVALUE, :pPARAMDATE) "
                                u"MATCHING (KPRGNUM, PARAMTAG)"_s;

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Adds the SQL text under the name at the first use and gives back the stored statement later. The
// text is ignored once the name is known, so one name must always go with the same SQL.
common::IBQuery &statement(ProcessingContext &ctx, const QString &name, const QString &sql)
{
    if (!ctx.db.hasStatement(name))
        ctx.db.addStatement(name, sql);
    return ctx.db.statement(name);
}

// The controller of one parse.
struct KprgDevice
{
    // -1 stands for "no number read"; SaveKprgDeviceMain refuses such a record.
    qint64 number = -1;
    QString type;
    QDateTime readout;
    QDateTime storedLastConn;  // invalid: no row, or no read-out stored
    qint64 storedRegister = -1;
    double swVersion = 0;
    qint64 registerWord = 0;
};

// Built by position in ParseKprgArchive, so the order of these members matters. The context is
// held by reference, and the pass must not outlive the call.
struct KprgPass
{
    ProcessingContext &ctx;
    QString fileName;
    KprgDevice dev;
    // Sensor line i belongs to entry i. ReadKprgSensors compares the length of the list, so an
    // entry with an empty value still has to take its place.
    QStringList mask;  // the mask value of each sensor position
};

bool isKprgType(const QString &type)
{
    for (const QString &t : {u"KPRG"_s, u"KMT-02"_s, u"KMT-03"_s, u"BPEK-04ex"_s})
        if (type.compare(t, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The customer number of the folder of new objects, made when missing (inside the call's transaction).
int NewObjectFolderCustNum(common::FirebirdDatabase &db)
{
    const QString find = u"SELECT FIRST 1 CUSTNUM FROM Z_CUST WHERE NAME = :p1"_s;
    QVariant cust = common::GetQueryAloneFieldValue(db, find, kNewObjectFolder, QVariant());
    if (cust.isNull()) {
        common::ExecIBQuery(db, u"INSERT INTO Z_CUST (NAME, KIND) VALUES (:p1, :p2)"_s,
                            QVariantList{kNewObjectFolder, u"new"_s});
        // The INSERT names only NAME and KIND, so the number of the new folder is found by running
        // the same lookup again. If that finds nothing either, the caller gets -1 and gives up.
        cust = common::GetQueryAloneFieldValue(db, find, kNewObjectFolder, QVariant());
    }
    return cust.isNull() ? -1 : cust.toInt();
}

// Checks that number, type and read-out time were all found, then updates the device row or adds
// it under the folder of new objects. It also fills storedLastConn, which StoreFileCreated needs,
// so it must run first.
bool SaveKprgDeviceMain(KprgPass &p)
{
    ProcessingContext &ctx = p.ctx;
    KprgDevice &d = p.dev;
    if (d.number == -1 || d.type.isEmpty() || !d.readout.isValid() || common::IsZeroDateTime(d.readout)) {
        ctx._Outlog(u"Не удалось разобрать основные параметры"_s);
        return false;
    }
    common::FirebirdDatabase &db = ctx.db.IBDatabase1();
    common::IBQuery &last = ctx.db.statement(u"qSelectMaxRoDT"_s);
    processing::SetParamByName(last, u"pDEVNUM"_s, d.number);
    last.open();
    // Whether a row came back decides between UPDATE and INSERT. A row with an empty last
    // connection still counts as present and leaves storedLastConn invalid.
    const bool present = !last.eof();
    d.storedLastConn = present && !last.value(0).isNull() ? last.value(0).toDateTime() : QDateTime();
    d.storedRegister = present && !last.value(1).isNull() ? last.value(1).toLongLong() : -1;
    last.close();
    if (present) {
        // LASTCONN never moves backwards: with a stored 12:00 and an archive read out at 09:00 the
        // same day, 12:00 is written back; with an archive of 15:00 it becomes 15:00.
        const QDateTime latest = d.storedLastConn.isValid() && d.storedLastConn > d.readout ? d.storedLastConn
                                                                                           : d.readout;
        processing::ExecuteWithParams(statement(ctx, u"qKprgUpdDevice"_s, kUpdateDevice),
                                      {{u"pDEVTYPE"_s, d.type}, {u"pLASTCONN"_s, latest}, {u"pDEVNUM"_s, d.number}});
    } else {
        const int folder = NewObjectFolderCustNum(db);
        if (folder < 0) {
            ctx._Outlog(u"Не найдена папка "_s + kNewObjectFolder);
            return false;
        }
        processing::ExecuteWithParams(statement(ctx, u"qKprgInsDevice"_s, kInsertDevice),
                                      {{u"pDEVNUM"_s, d.number},
                                       {u"pDEVTYPE"_s, d.type},
                                       {u"pC_CUSTNUM"_s, folder},
                                       {u"pLASTCONN"_s, d.readout}});
    }
    ctx._Outlog(u"Устройство "_s + d.type + u" № "_s + QString::number(d.number) + u" (Время прибора: "_s
                + ctx.formatMoment(d.readout) + u')');
    return true;
}

// "FileCreated": the file's birth time where the file system keeps it, else its last write.
void StoreFileCreated(KprgPass &p)
{
    const QFileInfo info(p.fileName);
    if (!info.exists())
        return;
    // Not every file system records a birth time, and Qt then returns an invalid one.
    const QDateTime born = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    const QString value = common::FormatDelphiDateTime(u"dd.mm.yyyy hh:nn:ss"_s, born.toLocalTime());
    const KprgDevice &d = p.dev;
    processing::ExecuteWithParams(p.ctx.db.statement(u"qInsOrUpdARCPARAM"_s), {{u"pDEVNUM"_s, d.number},
                                                                              {u"pPARAMDATE"_s, d.readout},
                                                                              {u"pPARAMTAG"_s, u"FileCreated"_s},
                                                                              {u"pPARAMVALUE"_s, value}});
    // The archive parameter above is stored for any read-out, but the current value changes only
    // when this archive is not older than the last one stored. storedLastConn holds the value from
    // before the update of the device row. Equal times pass, so reading the same archive again
    // refreshes the value.
    if (!d.storedLastConn.isValid() || d.storedLastConn <= d.readout)
        processing::ExecuteWithParams(statement(p.ctx, u"qKprgUpsertCurParam"_s, kUpsertCurParam),
                                      {{u"pKPRGNUM"_s, d.number},
                                       {u"pPARAMTAG"_s, u"FileCreated"_s},
                                       {u"pPARAMVALUE"_s, value},
                                       {u"pPARAMDATE"_s, d.readout}});
}

// Goes through the parameters in whatever order they come and saves once at the end. A false ends
// the whole parse, since no row can be stored without a valid identity.
bool ReadKprgDevice(KprgPass &p, const QStringList &lines)
{
    ProcessingContext &ctx = p.ctx;
    ctx._Outlog(u"[DEVICE] (записей: "_s + QString::number(lines.size()) + u')');
    // Starts from an empty record, so a second device section in the same file cannot inherit
    // values from the first.
    p.dev = {};
    for (int i = 0; i < lines.size(); ++i) {
        QString name, value;
        // The splitter has already dealt with the log, so a line it refuses is just passed over
        // and does not fail the section.
        if (!SplitKprgParamLine(ctx, lines.at(i), i, name, value))
            continue;
        // Names are compared in capitals, while the value keeps its own letter case. When a name
        // occurs twice, the later value wins.
        const QString key = name.toUpper();
        if (key == u"DEVICE NAME") {
            if (!isKprgType(value)) {
                ctx._Outlog(u"Не удалось разобрать параметр [Тип прибора]"_s);
                return false;
            }
            p.dev.type = value;
        } else if (key == u"DEVICE NUMBER") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok) {
                ctx._Outlog(u"Не удалось разобрать параметр [Номер прибора]"_s);
                return false;
            }
            p.dev.number = n;
        } else if (key == u"READOUT DATE AND TIME") {
            QDateTime at;
            if (!common::ConvStrToDateTimeBool(value, at, ctx.formats())) {
                ctx._Outlog(u"Не удалось разобрать параметр [Время прибора]"_s);
                return false;
            }
            p.dev.readout = at;
        } else if (key == u"SW VERSION") {
            // A full stop or a comma as the decimal mark, whatever the machine's settings.
            if (!common::ConvStrToFloatBool(value, p.dev.swVersion))
                throw common::ConversionError(u"'"_s + value + u"' is not a valid floating point value"_s);
        } else if (key == u"REGISTER") {
            // A bad software version or register word throws instead of returning false.
            // ParseKprgArchive catches it and logs it as an error, and the result is 4 either way.
            bool ok = false;
            p.dev.registerWord = value.toLongLong(&ok);
            if (!ok)
                throw common::ConversionError(u"'"_s + value + u"' is not a valid integer value"_s);
        }
    }
    // The device row is written before the file's creation time, which is stored under the same
    // number and depends on the earlier connection time found here.
    if (!SaveKprgDeviceMain(p))
        return false;
    StoreFileCreated(p);
    return true;
}

void ReadKprgMask(KprgPass &p, const QStringList &lines)
{
    ProcessingContext &ctx = p.ctx;
    ctx._Outlog(u"Mask (записей: "_s + QString::number(lines.size()) + u')');
    p.mask.clear();
    // The lines are joined with nothing between them, so an entry may run over a line end.
    // "1:A;2:" followed by "B;3:C" becomes "1:A;2:B;3:C" and gives the three values A, B and C.
    for (const QString &entry : lines.join(QString()).split(u';', Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty())
            continue;
        // Takes everything after the first colon, further colons included. An entry without a
        // colon adds an empty value and so still counts as a sensor position.
        p.mask << entry.section(u':', 1).trimmed();
    }
}

bool isInteger(const QString &text)
{
    bool ok = false;
    text.trimmed().toLongLong(&ok);
    return ok;
}

void ReadKprgSensors(KprgPass &p, const QStringList &lines)
{
    ProcessingContext &ctx = p.ctx;
    ctx._Outlog(u"[SENSORS] (записей: "_s + QString::number(lines.size()) + u')');
    // Without equal counts no line can be matched to its mask entry, so none is tested. This also
    // happens when no mask section came before.
    if (lines.size() != p.mask.size()) {
        ctx._Outlog(u"Ошибка: Кол-во не совпадает."_s);
        return;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(u'\t');
        const QStringList values = parts.value(2).split(u';');
        // At most 24 sensors are accepted: i = 23 is the last good position and i = 24 is logged
        // as an error. The line needs three tab-separated parts, as the settings are in the third.
        bool ok = i + 1 <= 24 && parts.size() >= 3;
        // Sensors out of use and short lines pass without further tests.
        if (ok && values.value(0).trimmed() != u"OFF" && values.size() >= 8)
            ok = isInteger(values.at(3)) && isInteger(values.at(6));
        // The logged position counts from 0, so the third sensor line appears as 2.
        if (!ok)
            ctx._Outlog(u"Ошибка при сохранении датчика "_s + QString::number(i));
    }
}

void ReadKprgSocket(KprgPass &p, const QStringList &lines)
{
    ProcessingContext &ctx = p.ctx;
    ctx._Outlog(u"SOCKET (записей: "_s + QString::number(lines.size()) + u')');
    for (const QString &line : lines) {
        const QString socket = line.section(u'\t', 0, 0).trimmed();
        // The text after the first tab must have at least three parts between semicolons:
        // "1<TAB>a;b" has two and is logged. Lines with an empty socket name are let through.
        if (line.section(u'\t', 1).split(u';').size() < 3 && !socket.isEmpty())
            ctx._Outlog(u"Ошибка1: "_s + line);
    }
}

// Nothing is stored from here. The work is done by SplitKprgParamLine, which logs the lines it
// cannot split, and the inner try keeps one failing line from stopping the rest.
void ReadKprgSystem(KprgPass &p, const QStringList &lines)
{
    ProcessingContext &ctx = p.ctx;
    try {
        for (int i = 0; i < lines.size(); ++i) {
            try {
                QString name, value;
                if (!SplitKprgParamLine(ctx, lines.at(i), i, name, value))
                    continue;
                const QString key = name.toUpper();
                if (key == u"DEVICE NAME" || key == u"DEVICE NUMBER" || key == u"READOUT DATE AND TIME")
                    continue;
            } catch (const std::exception &e) {
                ctx._Outlog(u"Ошибка1: "_s + errorText(e));
            }
        }
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка2: "_s + errorText(e));
    }
}

void ReadKprgArchiveSection(KprgPass &p, const QString &header, const QStringList &lines)
{
    ProcessingContext &ctx = p.ctx;
    // The first line is the column heading and is not counted as a record; the lower bound keeps
    // the count from going below 0.
    ctx._Outlog(header + u" (записей: "_s + QString::number(std::max<qsizetype>(lines.size() - 1, 0)) + u')');
    if (lines.isEmpty())
        return;
    // Three tabs in a row count as a single separator: "a<TAB><TAB><TAB>b<TAB>c" gives 3 columns,
    // not 5. The line is taken by value because replace changes it.
    auto columns = [](QString line) { return line.replace(u"\t\t\t"_s, u"\t"_s).split(u'\t').size(); };
    const qsizetype heading = columns(lines.first());
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        // A row with a different number of columns is reported and the check goes on. The row
        // number in the log counts from 0 after the heading, so the first data row is 0.
        if (columns(lines.at(i)) != heading)
            ctx._Outlog(header + u" кол-во столбцов в заголовке и в данных отличается, строка : "_s
                        + QString::number(i - 1));
        ctx.views.processEvents();
    }
}

}  // namespace

int GetKprgSectionKind(const QString &line)
{
    const QString h = line.trimmed().toUpper();
    // The device header also with the Cyrillic capital Es, or its UTF-8 bytes read back as Windows-1251, in
    // place of the Latin C.
    for (const QString &c : {u"C"_s, u"С"_s, u"РЎ"_s})
        if (h == u"[DEVI"_s + c + u"E]"_s || h == u"[DEVI"_s + c + u"E DATA]"_s)
            return 1;
    if (h == u"MASK:")
        return 2;
    if (h == u"[SENSORS]")
        return 3;
    if (h == u"[ARCHIVE 1]" || h == u"[ARCHIVE1]")
        return 4;
    if (h == u"[ARCHIVE 2]" || h == u"[ARCHIVE2]")
        return 5;
    if (h == u"[SYSTEM]")
        return 6;
    // This header has no reader, but it must be known all the same: otherwise it and the lines
    // below it would be added to the section before it.
    if (h == u"[CRC]")
        return 7;
    if (h == u"[ARCHIVE]")
        return 8;
    if (h == u"[SOCKET]")
        return 9;
    // Tells ParseKprgArchive that the line is content of the current section and not the start of
    // a new one.
    return 999;
}

bool SplitKprgParamLine(ProcessingContext &ctx, const QString &line, int position, QString &name, QString &value)
{
    name.clear();
    value.clear();
    // One leading tab is dropped, so that an indented "<TAB>name<TAB>value" still has exactly one
    // tab and takes the tab form.
    const QString text = line.startsWith(u'\t') ? line.mid(1) : line;
    const QString tail = QString::number(position) + u":   "_s + line;
    // The tab form is tried first and is final: if the name or the value is empty, the colon form
    // is not tried. A tab-separated value may hold colons, as a time does.
    if (text.count(u'\t') == 1) {
        name = text.section(u'\t', 0, 0).trimmed();
        value = text.section(u'\t', 1).trimmed();
        if (!name.isEmpty() && !value.isEmpty())
            return true;
        ctx._Outlog(u"Не удалось разобрать параметр "_s + tail);
        return false;
    }
    // Exactly one colon is allowed here, so "Start:12:30" makes three parts and is refused, while
    // "Start<TAB>12:30" would have been taken above.
    const QStringList parts = text.split(u':');
    if (parts.size() == 2 && !parts.at(0).trimmed().isEmpty() && !parts.at(1).trimmed().isEmpty()) {
        name = parts.at(0).trimmed();
        value = parts.at(1).trimmed();
        return true;
    }
    // A line with "pass" in it that comes this far is refused without a log entry, which keeps its
    // text out of the log.
    if (!text.contains(u"pass"_s, Qt::CaseInsensitive))
        ctx._Outlog(u"Не удалось распарсить строку "_s + tail);
    return false;
}

bool DecodeSensorStatusWord(const QString &text, int &status, std::array<int, 4> &groups)
{
    bool ok = false;
    const int word = text.trimmed().toInt(&ok);
    if (!ok) {
        status = -1;
        groups.fill(-1);
        return false;
    }
    status = word;
    QString bits;
    common::PadBinTo16(common::IntToBinText(word), bits);
    // Only the low 16 bits are split, while status keeps the full number. For example 4660 is 0001
    // 0010 0011 0100 in binary and gives the groups 1, 2, 3 and 4.
    bits = bits.right(16).rightJustified(16, u'0');
    for (int k = 0; k < 4; ++k)
        groups[k] = int(common::BIN2DEC(bits.mid(k * 4, 4)));
    return true;
}

int ParseKprgArchive(ProcessingContext &ctx, TxtLineSource &lines, const QString &fileName)
{
    KprgPass pass{ctx, fileName, {}, {}};
    struct Section
    {
        int kind;
        QString header;
        QStringList lines;
    };
    // Each section is read once the next one begins: the lines of one section are held at a time.
    std::optional<Section> section;
    // Tells a file without any known header, which ends in 4, from one whose sections were read.
    bool any = false;
    auto read = [&](const Section &s) {
        // A header with no lines under it counts as read, even for the device section, so it does
        // not fail the parse.
        if (s.lines.isEmpty())
            return true;
        switch (s.kind) {
        case 1: return ReadKprgDevice(pass, s.lines);
        case 2: ReadKprgMask(pass, s.lines); break;
        case 3: ReadKprgSensors(pass, s.lines); break;
        case 6: ReadKprgSystem(pass, s.lines); break;
        case 9: ReadKprgSocket(pass, s.lines); break;
        case 4:
        case 5:
        case 8: ReadKprgArchiveSection(pass, s.header, s.lines); break;
        default: break;
        }
        return true;
    };
    try {
        QString line;
        // The loop makes one more round after the last line with `more` false. That round reads
        // the last section, which no following header would close.
        for (bool more = lines.next(line);; more = lines.next(line)) {
            if (more && line.contains(u"*[KPRG Archive]"_s)) {
                ctx._Outlog(u"Разбор секции: *[KPRG Archive]"_s);
                continue;
            }
            if (more && line.startsWith(u"#("_s))
                continue;
            const int kind = more ? GetKprgSectionKind(line) : 999;
            if (more && kind == 999) {
                // Lines before the first header have no section to belong to and are dropped.
                if (section)
                    section->lines << line;
                continue;
            }
            // The finished section is read before the new one takes its place. A device failure
            // stops here, so the sections after it are not read.
            if (section && !read(*section))
                return 4;
            if (!more)
                break;
            section = Section{kind, line.trimmed(), {}};
            any = true;
        }
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(2): "_s + errorText(e));
        return 4;
    }
    if (!any) {
        ctx._Outlog(u"Не удалось разобрать файл"_s);
        return 4;
    }
    return 0;
}

}  // namespace quorvel::processing_programs
