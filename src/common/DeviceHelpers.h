#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <stdexcept>

#include "common/Error.h"
#include "common/FirebirdDatabase.h"

namespace quorvel::common {

// Small device routines shared by the views, reports and tree: device families, channel numbers,
// corrector status texts, unit coefficients, re-parenting and unique names.

class DeviceHelperError : public Error
{
public:
    using Error::Error;
};

// Type lists of the device families; a type belongs to a family when its text is a part of the
// list text, letter case ignored ("EK-8" is LIS-100).
inline constexpr const char16_t *kLIS100Types = u"EK-87|EK-88";
inline constexpr const char16_t *kLIS200Types =
    u"EK260|TC210|TC215|TC220|EK210|EK220|EK230|EK240|EK270|EK280|EK280R|EK290|TK220|ОРН-TK12|ЭK270|ОРН-ЭK22";

bool IsLIS100(const QString &deviceType);
bool IsLIS200(const QString &deviceType);

// Devices.Type of the device, empty when there is no row.
QString GetDeviceType(FirebirdDatabase &db, qint64 devNum);

// The channel number of a letter: the device number with its fifth digit from the right replaced
// by V 1, N 2, U 3, W 4, T 6, P 7. Throws DeviceHelperError "Wrong channel letter!" for another
// letter and for a device number of fewer than five digits.
qint64 CalcCorrectChanNum(qint64 devNum, QChar letter);

// True when W, N, P and T equal the channel numbers of the device (false for a short number).
bool AreDeviceChannelNumbersCorrect(qint64 devNum, qint64 w, qint64 n, qint64 p, qint64 t);

// Numbers of the set bits 1..16 (bit 1 the lowest), increasing, separated by ";".
QString CorrectorStatusIntToStr(qint64 status);
// Empty for Null, else CorrectorStatusIntToStr of the integer value.
QString CorrectorStatusVarToStr(const QVariant &status);
// The mask of a list of bit numbers counted from 1 ("1;3" gives 5): items split at ";", blanks and control
// characters (double quotes group); each integer n adds 2^((n - 1) and 31); other items are skipped; "0"
// alone gives 0.
qint64 CorrectorStatusStrToInt(const QString &correctorStatus);

// LIS-100 channel numbers carry the channel index (1 V, 2 N, 3 P, 4 T) in their fifth digit from the
// right. Both throw DeviceHelperError for a number of fewer than five digits; the letter also for an index
// outside 1..4.
int Get5thDigitFromChannelNumber(qint64 channelNumber);
QChar GetLis100ChannelLetterByChannelNumber(qint64 channelNumber);

// The device's stored gas-day starts (DayBound, DayBoundPr of its first Devices row) as times of day;
// 00:00 for a missing row, a Null value or a value with a date part. Database errors propagate.
void GetDayStartsFromDB(FirebirdDatabase &db, qint64 devNum, QTime &dayStartDevice, QTime &dayStartProgram);

// "ChanNum IN (...)" over the channel numbers of the device's non-QSonic flows (P, V, T, N of
// each flow; Null as 0; a number equal to the one before it is left out).
QString QuorvelChannelsSQLExpressionForDevice(qint64 devNum, FirebirdDatabase &db);

// Conversion coefficients of a device's channels: value in the device's unit * K + B.
struct TUnitConvCoeff {
    float K = 1.0f;
    float B = 0.0f;
    bool operator==(const TUnitConvCoeff &) const = default;
};
struct TUnitConvCoeffs {
    TUnitConvCoeff P, T, V, N;  // pressure, temperature, working volume, standard volume
};
struct TChanIDs {
    qint64 P = 0, T = 0, V = 0, N = 0;
};
// The units values are in after a conversion: the wanted unit when the units agree or UNTRANS converts, else
// the device's own ("бар", "°C", its volume unit).
struct TValueUnits {
    QString P, T, V;
};

// Reads the flow's channel numbers and units; the device's pressure unit counts as "bar" and its
// temperature unit as "C"; both volumes are converted to the wanted V unit. A pair of unequal,
// non-empty units takes K and B from UNTRANS ((1, 0) when it has no row). Nothing is set when the
// flow has no Devices row. Throws DeviceHelperError "not Quorveldb.Connected!" without a connection.
// `shownUnits` receives the units the converted values are in.
void GetUnitConvCoeffs(FirebirdDatabase &db, qint64 devNum, int flowNum, const QString &unitV, const QString &unitP,
                       const QString &unitT, TChanIDs *chanIds, TUnitConvCoeffs &coeffs,
                       TValueUnits *shownUnits = nullptr);

// Moves a device under a customer, in a transaction of its own; errors propagate.
void SubordinateDeviceToCustomerOnlyInDB(FirebirdDatabase &db, qint64 devNum, int custNum);
// Moves a customer under another; errors are swallowed (returns false on failure).
bool SubordinateCustomerToCustomerOnlyInDB(FirebirdDatabase &db, int custNum, int parentCustNum);

// A name unique among the other customers (virtual nodes), at most 100 characters.
QString EnsureUniqueCustName(FirebirdDatabase &db, const QString &wantedName, int custNum);
QString EnsureUniqueVirtualNodeName(FirebirdDatabase &db, const QString &wantedName, int virtualNodeId);

struct TQuorvelDBGlobals {
    QString SupFirm, SupPerson, AccountDuty;
};
// SUPFIRM, SUPPERSON, ACCOUNTDUTY of the first VERSIES row.
TQuorvelDBGlobals GetQuorvelDBGlobals(FirebirdDatabase &db);

// Report header fields of a device flow and its customer; `found` is false without a row.
struct TDeviceAndCustomerFields {
    bool found = false;
    QString CustName, CustPerson, CustDuty, Contact, CustPhone, CustContract, Adres;
    QString ComplType, ComplNum, ComplCI, MeterType, MeterNum, MeterCI;
    QVariant DayBound, ComplAttest, MeterAttest, Period;
};
TDeviceAndCustomerFields GetDeviceAndCustomerFields(FirebirdDatabase &db, qint64 devNum, int flowNum);

// A virtual node's name (empty when none) and its members: device number text with its SumSign (and the
// member's flow number).
struct TVirtualNodeMember {
    QString DevNum;
    QVariant SumSign;
    QVariant FlowNum = 1;
};
QString GetVirtualNodeNameAndNumbers(FirebirdDatabase &db, int virtualNodeId, QList<TVirtualNodeMember> &members);

// Version of the analysis program of the program folder (of the running program when it is missing) as four
// numbers joined by points.
QString GetQuorvelAnalizVersion();

}  // namespace quorvel::common
