// Device data section of an RDT file: the corrector's number, type, time, gas-day start, archive interval,
// software version and units; a new device gets its Devices rows under the service folder of processed devices.
#include "processing/RdtReader.h"

#include "common/Conversions.h"
#include "common/FirebirdUtils.h"
#include "processing/ProcessingDatabase.h"

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

// Matches on the leading part of an address, so "01:0180" also accepts the same address with a
// suffix such as "01:0180.0". The prefix must be a null-terminated UTF-16 literal.
bool startsWith(const QString &address, const char16_t *prefix)
{
    return address.startsWith(QString::fromUtf16(prefix));
}

}  // namespace

// Parses the trimmed text as a 64-bit decimal number. Text that is not a number, the empty one
// included, is logged and leaves DEVNUM as it was; zero is stored in DEVNUM but still answered
// with false, without a log line.
bool RdtReader::CheckDevNum(const QVariant &DEVNUM)
{
    bool ok = false;
    const qint64 n = DEVNUM.toString().trimmed().toLongLong(&ok);
    if (!ok) {
        ctx._Outlog(u"Не удалось разобрать параметр [Номер прибора]"_s);
        return false;
    }
    _DevicesRec.DEVNUM = n;
    return n != 0;
}

// Settles the type under which the device is looked up and stored. Null or empty text is refused;
// a few spellings, compared case-sensitively, are replaced by one name, and other text passes
// unchanged. The Cyrillic letters in the replacements are deliberate escapes: they look like Latin
// ones but compare as different characters, so retyping them would yield another type.
bool RdtReader::_sfCheckDevType(const QVariant &DEVTYPE)
{
    const QString written = DEVTYPE.isNull() ? QString() : DEVTYPE.toString();
    if (written.isEmpty()) {
        ctx._Outlog(u"Не удалось разобрать параметр [Тип прибора]"_s);
        return false;
    }
    QString type = written;
    if (written == u"TK12" || written == u"ORN-TK")
        type = u"\u041e\u0420\u041d-TK12"_s;  // ОРН-TK12
    else if (written == u"EK271")
        type = u"\u042dK270"_s;  // ЭK270
    else if (written == u"ORN-EK")
        type = u"\u041e\u0420\u041d-\u042dK22"_s;  // ОРН-ЭK22
    // Both copies are set together: the checks, unit defaults and flow count read _devtype, while
    // the database parameters come from DEVTYPE.
    _devtype = type;
    _DevicesRec.DEVTYPE = type;
    return true;
}

// The time held in _devcurdatetimefile, when valid, wins over the one in the section, which must
// still parse for the call to succeed. On a failed parse the file time is still taken into
// _devcurdatetime, but DT is not set; `logg` silences only the failure message.
bool RdtReader::_sfCheckDevDT(const QVariant &DEVDT, bool logg)
{
    QDateTime moment;
    if (!RdtStrToDateTime(DEVDT.toString(), moment, ctx.formats())) {
        if (logg)
            ctx._Outlog(u"Не удалось разобрать параметр [Время прибора]"_s);
        if (_devcurdatetimefile.isValid())
            _devcurdatetime = _devcurdatetimefile;
        return false;
    }
    _devcurdatetime = _devcurdatetimefile.isValid() ? _devcurdatetimefile : moment;
    _DevicesRec.DT = _devcurdatetime;
    ctx._Outlog(u"Время прибора: "_s + ctx.formatMoment(_devcurdatetime));
    return true;
}

