#include "processing/RdtReader.h"

#include "common/CheckSums.h"
#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/LockWait.h"
#include "common/Win1251.h"
#include "processing/DevNumFromFile.h"
#include "processing/ProcessingDatabase.h"
#include "processing/SectionChecksums.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <optional>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 toDevNum(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : -1;
}

// "b;c;e" entries of a block or section list; other entries are passed over.
struct ListEntry
{
    int b = 0, c = 0, e = 0;
};
QList<ListEntry> listEntries(const QString &list)
{
    QList<ListEntry> entries;
    for (const QString &item : list.split(u'|')) {
        const QStringList parts = item.split(u';');
        if (parts.size() != 3)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const ListEntry entry{parts[0].toInt(&ok1), parts[1].toInt(&ok2), parts[2].toInt(&ok3)};
        if (ok1 && ok2 && ok3)
            entries << entry;
    }
    return entries;
}

// Appends header line i with its code to a block or section list.
void appendHeader(QString &list, int i, int code)
{
    if (i == 0)
        list = u"0;"_s + QString::number(code) + u';';
    else
        list += QString::number(i - 1) + u'|' + QString::number(i) + u';' + QString::number(code) + u';';
}

// Time from a file name "YYMMDD_hhmmss..._<device>.rdt"; invalid when it has none.
QDateTime timeFromFileName(const QString &fileName, const common::FormatSettings &formats)
{
    const QStringList parts = QFileInfo(fileName).fileName().section(u'.', 0, 0).split(u'_');
    if (parts.size() != 3 || parts[0].size() < 6 || parts[1].size() < 6)
        return {};
    const QString &d = parts[0];
    const QString &t = parts[1];
    const QString text = d.mid(4, 2) + u'.' + d.mid(2, 2) + u".20"_s + d.left(2) + u' ' + t.left(2) + u':'
                         + t.mid(2, 2) + u':' + t.mid(4, 2);
    common::FormatSettings fs = formats;
    fs.DateSeparator = u'.';
    fs.TimeSeparator = u':';
    fs.ShortDateFormat = u"dd.mm.yyyy"_s;
    QDateTime moment;
    return common::ConvStrToDateTimeBool(text, moment, fs) ? moment : QDateTime();
}

// The line breaks of a text, counted as the lines of a file are split (CR LF, CR or LF).
int lineBreaks(QStringView text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            ++n;
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n') {
            ++n;
        }
    }
    return n;
}

// The section's value in a checksum list "|101|102|".
bool verified(const QString &crcok, int type)
{
    return crcok.contains(u'|' + QString::number(type) + u'|');
}

}  // namespace

QString RdtBlockList(const QStringList &lines, int first, int end)
{
    QString list;
    for (int i = first; i <= end && i < lines.size(); ++i) {
        const int code = GSectionTypeByStr(lines[i]);
        if (code != -1)
            appendHeader(list, i, code);
        if (i == end && !list.isEmpty())
            list += QString::number(i);
    }
    return list;
}

void TDEVICERecord::clearVariants()
{
    DEVNUM = DEVTYPE = SWVERSION = DAYBOUND = PERIOD = CINT = CINAME = iFlowNum = QVariant();
}

QTime TDEVICERecord::dayBoundTime() const
{
    const QTime t = QTime::fromString(DAYBOUND.toString(), u"hh:mm:ss"_s);
    return t.isValid() ? t : QTime(10, 0);
}

RdtReader::RdtReader(ProcessingContext &context, std::unique_ptr<RdtArchiveSections> archives)
    : ctx(context), m_archives(std::move(archives))
{
    if (!m_archives)
        m_archives = std::make_unique<RdtArchiveSections>();
}

int _sfRDTProc(ProcessingContext &ctx)
{
    RdtReader reader(ctx);
    return reader._sfRDTProc();
}

void RdtReader::stepProgress()
{
    ctx.views.setProgress(++m_progress, m_progressMax);
}

void RdtReader::logSectionTitle(TRDTSectionType type)
{
    ctx._Outlog(SectionRDTTypeByInt(int(type)) + u" (записей: "_s + QString::number(SectionData.size()) + u')');
}

