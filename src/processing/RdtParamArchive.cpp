// Device parameter section of an RDT file: parameters by address, named through the parameter list
// "parametric.wpp" of the program folder and stored in PARAMARC at the device time.
#include "processing/RdtReader.h"

#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "platform/AppFolder.h"
#include "processing/ProcessingDatabase.h"

#include <QFileInfo>
#include <QSet>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

// The text between the first `open` and the first `close` of the line; empty when `close` is missing or
// stands before `open`.
QString betweenMarks(const QString &line, QChar open, QChar close)
{
    const qsizetype a = line.indexOf(open);
    const qsizetype b = line.indexOf(close);
    if (a < 0 || b < 0 || b < a)
        return {};
    return line.mid(a + 1, b - a - 1);
}

bool isHeaderLine(const QString &line)
{
    // Marks the start of a device section; the device type, flow and mode are read from the same
    // line.
    return line.startsWith(u'#') && line.contains(u'[') && line.contains(u']');
}

bool isNameLine(const QString &line)
{
    return line.startsWith(u'#') && line.contains(u'<') && line.contains(u'>');
}

bool isAddressLine(const QString &line)
{
    // A loose test, meant for lines that are neither header nor name, which is why the reading
    // loop asks it last.
    return line.contains(u'R') && line.contains(u':');
}

}  // namespace

// Works in three steps that depend on each other: the section lines fill the parameter grid and
// the mode, the list file is read for the device type and that mode, and the named parameters are
// then written to the database.
void RdtReader::_sfPrcPARAMARC(TRDTSectionType arcint)
{
    _ParamArc.ParametrsGrid.clear();
    _ParamArc.sCmode.clear();
    if (int(arcint) != 0)
        logSectionTitle(arcint);
    for (int i = 0; i < SectionData.size(); ++i) {
        // An exception ends only its own line: it is logged in red, and the remaining lines are
        // still read.
        try {
            QVariant addr, value, unit;
            if (!_sfParseParamstr(ctx, SectionData[i], i, addr, value, unit))
                continue;
            const QString a = addr.toString();
            // Compared before the zeros are removed; the prefix test also covers these addresses
            // with a suffix.
            if (a.startsWith(u"01:0180") || a.startsWith(u"01:0181"))
                continue;
            // The lookup compares addresses exactly, so they are kept in the same zero-free form
            // as those of the list file: "07:0310" becomes "7:310".
            const RdtParamEntry entry{common::EnsureVarToStr(value), common::EnsureVarToStr(unit), _sfDeletZero(a)};
            _ParamArc.ParametrsGrid << entry;
            // Address "08:0317" of the section arrives here as "8:317". If it occurs more than
            // once, the last value holds.
            if (entry.address == u"8:317")
                _ParamArc.sCmode = entry.value;
            stepProgress();
        } catch (const std::exception &e) {
            ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        }
    }

    // Has to follow the loop above, because the sections of the list are chosen by sCmode.
    _sfParseParametricList(_DevicesRec.DEVTYPE.toString());

    const qint64 devnum = _DevicesRec.DEVNUM.toLongLong();
    common::FirebirdDatabase &db = ctx.db.IBDatabase1();
    QSet<QString> stored;
    for (const RdtParamEntry &entry : std::as_const(_ParamArc.ParametrsGrid)) {
        QString label = _sfGetParamValue(entry.address);
        // A parameter the list does not name is passed over without a log entry and without being
        // counted.
        if (label == u"err")
            continue;
        // A label (a name) longer than its column is kept cut; a value is left out with its parameter, a unit
        // alone.
        label = ReplaceIncorrectParamName(label);
        if (!ctx.fitText(u"PARAMARC"_s, u"PARAMLABEL"_s, label, u"Наименование параметра"_s, true))
            ++recordsLeftOut;
        QString value = entry.value, unit = entry.unit;
        if (!ctx.fitText(u"PARAMARC"_s, u"PARAMVALUE"_s, value, u"Значение параметра "_s + label, false)) {
            ++recordsLeftOut;
            continue;
        }
        if (!ctx.fitText(u"PARAMARC"_s, u"PARAMUNIT"_s, unit, u"Единица параметра "_s + label, false)) {
            ++recordsLeftOut;
            unit.clear();
        }
        // Checked after the label was corrected and cut to its column, as two names can become
        // equal only then. Without this test the delete below would remove the row just written
        // for the first of them.
        if (stored.contains(label)) {
            ctx._Outlog(u"Повтор наименования параметра "_s + label + u" (адрес "_s + entry.address
                        + u"): значение "_s + entry.value + u" не записано"_s);
            ++recordsLeftOut;
            continue;
        }
        stored.insert(label);
        // Reading the same device time again replaces its rows instead of adding second ones. This
        // loop has no catch, so an exception thrown here leaves the method.
        common::ExecIBQuery(db, u"delete from paramarc where (devnum=:p1) and (paramdate=:p2) and (paramlabel=:p3)"_s,
                            QVariantList{devnum, _DevicesRec.DT, label});
        common::ExecIBQuery(db,
                            u"insert into paramarc (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE, PARAMUNIT) \r\n"
                            "values (:p1, :p2, :p3, :p4, :p5) "_s,
                            QVariantList{devnum, _DevicesRec.DT, label, value, unit});
        ++storedParameters;
    }
}