// Collects the parameters into _DevicesRec and _UNITsRec in one pass, fills what the lines did not
// give, then hands over to _sfInsertDev(). Returns 0 on success and 1 when the section cannot be
// used; number, type and time end it at once if refused, the other parameters do not.
int RdtReader::_sfPrcDevicedata(TRDTSectionType arcint)
{
    logSectionTitle(arcint);
    // Taken before clearVariants(), so the number found earlier is still at hand if no line of the
    // section carries one.
    const QVariant scannedNumber = _DevicesRec.DEVNUM;
    _DevicesRec.clearVariants();
    try {
        // Lines that do not parse are left out and told in one line.
        int refused = 0;
        QString firstRefusal;
        for (int i = 0; i < SectionData.size(); ++i) {
            QVariant addr, value, unit;
            QString refusal;
            if (!_sfParseParamstr(ctx, SectionData[i], i, addr, value, unit, &refusal)) {
                // A line that fails without a reason is skipped silently and not counted. With
                // three lines refused for a reason, the log gets one message with the count 3 and
                // the reason of the first.
                if (!refusal.isEmpty() && refused++ == 0)
                    firstRefusal = refusal;
                continue;
            }
            try {
                const QString a = addr.toString();
                if (startsWith(a, u"01:0180")) {
                    if (!CheckDevNum(value))
                        return 1;
                } else if (startsWith(a, u"01:0181")) {
                    if (!_sfCheckDevType(value))
                        return 1;
                } else if (startsWith(a, u"01:0400")) {
                    if (!_sfCheckDevDT(value, true))
                        return 1;
                } else if (startsWith(a, u"02:0141")) {
                    bool ok = false;
                    const int hour = value.toString().trimmed().toInt(&ok);
                    // Only whole hours 0 to 23 are accepted: "6" becomes "06:00:00", while "24" or
                    // "abc" is logged and replaced by 10:00.
                    if (ok && hour >= 0 && hour <= 23) {
                        _DevicesRec.DAYBOUND = QString::number(hour).rightJustified(2, u'0') + u":00:00"_s;
                    } else {
                        ctx._Outlog(u"Не удалось разобрать параметр [Начало газового дня], адрес: "_s + a
                                    + u"; Запишем 10ч."_s);
                        _DevicesRec.DAYBOUND = u"10:00:00"_s;
                    }
                } else if (startsWith(a, u"04:0150")) {
                    bool ok = false;
                    const int minutes = value.toString().trimmed().toInt(&ok);
                    if (ok) {
                        _DevicesRec.PERIOD = minutes;
                    } else {
                        _DevicesRec.PERIOD = 60;
                        ctx._Outlog(u"Не удалось разобрать параметр [Интервал архивирования], адрес: "_s + a);
                    }
                } else if (startsWith(a, u"02:0190")) {
                    _DevicesRec.SWVERSION = value;
                } else if (startsWith(a, u"04:3302")) {
                    // Units are kept as written. Those of the second flow sit at the address of
                    // the first with 20 added to the part before the colon: 04 and 24, 02 and 22,
                    // 07 and 27, 06 and 26.
                    _UNITsRec.unitVS_1 = value;
                } else if (startsWith(a, u"24:3302")) {
                    _UNITsRec.unitVS_2 = value;
                } else if (startsWith(a, u"02:3302")) {
                    _UNITsRec.unitVR_1 = value;
                } else if (startsWith(a, u"22:3302")) {
                    _UNITsRec.unitVR_2 = value;
                } else if (startsWith(a, u"07:3310")) {
                    _UNITsRec.unitP_1 = value;
                } else if (startsWith(a, u"27:3310")) {
                    _UNITsRec.unitP_2 = value;
                } else if (startsWith(a, u"06:3310")) {
                    _UNITsRec.unitT_1 = value;
                } else if (startsWith(a, u"26:3310")) {
                    _UNITsRec.unitT_2 = value;
                }
            } catch (const std::exception &e) {
                ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
                return 1;
            }
        }
        if (refused > 0) {
            recordsLeftOut += refused;
            ctx._Outlog(u"Строк, которые не удалось разобрать, пропущено: "_s + QString::number(refused)
                            + u"; первая: "_s + firstRefusal,
                        LogColour::Red);
        }
        // Number and type found by the lot scan when the section itself does not carry them.
        if (_DevicesRec.DEVNUM.isNull())
            _DevicesRec.DEVNUM = scannedNumber;
        if (_DevicesRec.DEVTYPE.isNull() && !_devtype.isEmpty())
            _DevicesRec.DEVTYPE = _devtype;

        // Pressure units the device type implies.
        const QString type = _devtype.toUpper();
        auto oneOf = [&](const QStringList &types) {
            for (const QString &t : types)
                if (type == t.toUpper())
                    return true;
            return false;
        };
        // This type has two flows and gets no default: both pressure units must come from the
        // section, or it fails. The other types below get a default for the first flow only, and
        // only where the section gave none.
        if (type == u"EK290") {
            if (_UNITsRec.unitP_1.isNull() || _UNITsRec.unitP_2.isNull()) {
                ctx._Outlog(u"Не удалось разобрать единицы измерения [EK290]"_s, LogColour::Red);
                return 1;
            }
        } else if (oneOf({u"EK260"_s, u"EK270"_s, u"EK280"_s, u"EK280R"_s, u"\u042dK270"_s,
                          u"\u041e\u0420\u041d-\u042dK22"_s})) {
            if (_UNITsRec.unitP_1.isNull())
                _UNITsRec.unitP_1 = u"бар"_s;
        } else if (oneOf({u"TC210"_s, u"TC215"_s, u"TC220"_s, u"BK-G4_TC"_s, u"BK-G6_TC"_s, u"TK220"_s,
                          u"\u041e\u0420\u041d-TK12"_s})) {
            if (_UNITsRec.unitP_1.isNull())
                _UNITsRec.unitP_1 = u"кПа"_s;
        }
        return _sfInsertDev() ? 0 : 1;
    } catch (const common::FirebirdError &) {
        throw;  // a database error fails the section
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        return 1;
    }
}