bool RdtReader::CRC_ALL_File(const QString &sFile, QString &crcok)
{
    crcok.clear();
    m_sectionChecks.clear();
    try {
        QString text = common::fromWin1251(common::ReadInputFile(sFile, 0, common::kMaxRdtFileBytes));
        text.replace(u"*["_s, u"["_s);
        // The elements, their parts and the forms of their checksums are views of the text, never copies.
        // The line of the file each element begins on (its header line), counted as the lines of the file are.
        int line = 0;
        int nextLine = 0;
        for (const QStringView element : SplittViews(text, u"\r\n[")) {
            line = nextLine;
            nextLine = line + lineBreaks(element) + 1;
            const QList<QStringView> parts = SplittViews(element, u"#(");
            if (parts.size() != 2) {
                try {
                    const qsizetype close = element.indexOf(u']');
                    const QString name = (close < 0 ? element : element.first(close)).toString().toUpper();
                    if (name.size() < 30 && !name.contains(u"CORRECTOR ARCHIVE") && !name.contains(u"BPEK ARCHIVE")
                        && !name.contains(u"KPRG ARCHIVE") && !name.contains(u"SPG 761"))
                        ctx._Outlog(u"Не удалось разобрать CRC секции: "_s + name);
                    if (SectionRDTTypeByStr(u'[' + name + u']') != TRDTSectionType::rdtXZ)
                        m_sectionChecks.insert(line, parts.size() < 2 ? SectionCheck::NoChecksum
                                                                      : SectionCheck::SeveralChecksums);
                } catch (const std::exception &e) {
                    ctx._Outlog(u"Ошибка5: "_s + QString::fromUtf8(e.what()));
                }
                continue;
            }
            // The section S: the text before "#(" without the line break before it, "[" first.
            const QStringView body = parts[0].chopped(std::min<qsizetype>(2, parts[0].size()));
            const bool opened = body.startsWith(u'[');
            const QList<QStringView> S = opened ? QList<QStringView>{body} : QList<QStringView>{u"[", body};
            QString checksum = parts[1].toString();
            checksum.remove(u')').remove(u'\r').remove(u'\n');

            // Section name and value: what stands after S's first "[" up to the next "]".
            auto nameAfterBracket = [](QStringView t) {
                const qsizetype close = t.indexOf(u']');
                return (close < 0 ? t : t.first(close)).toString().toUpper();
            };
            QString name = nameAfterBracket(opened ? body.sliced(1) : body);
            int headerLine = line;
            if (name == u"CORRECTOR ARCHIVE"
                && (body.size() + (opened ? 0 : 1) != 19
                    || (opened ? body.toString() : u'[' + body.toString()).compare(u"[CORRECTOR ARCHIVE]"_s, Qt::CaseInsensitive) != 0)) {
                // The group line and the section in one element (rare): S is put together.
                const QString whole = opened ? body.toString() : u'[' + body.toString();
                const qsizetype afterGroup = whole.indexOf(u']') + 1;
                const QString rest = whole.mid(afterGroup);
                name = rest.section(u'[', 1).section(u']', 0, 0).toUpper();
                // The section's own header follows the group line.
                headerLine += lineBreaks(QStringView(whole).left(afterGroup + std::max<qsizetype>(0, rest.indexOf(u'['))));
            }
            const TRDTSectionType value = SectionRDTTypeByStr(u'[' + name + u']');
            const auto note = [&](SectionCheck check) {
                if (value != TRDTSectionType::rdtXZ)
                    m_sectionChecks.insert(headerLine, check);
            };
            const qsizetype crcAt = checksum.indexOf(u"CRC");
            if (crcAt >= 0)
                checksum.truncate(crcAt);
            bool isNumber = false;
            const qint64 written = checksum.trimmed().toLongLong(&isNumber);
            if (!isNumber) {
                ctx._Outlog(u"Ошибка при разборе CRC: контрольная сумма секции ["_s + name + u"] не число: '"_s
                                + checksum.trimmed() + u'\'',
                            LogColour::Red);
                note(SectionCheck::Unreadable);
                continue;
            }
            const quint32 expected = quint32(quint64(written) & 0xFFFFFFFFu);
            const SectionChecksum check = MatchSectionChecksum(S, expected);
            const bool failed = check == SectionChecksum::NotComputed;
            const bool match = check == SectionChecksum::Matches;
            if (failed) {
                ctx._Outlog(u"Ошибка расчета CRC"_s);
                note(SectionCheck::NotComputed);
                continue;
            }
            note(match ? SectionCheck::Verified : SectionCheck::Wrong);
            if (!match) {
                ctx._Outlog(u"CRC не верна: ["_s + name + u']', LogColour::Red);
                if (value == TRDTSectionType::rdtDevicedata)
                    return false;
                continue;
            }
            // Each type once: the list is searched for every section of the file.
            if (value != TRDTSectionType::rdtXZ && !verified(u'|' + crcok, int(value)))
                crcok += QString::number(int(value)) + u'|';
        }
        crcok.prepend(u'|');
        if (crcok == u"|") {
            ctx._Outlog(u"Ошибка при разборе CRC"_s, LogColour::Red);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка6: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        return false;
    }
}

bool RdtReader::_sfCheckDevInDB(qint64 iDevNum)
{
    const bool found = common::RecordExists(ctx.db.IBDatabase1(), u"DEVICES"_s, u"DEVNUM = :PDN"_s, iDevNum);
    ctx.views.processEvents();
    return found;
}

int RdtReader::_sfRDTProc()
{
    recordsLeftOut = 0;
    storedActualValues = storedParameters = 0;
    m_uncommittedLines = 0;
    _devnum = -1;
    _deviceid = -1;
    _devtype.clear();
    _devcurdatetime = QDateTime();
    _devcurdatetimefile = QDateTime();
    _sysvar = {};
    _sysvar._crc_checked = true;
    _DevicesRec = {};
    m_archives->beginFile(*this);

    const QString fullName = QFileInfo(ctx.fileName).absoluteFilePath();
    if (!QFileInfo(fullName).isFile()) {
        ctx._Outlog(u"Файл не найден."_s, LogColour::Red);
        return 11;
    }

    int result = 0;
    // A failure of one block stays the file's result while later blocks are still stored.
    auto blockResult = [&result](int code) {
        if (result == 0)
            result = code;
    };
    try {
        _sysvar._crc_checked = CRC_ALL_File(fullName, CRCOK);
        if (!_sysvar._crc_checked) {
            result = 5;
        } else {
            QStringList lines;
            common::LoadTempFile(lines, fullName, 0, common::kMaxRdtFileBytes);
            const int last = int(lines.size()) - 1;

            QList<int> positions;  // device headers, then the last line
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains(u"*[") && GSectionTypeByStr(lines[i]) == 3)
                    positions << i;
            int deviceCount = int(positions.size());
            positions << last;

            bool unknownDevice = false;
            if (deviceCount == 0) {
                _devnum = toDevNum(_sfGetDevNumFromFile(ctx.fileName));
                if (_devnum > 0 && _sfCheckDevInDB(_devnum)) {
                    deviceCount = 1;
                    _DevicesRec.DEVNUM = _devnum;
                    _sysvar._bCorrWODevData = true;
                    // The device's type as its card gives it: the archives are read by it.
                    const QString stored = common::GetDeviceType(ctx.db.IBDatabase1(), _devnum).trimmed();
                    if (!stored.isEmpty())
                        _DevicesRec.DEVTYPE = stored;
                } else {
                    ctx._Outlog(u"Отсутствует секция [DEVICE DATA] и прибор в БД"_s, LogColour::Red);
                    result = 6;
                    unknownDevice = true;
                }
            }

            if (!unknownDevice) {
                _devcurdatetimefile = timeFromFileName(fullName, ctx.formats());

                for (int k = 1; k <= deviceCount; ++k) {
                    const int first = deviceCount == 1 ? 0 : positions[k - 1];
                    const int end = deviceCount == 1 ? last : positions[k];

                    // Device scan of the lot: the first device-number line names the device.
                    if (!_sysvar._bCorrWODevData) {
                        _devnum = -1;
                        _devtype.clear();
                    }
                    bool numberFound = false;
                    for (int i = first; i <= end; ++i) {
                        const QString &line = lines[i];
                        QVariant addr, value, unit;
                        // The read-out writes the register with four digits ("1:0180.0").
                        if (line.contains(u"1:180") || line.contains(u"1:0180")) {
                            if (numberFound || !_sfParseParamstr(ctx, line, i, addr, value, unit))
                                continue;
                            const QVariant previous = _DevicesRec.DEVNUM;
                            if (CheckDevNum(value)) {
                                _devnum = _DevicesRec.DEVNUM.toLongLong();
                                numberFound = true;
                            } else {
                                _DevicesRec.DEVNUM = previous;
                            }
                        } else if (line.contains(u"1:181") || line.contains(u"1:0181")) {
                            if (!_sfParseParamstr(ctx, line, i, addr, value, unit))
                                continue;
                            if (value.toString() == u"EK280R")
                                value = u"EK280"_s;
                            _sfCheckDevType(value);
                        }
                    }
                    if (!numberFound && !_sysvar._bCorrWODevData)
                        _devnum = toDevNum(_sfGetDevNumFromFile(ctx.fileName));

                    const QString blockList = RdtBlockList(lines, first, end);
                    if (blockList.isEmpty()) {
                        ctx._Outlog(u"Не удалось разобрать секции файла"_s, LogColour::Red);
                        result = 1;
                        break;
                    }
                    for (const ListEntry &entry : listEntries(blockList)) {
                        if (entry.e + 1 == entry.b)
                            continue;
                        try {
                            const QStringList block = lines.mid(entry.b, entry.e - entry.b + 1);
                            if (block.isEmpty())
                                continue;
                            if ((entry.c == 0 && _sysvar._bCorrWODevData) || entry.c == 3 || entry.c == 4)
                                blockResult(_sfParseCorrSection(block, entry.b));
                            else if (entry.c == 0)
                                leaveOutSectionsAfterHead(block, entry.b);
                        } catch (const common::LockTimeoutError &) {
                            throw;
                        } catch (const std::exception &e) {
                            ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
                            blockResult(6);
                        }
                    }
                }
            }
        }
    } catch (const common::LockTimeoutError &e) {
        // Every further section would wait as long again: the file waits for a later pass.
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        result = 8;
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        blockResult(6);
    }
    // What was left out makes the file's result: 7 with the rest stored, 5 when it stored no row at all.
    if (result == 0 && recordsLeftOut > 0)
        result = storedActualValues + storedParameters + m_archives->storedRows() > 0 ? 7 : 5;
    if (result != 7)
        ctx._Outlog(result == 0 ? u"---------------Файл успешно обработан---------------"_s
                                : u"---------------Файл не обработан---------------"_s,
                    result == 0 ? LogColour::Green : LogColour::Red);
    return result;
}

