// Actual counters section of an RDT file: the corrector's current volumes, pressure and temperature, stored
// as the device's actual values (one ActValues row per channel at the device time), and the device's rows
// brought up to date (channel numbers, units, gas-day start, interval, software version).
#include "processing/RdtReader.h"

#include "common/Conversions.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"
#include "processing/ProcessingDatabase.h"
#include "processing/UnitConversion.h"

#include <optional>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

struct AddressField
{
    const char16_t *addresses;  // "|"-separated prefixes
    QVariant TACTVALRecord::*field;
    QVariant TACTVALRecord::*unit;  // null when the line's unit is not kept
};

const AddressField kAddressTable[] = {
    {u"02:0302", &TACTVALRecord::VSTOT_1, nullptr},
    {u"22:0302", &TACTVALRecord::VSTOT_2, nullptr},
    {u"02:0300", &TACTVALRecord::VSUND_1, nullptr},
    {u"22:0300", &TACTVALRecord::VSUND_2, nullptr},
    {u"04:0302|01:0202", &TACTVALRecord::VRTOT_1, nullptr},
    {u"24:0302", &TACTVALRecord::VRTOT_2, nullptr},
    {u"04:0300", &TACTVALRecord::VRUND_1, nullptr},
    {u"24:0300", &TACTVALRecord::VRUND_2, nullptr},
    {u"07:0310", &TACTVALRecord::P0_1, &TACTVALRecord::unitP0_1},
    {u"27:0310", &TACTVALRecord::P0_2, &TACTVALRecord::unitP0_2},
    {u"20:0160", &TACTVALRecord::P0MON_1, &TACTVALRecord::unitP0MON_1},
    {u"60:0160", &TACTVALRecord::P0MON_2, &TACTVALRecord::unitP0MON_2},
    {u"06:0310_1", &TACTVALRecord::T0_1, nullptr},
    {u"26:0310_1", &TACTVALRecord::T0_2, nullptr},
    {u"16:0160", &TACTVALRecord::T0MON_1, nullptr},
    {u"56:0160", &TACTVALRecord::T0MON_2, nullptr},
    {u"06:0211_1", &TACTVALRecord::P1, &TACTVALRecord::unitP1},
    {u"07:0211_1", &TACTVALRecord::P2, &TACTVALRecord::unitP2},
    {u"11:0210_1", &TACTVALRecord::P3, &TACTVALRecord::unitP3},
    {u"12:0210_1", &TACTVALRecord::P4, &TACTVALRecord::unitP4},
    {u"14:0210_1", &TACTVALRecord::P5, &TACTVALRecord::unitP5},
    {u"15:0210_1", &TACTVALRecord::P6, &TACTVALRecord::unitP6},
    {u"05:0210_1", &TACTVALRecord::T1, nullptr},
    {u"08:0210_1", &TACTVALRecord::T2, nullptr},
    {u"13:0210_1", &TACTVALRecord::T3, nullptr},
    {u"16:0210_1", &TACTVALRecord::T4, nullptr},
};

// The number of a stored value; empty when it is missing or unreadable.
std::optional<double> storedNumber(const QVariant &value)
{
    double number = 0;
    if (value.isNull() || !common::ConvStrToFloatBool(value.toString(), number))
        return std::nullopt;
    return number;
}

}  // namespace