// Makes sure the device has its rows: looks it up, and inserts one row per flow only when it is
// not found. Rows of a known device are not changed here. Returns false for a missing number or
// type and for errors other than database ones.
bool RdtReader::_sfInsertDev()
{
    // Collected in a flag rather than returned at once, so a missing number and a missing type are
    // both logged.
    bool ok = true;
    if (_devnum == -1 && _DevicesRec.DEVNUM.isNull()) {
        ctx._Outlog(u"Не удалось разобрать номер прибора"_s, LogColour::Red);
        ok = false;
    }
    if (_devtype.isEmpty()) {
        ctx._Outlog(u"Не удалось разобрать тип прибора"_s, LogColour::Red);
        ok = false;
    }
    if (!ok)
        return false;
    // Upper bound of the insert loop below: a new EK290 gets rows for flows 1 and 2, other types
    // one row for flow 1.
    _DevicesRec.FlowNum = _devtype == u"EK290" ? 2 : 1;

    common::FirebirdDatabase &db = ctx.db.IBDatabase1();
    try {
        // "EK280R" has "280R" at index 2, so it is looked up and stored as "EK280". _devtype keeps
        // the longer name, which the closing log line shows unless the type had to be cut.
        if (_DevicesRec.DEVTYPE.toString().indexOf(u"280R") > 0)
            _DevicesRec.DEVTYPE = u"EK280"_s;
        const qint64 devnum = _DevicesRec.DEVNUM.toLongLong();
        // Texts longer than their columns: the type (a name) is kept cut, and the device is known by it from
        // here on; a version is left out, the device keeps the one it has.
        QString devtype = _DevicesRec.DEVTYPE.toString();
        if (!ctx.fitText(u"DEVICES"_s, u"TYPE"_s, devtype, u"Тип прибора"_s, true)) {
            ++recordsLeftOut;
            _DevicesRec.DEVTYPE = devtype;
            _devtype = devtype;
        }
        if (QString version = common::EnsureVarToStr(_DevicesRec.SWVERSION);
            !ctx.fitText(u"DEVICES"_s, u"SWVERSION"_s, version, u"Версия ПО прибора"_s, false)) {
            ++recordsLeftOut;
            _DevicesRec.SWVERSION = QVariant();
            swVersionLeftOut = true;
        }

        // The search must use the type after all replacements and cutting above, the same text the
        // insert writes; otherwise a device already stored would not be found again.
        common::IBQuery &select = ctx.db.statement(u"qSelectDevice"_s);
        SetParamByName(select, u"PDN"_s, devnum);
        SetParamByName(select, u"PDT"_s, devtype);
        select.open();
        const bool known = !select.eof();
        select.close();
        ctx.views.processEvents();

        if (!known) {
            const QDateTime dayBound = common::TimeOfDayDateTime(_DevicesRec.dayBoundTime());
            // Covers a section with no interval line at all; an interval that did not parse was
            // already set to 60.
            const QVariant period = _DevicesRec.PERIOD.isNull() ? QVariant(60) : QVariant(_DevicesRec.PERIOD.toInt());
            for (int f = 1; f <= _DevicesRec.FlowNum; ++f) {
                // Runs at most once, for the first flow, because the flag is cleared inside. A
                // device day start that is absent or 00:00 gives 10:00, while 09:00 is kept. The
                // inserted day bound is not affected, as it was computed before the loop.
                if (ctx.UndefinedGasDay) {
                    ctx.DayStart_in_Corrector =
                        ctx.DayStart_Device && *ctx.DayStart_Device != QTime(0, 0) ? *ctx.DayStart_Device : QTime(10, 0);
                    ctx.UndefinedGasDay = false;
                }
                common::IBQuery &insert = ctx.db.statement(u"qInsertDevice"_s);
                SetParamByName(insert, u"pDN"_s, devnum);
                SetParamByName(insert, u"pDT"_s, devtype);
                SetParamByName(insert, u"pFN"_s, f);
                SetParamByName(insert, u"pSWVersion"_s, common::EnsureVarToStr(_DevicesRec.SWVERSION));
                SetParamByName(insert, u"pDayBound"_s, dayBound);
                SetParamByName(insert, u"pDayBoundPr"_s, dayBound);
                SetParamByName(insert, u"pInterval"_s, period);
                insert.execute();
            }
            // Called once per device, after the rows of all its flows are in, since it works by
            // number and not by flow.
            PlaceDeviceInProcessedFolder(db, devnum);
        }
        // Set only after the lookup and any inserts went through, so an exception on the way
        // leaves the former number in place.
        _devnum = devnum;
        ctx._Outlog(u"Корректор "_s + _devtype + u" № "_s + QString::number(_devnum) + u" (Время прибора: "_s
                    + ctx.formatMoment(_devcurdatetime) + u')');
        return true;
    } catch (const common::FirebirdError &) {
        throw;
    } catch (const std::exception &e) {
        ctx._Outlog(u"Ошибка: "_s + QString::fromUtf8(e.what()), LogColour::Red);
        return false;
    }
}

}  // namespace quorvel::processing