void RdtReader::leaveOutSectionsAfterHead(const QStringList &block, int firstLine)
{
    QStringList titles;
    for (const QString &line : block) {
        const TRDTSectionType type = SectionRDTTypeByStr(line);
        if (type != TRDTSectionType::rdtXZ)
            titles << SectionRDTTypeByInt(int(type));
    }
    if (titles.isEmpty())
        return;
    recordsLeftOut += titles.size();
    ctx._Outlog(u"Секции после повторного заголовка [Application] не записаны: "_s + titles.join(u", "_s) + u" (строка "_s
                    + QString::number(firstLine + 1) + u')',
                LogColour::Red);
}

QString RdtReader::unverifiedText(SectionCheck check)
{
    switch (check) {
    case SectionCheck::Wrong: return u"контрольная сумма неверна"_s;
    case SectionCheck::NoChecksum: return u"нет строки контрольной суммы"_s;
    case SectionCheck::Unreadable: return u"контрольная сумма не читается"_s;
    case SectionCheck::NotComputed: return u"контрольная сумма не рассчитана"_s;
    case SectionCheck::SeveralChecksums: return u"строк контрольной суммы больше одной"_s;
    default: return u"контрольная сумма секции не найдена"_s;
    }
}

RdtReader::SectionCheck RdtReader::sectionCheck(int fileLine) const
{
    return m_sectionChecks.value(fileLine, SectionCheck::Unmatched);
}