void RdtReader::_sfPrcACTVAL(TRDTSectionType arcint)
{
    logSectionTitle(arcint);
    if (_DevicesRec.FlowNum == 0)
        _DevicesRec.FlowNum = 1;
    _ACTVALRec = {};
    const QString devtype = _DevicesRec.DEVTYPE.toString();
    for (int i = 0; i < SectionData.size(); ++i) {
        QVariant addr, value, unit;
        if (!_sfParseParamstr(ctx, SectionData[i], i, addr, value, unit))
            continue;
        const QString a = addr.toString();
        // CorrelateFA: the first entry whose address the line's begins with takes it.
        for (const AddressField &entry : kAddressTable) {
            bool taken = false;
            for (const QString &prefix : QString::fromUtf16(entry.addresses).split(u'|')) {
                if (!a.startsWith(prefix))
                    continue;
                double number = 0;
                if (common::ConvStrToFloatBool(value.toString(), number)) {
                    _ACTVALRec.*entry.field = number;
                } else {
                    _ACTVALRec.*entry.field = QVariant();
                    ctx._Outlog(a);
                }
                if (entry.unit)
                    _ACTVALRec.*entry.unit = unit;
                taken = true;
                break;
            }
            if (!taken)
                continue;
            // The current pressure of these meters is always in kPa, whatever the line shows.
            if (entry.field == &TACTVALRecord::P0_1 && (devtype == u"BK-G4_TC" || devtype == u"BK-G6_TC"))
                _ACTVALRec.unitP0_1 = u"kPa"_s;
            break;
        }
    }
    _sfInsertACTVALRow();
    stepProgress();
}