// Reads the file in two passes: the first notes the line ranges of the sections that fit the
// device, the second collects entries from them. The result is 0 on both ways out and tells
// nothing about success.
int RdtReader::_sfParseParametricList(const QString &aDevType)
{
    Q_UNUSED(aDevType);
    TPARAMARC &p = _ParamArc;
    p.ParametricGrid.clear();
    const QString fileName = platform::appFolder() + u"parametric.wpp"_s;
    // Without the file the grid stays empty, each lookup then gives "err", and no parameter is
    // stored.
    if (!QFileInfo(fileName).isFile())
        return 0;
    QStringList lines;
    common::StringListBlockLoadFromFile(lines, fileName, 0);

    const QString devtype = _DevicesRec.DEVTYPE.toString();
    const bool ek290 = devtype == u"EK290";
    p.sGParamSecLine.clear();
    bool open = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (!isHeaderLine(line))
            continue;
        QString type;
        // Headers of this type carry a flow digit after the type, so "$EK290_2;" must give
        // "EK290". If no underscore follows, the form ending in ";" is tried.
        if (ek290)
            type = betweenMarks(line, u'$', u'_');
        if (type.isEmpty())
            type = betweenMarks(line, u'$', u';');
        const qsizetype percent = line.indexOf(u'%');
        const QString mode = percent < 0 ? QString() : line.mid(percent + 1);
        // A mode missing on either side does not exclude the section; otherwise the device's mode
        // must occur in the text after "%".
        const bool applies = type == devtype
                             && (mode.contains(p.sCmode, Qt::CaseInsensitive) || mode.isEmpty() || p.sCmode.isEmpty());
        if (applies) {
            p.sGParamSecLine += open ? QString::number(i) + u'|' + QString::number(i) + u';' : QString::number(i) + u';';
            open = true;
        } else if (p.sGParamSecLine.endsWith(u';')) {
            p.sGParamSecLine += QString::number(i - 1) + u'|';
        }
    }
    // A range still open at the end of the file runs to its last line.
    if (p.sGParamSecLine.endsWith(u';'))
        p.sGParamSecLine += QString::number(lines.size() - 1) + u'|';

    for (const QString &element : p.sGParamSecLine.split(u'|')) {
        const QStringList bounds = element.split(u';');
        // Skips the lone number left when a range opens after a closed one, "20" in the example,
        // and the empty piece after the last "|".
        if (bounds.size() != 2)
            continue;
        bool okB = false, okE = false;
        const int b = bounds[0].toInt(&okB);
        const int e = bounds[1].toInt(&okE);
        if (!okB || !okE) {
            ctx._Outlog(u"Ошибка: '"_s + element + u"' is not a valid integer value"_s, LogColour::Red);
            continue;
        }
        for (int m = std::max(b, 0); m <= e && m < lines.size(); ++m) {
            const QString &line = lines[m];
            if (isHeaderLine(line)) {
                // Flow 1 holds for device types whose headers carry no flow digit.
                p.iParamFlow = 1;
                if (ek290) {
                    const qsizetype u = line.indexOf(u'_');
                    bool ok = false;
                    const int flow = u < 0 ? 0 : line.mid(u + 1, 1).toInt(&ok);
                    if (!ok) {
                        ctx._Outlog(u"Ошибка: '"_s + line.mid(u + 1, 1) + u"' is not a valid integer value"_s,
                                    LogColour::Red);
                        // Leaves only this range; the next one is still read.
                        break;
                    }
                    p.iParamFlow = flow;
                }
            } else if (isNameLine(line)) {
                const qsizetype gt = line.indexOf(u'>');
                p.PVALUE = betweenMarks(line, u'<', u'>').trimmed();
                p.PLABEL = line.mid(gt + 1).trimmed();
            } else if (isAddressLine(line)) {
                // Skips the "R" and the two characters after it: "R1 07:0310" gives "07:0310",
                // stored as "7:310".
                p.PADDR = line.mid(line.indexOf(u'R') + 3).trimmed();
                if (p.PADDR.size() > 1)
                    p.PADDR = _sfDeletZero(p.PADDR);
            }
            // An entry is complete once name line and address line have both been seen, in either
            // order. Clearing the three fields afterwards keeps parts of one entry out of the
            // next.
            if (!p.PVALUE.isEmpty() && !p.PLABEL.isEmpty() && !p.PADDR.isEmpty()) {
                p.ParametricGrid << RdtParametricEntry{p.PVALUE, p.PLABEL, QString(), p.PADDR,
                                                       QString::number(p.iParamFlow)};
                p.PVALUE.clear();
                p.PLABEL.clear();
                p.PADDR.clear();
            }
        }
    }
    return 0;
}

QString RdtReader::_sfGetParamValue(const QString &PARAMADDR) const
{
    // Searched from the end, so for an address listed more than once the last entry read decides.
    // If its name is empty, the answer is "err" even when an earlier entry has one.
    for (qsizetype i = _ParamArc.ParametricGrid.size() - 1; i >= 0; --i) {
        const RdtParametricEntry &entry = _ParamArc.ParametricGrid[i];
        if (entry.address == PARAMADDR)
            return entry.name.isEmpty() ? u"err"_s : entry.name;
    }
    return u"err"_s;
}

}  // namespace quorvel::processing