void RdtReader::tellCutOff()
{
    for (const QString &line : std::as_const(SectionData)) {
        if (line.trimmed().isEmpty())
            continue;
        const QString bytes = line.section(u';', 0, 0).trimmed();
        const QString title = line.section(u';', 1).trimmed();
        QString what;
        if (bytes == u"0")
            what = u"секции после последней целой не считаны"_s;
        else if (title.isEmpty())
            what = u"неполная секция не записана (отброшено байт: "_s + bytes + u')';
        else
            what = u"секция "_s + title + u" считана не до конца и не записана (отброшено байт: "_s + bytes + u')';
        ctx._Outlog(u"Файл закончен после обрыва считывания: "_s + what, LogColour::Red);
        ++recordsLeftOut;
    }
}

void RdtReader::clearBlockRecords()
{
    const bool dp = _DevicesRec.FieldExists_DP, tamb = _DevicesRec.FieldExists_Tamb,
               q = _DevicesRec.FieldExists_Q, fall = _DevicesRec.bPressureFallSensorFlag;
    _DevicesRec = {};
    _DevicesRec.FieldExists_DP = dp;
    _DevicesRec.FieldExists_Tamb = tamb;
    _DevicesRec.FieldExists_Q = q;
    _DevicesRec.bPressureFallSensorFlag = fall;
    _UNITsRec = {};
    _ACTVALRec = {};
    _ParamArc.PADDR.clear();
    _ParamArc.PVALUE.clear();
    _ParamArc.PLABEL.clear();
    _ParamArc.sCmode.clear();
    SectionData.clear();
    _devtype.clear();
    _devcurdatetime = QDateTime();
    swVersionLeftOut = false;
}