void RdtReader::_sfInsertACTVALRow()
{
    // Each measurement is converted once, by the unit that came with it.
    TACTVALRecord &r = _ACTVALRec;
    r.P0_1 = Convert2BarOrCel(ctx, r.P0_1, r.unitP0_1);
    r.P0MON_1 = Convert2BarOrCel(ctx, r.P0MON_1, r.unitP0MON_1);
    r.T0_1 = Convert2BarOrCel(ctx, r.T0_1, u"T"_s);
    r.T0MON_1 = Convert2BarOrCel(ctx, r.T0MON_1, u"T"_s);

    const qint64 devnum = _DevicesRec.DEVNUM.toLongLong();
    r.CorrectW = common::CalcCorrectChanNum(devnum, u'W');
    r.CorrectN = common::CalcCorrectChanNum(devnum, u'N');
    r.CorrectP = common::CalcCorrectChanNum(devnum, u'P');
    r.CorrectT = common::CalcCorrectChanNum(devnum, u'T');
    r.CorrectV = common::CalcCorrectChanNum(devnum, u'V');
    r.CorrectU = common::CalcCorrectChanNum(devnum, u'U');

    struct Channel
    {
        QString letter;
        qint64 number;
        QVariant common, archive;
        bool hasArchive;
    };
    const Channel channels[] = {
        {u"W"_s, r.CorrectW, r.VRTOT_1, r.VRUND_1, true},
        {u"N"_s, r.CorrectN, r.VSTOT_1, r.VSUND_1, true},
        {u"P"_s, r.CorrectP, r.P0_1, {}, false},
        {u"T"_s, r.CorrectT, r.T0_1, {}, false},
    };
    // The counters of the section are those of flow 1.
    const int flow = 1;
    for (const Channel &c : channels) {
        // A current value the section does not give (no line, an error answer of the device, a text that is no
        // number) is left out alone; the other channels and the device rows are stored.
        const std::optional<double> common = storedNumber(c.common);
        if (!common) {
            ctx._Outlog(u"Текущее значение канала "_s + c.letter + u" не записано: в секции нет его значения"_s,
                        LogColour::Red);
            ++recordsLeftOut;
            continue;
        }
        QVariant archive;
        if (c.hasArchive) {
            if (const std::optional<double> undisturbed = storedNumber(c.archive)) {
                archive = *undisturbed;
            } else {
                ctx._Outlog(u"Текущее значение канала "_s + c.letter
                                + u" без невозмущённого счётчика: в секции нет его значения"_s,
                            LogColour::Red);
                ++recordsLeftOut;
            }
        }

        common::IBQuery &count = ctx.db.statement(u"qCountActValues"_s);
        SetParamByName(count, u"pactDate"_s, _devcurdatetime);
        SetParamByName(count, u"pChanNum"_s, c.number);
        SetParamByName(count, u"pFN"_s, flow);
        count.open();
        const int existing = count.eof() ? 0 : count.value(0).toInt();
        count.close();
        ctx.views.processEvents();

        // An undisturbed counter the section does not give keeps the one stored for the moment.
        if (existing > 0 && c.hasArchive && archive.isNull()) {
            common::ExecIBQuery(ctx.db.IBDatabase1(),
                                u"UPDATE ActValues SET Common = :p1 WHERE ActDate = :p2 AND ChanNum = :p3 AND FlowNum = :p4"_s,
                                QVariantList{*common, _devcurdatetime, c.number, flow});
            ++storedActualValues;
            ctx.views.processEvents();
            continue;
        }
        common::IBQuery &write = ctx.db.statement(existing > 0 ? u"qUpdateActValues"_s : u"qInsertActValues"_s);
        SetParamByName(write, u"pactDate"_s, _devcurdatetime);
        SetParamByName(write, u"pChannum"_s, c.number);
        SetParamByName(write, u"pCommon"_s, *common);
        SetParamByName(write, u"pFN"_s, flow);
        SetParamByName(write, u"pArchive"_s, archive);
        write.execute();
        ++storedActualValues;
        ctx.views.processEvents();
    }

    const QString devtype = _DevicesRec.DEVTYPE.toString();
    const QDateTime dayBound = common::TimeOfDayDateTime(_DevicesRec.dayBoundTime());
    const int period = _DevicesRec.PERIOD.isNull() ? 60 : _DevicesRec.PERIOD.toInt();
    auto unitText = [](const QVariant &unit) { return common::EnsureVarToStr(unit); };
    for (int f = 1; f <= _DevicesRec.FlowNum; ++f) {
        // A version left out keeps the one the device row holds.
        const QVariant version =
            swVersionLeftOut ? common::GetQueryAloneFieldValue(
                                     ctx.db.IBDatabase1(),
                                     u"SELECT SWVersion FROM Devices WHERE DevNum = :p1 AND FlowNum = :p2 AND Type = :p3"_s,
                                     QVariantList{devnum, f, devtype}, QVariant())
                               : QVariant(common::EnsureVarToStr(_DevicesRec.SWVERSION));
        common::IBQuery &q = ctx.db.statement(u"qUpdateDevice"_s);
        SetParamByName(q, u"pSWVersion"_s, version);
        SetParamByName(q, u"pVChNum"_s, r.CorrectW);
        SetParamByName(q, u"pNChNum"_s, r.CorrectN);
        SetParamByName(q, u"pPChNum"_s, r.CorrectP);
        SetParamByName(q, u"pTChNum"_s, r.CorrectT);
        SetParamByName(q, u"pNUChNum"_s, r.CorrectV);
        SetParamByName(q, u"pVUChNum"_s, r.CorrectU);
        SetParamByName(q, u"pDayBound"_s, dayBound);
        SetParamByName(q, u"pDayBoundPr"_s, dayBound);
        SetParamByName(q, u"pUnitP"_s, unitText(_UNITsRec.unitP_1));
        SetParamByName(q, u"pUnitT"_s, unitText(_UNITsRec.unitT_1));
        // unitVS_1 is the working (04:3302), unitVR_1 the standard volume's unit (02:3302).
        SetParamByName(q, u"pUnitV"_s, unitText(_UNITsRec.unitVS_1));
        SetParamByName(q, u"pUnitN"_s, unitText(_UNITsRec.unitVR_1));
        SetParamByName(q, u"pUnitVU"_s, unitText(_UNITsRec.unitVS_1));
        SetParamByName(q, u"pUnitNU"_s, unitText(_UNITsRec.unitVR_1));
        SetParamByName(q, u"pPeriod"_s, period);
        SetParamByName(q, u"pDN"_s, devnum);
        SetParamByName(q, u"pFN"_s, f);
        SetParamByName(q, u"pDT"_s, devtype);
        q.execute();
    }
}

}  // namespace quorvel::processing