bool RdtReader::runSection(TRDTSectionType type, const std::function<void()> &process)
{
    common::FirebirdDatabase &db = ctx.db.IBDatabase1();
    db.ensureTransaction();
    ctx.db.statement(u"qSectionSavepoint"_s).execute();
    try {
        process();
        // A lock time-out the section's own code caught still fails the section.
        if (db.lockTimedOut())
            throw common::LockTimeoutError(common::lockTimeoutText(db.lockTimeout()));
        ctx.db.statement(u"qSectionRelease"_s).execute();
        m_uncommittedLines += SectionData.size() + 1;
        if (m_uncommittedLines >= kLinesPerCommit) {
            common::Commit_Transaction(db);
            m_uncommittedLines = 0;
        }
        return true;
    } catch (const std::exception &e) {
        const bool lockTimeout = db.lockTimedOut();
        // Only a failure of the database fails the file; a section that cannot be stored for what it holds is
        // left out and the file goes on.
        const bool database = dynamic_cast<const common::FirebirdError *>(&e) != nullptr;
        ctx.noteDatabaseFailure(e);
        bool undone = true;
        try {
            ctx.db.statement(u"qSectionUndo"_s).execute();
        } catch (...) {
            // The sections since the last commit go with it.
            try {
                db.rollback();
            } catch (...) {
            }
            m_uncommittedLines = 0;
            undone = false;
        }
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        ctx._Outlog(u"Секция не записана: "_s + SectionRDTTypeByInt(int(type)), LogColour::Red);
        if (lockTimeout)
            throw common::LockTimeoutError(common::lockTimeoutText(db.lockTimeout()));
        if (!database && undone) {
            ++recordsLeftOut;
            return true;
        }
        return false;
    }
}

int RdtReader::_sfParseCorrSection(QStringList blockLines, int firstLine)
{
    struct ClearAtEnd
    {
        RdtReader &r;
        ~ClearAtEnd() { r.clearBlockRecords(); }
    } clearAtEnd{*this};

    ctx._Outlog(u"Разбор секции: *[Corrector Archive]"_s);
    QString sections;
    // The line of the file each line of the block stands on.
    QList<int> fileLines(blockLines.size());
    std::iota(fileLines.begin(), fileLines.end(), firstLine);
    try {
        if (ctx.settings.ProcessCRCError == 0) {
            qsizetype removed = 0;
            for (qsizetype i = 0; i < blockLines.size(); ++i) {
                if (blockLines.at(i).trimmed().toUpper().contains(u"CRC E"))
                    ++removed;
                else if (removed > 0) {
                    blockLines[i - removed] = std::move(blockLines[i]);
                    fileLines[i - removed] = fileLines[i];
                }
            }
            blockLines.resize(blockLines.size() - removed);
            fileLines.resize(fileLines.size() - removed);
            recordsLeftOut += removed;
            if (removed > 0)
                ctx._Outlog(u"Не удалось разобрать секцию корректора: \"CRC ERROR\", строк удалено: "_s
                            + QString::number(removed));
        }
        m_progress = 0;
        m_progressMax = int(blockLines.size());
        ctx.views.setProgress(0, m_progressMax);
        _UNITsRec = {};

        const int last = int(blockLines.size()) - 1;
        for (int i = 0; i <= last; ++i) {
            const int t = int(SectionRDTTypeByStr(blockLines[i]));
            if (t != int(TRDTSectionType::rdtXZ)) {
                appendHeader(sections, i, t);
                if (t > 20 && t < 100)
                    _DevicesRec.FlowNum = 2;
            }
            if (i == last && !sections.isEmpty())
                sections += QString::number(i);
        }
        if (sections.isEmpty()) {
            ctx._Outlog(u"Не удалось разобрать файл"_s);
            return 0;
        }
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(1): "_s + QString::fromUtf8(e.what()), LogColour::Red);
    }

    const QList<ListEntry> entries = listEntries(sections);
    // The body between the header and the checksum line; the last section of a file also stops before the
    // checksum line that precedes the file's CRC tail.
    auto bodyOf = [&](const ListEntry &entry) {
        QStringList body = blockLines.mid(entry.b + 1, entry.e - entry.b - 1);
        if (!body.isEmpty() && body.last().startsWith(u"#("))
            body.removeLast();
        return body;
    };
    int result = 0;
    try {
        bool isNumber = false;
        const qint64 devnum = _DevicesRec.DEVNUM.toString().toLongLong(&isNumber);
        if (!isNumber) {
            ctx._Outlog(u"Файл архива сформирован не полностью повторите чтение архивов!"_s, LogColour::Red);
            return 6;
        }
        _devnum = devnum;
        _devtype = _DevicesRec.DEVTYPE.toString();
        _devcurdatetime = _DevicesRec.DT;

        // Device pass: the device data first, in a transaction of its own.
        for (const ListEntry &entry : entries) {
            if (entry.c > 20 && entry.c < 100)
                _DevicesRec.FlowNum = 2;
            if (entry.c != int(TRDTSectionType::rdtDevicedata))
                continue;
            // Nothing of the device is stored without its verified device data.
            if (const SectionCheck check = sectionCheck(fileLines.value(entry.b, -1)); check != SectionCheck::Verified) {
                ctx._Outlog(u"Секция не записана ("_s + unverifiedText(check) + u"): "_s + SectionRDTTypeByInt(entry.c),
                            LogColour::Red);
                return 5;
            }
            if (entry.e + 1 == entry.b)
                break;
            SectionData = bodyOf(entry);
            if (SectionData.isEmpty())
                break;
            int code = 0;
            const bool stored = runSection(TRDTSectionType::rdtDevicedata, [&] {
                code = _sfPrcDevicedata(TRDTSectionType::rdtDevicedata);
                if (code != 0)
                    throw common::Error(u"Информация о приборе не записана"_s);
            });
            if (code != 0)
                return 6;
            if (!stored)
                return 8;
            _devnum = _DevicesRec.DEVNUM.toLongLong();
        }
        if (_devnum == -1) {
            ctx._Outlog(u"Номер устройства не определен."_s, LogColour::Red);
            return 6;
        }

        // Section pass.
        for (const ListEntry &entry : entries) {
            if (entry.c == int(TRDTSectionType::rdtDevicedata) || entry.e + 1 == entry.b)
                continue;
            // Each section is stored only on its own checksum: one that does not verify (wrong, missing,
            // unreadable) is left out whole, and said.
            if (const SectionCheck check = sectionCheck(fileLines.value(entry.b, -1)); check != SectionCheck::Verified) {
                ctx._Outlog(u"Секция не записана ("_s + unverifiedText(check) + u"): "_s + SectionRDTTypeByInt(entry.c),
                            LogColour::Red);
                ++recordsLeftOut;
                continue;
            }
            SectionData = bodyOf(entry);
            const auto type = TRDTSectionType(entry.c);
            if (type == TRDTSectionType::rdtCutOff) {
                tellCutOff();
                continue;
            }
            if (SectionData.isEmpty())
                continue;
            bool ok = true;
            switch (type) {
            case TRDTSectionType::rdtACTVAL: ok = runSection(type, [&] { _sfPrcACTVAL(type); }); break;
            case TRDTSectionType::rdtPARAMARC: ok = runSection(type, [&] { _sfPrcPARAMARC(type); }); break;
            default:
                ok = runSection(type, [&] {
                    if (!m_archives->processSection(*this, type))
                        logSectionTitle(type);
                });
                break;
            }
            if (!ok && result == 0)
                result = 8;
        }
        if (!runSection(TRDTSectionType::rdtXZ, [&] { m_archives->afterSections(*this); }) && result == 0)
            result = 8;
    } catch (const common::LockTimeoutError &) {
        throw;
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка(2): "_s + QString::fromUtf8(e.what()), LogColour::Red);
        if (result == 0)
            result = 8;
    }
    return result;
}

}  // namespace quorvel::processing
