// Records of the values read from the devices: EK corrector archive records (46 and 26 registers), EK
// parameters, the QSonic meter and its paths, the FC1 flow computer, the MMS journal entries of QSonic and
// FC1, and the user rows of USEROPTION. Every field starts zero or empty.
#pragma once

#include <QString>

namespace quorvel::comm {

struct TEKModbusArchiv {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FRecordNumber = 0;
  QString FRecordingTime;
  double FCounterStandVol = 0, FTotalStandVol = 0, FWorkingVol = 0, FTotalWorkingVol = 0, FMeanPressure = 0,
         FAverageTemperOfPeriod = 0, FAverageValGascoef = 0, FAverageCorrFactor = 0, FAbsPressure = 0,
         FMeasuredTemperature = 0;
  QString FStatus2, FStatus4, FStatus7, FStatus6, FSysStatus;
};

struct TEKModbusArchiv260 {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FRecordNumber = 0;
  QString FRecordingTime;
  qint32 FDecPartRelativeWorkingVol = 0, FDecPartRelativeStandardVol = 0, FWholePartRelativeVol = 0,
         FWholePartRelativeStandardVol = 0;
  QString FStatus;
  double FRelativeWorkingVol = 0, FRelativeStandardVol = 0, FMeanPressure = 0, FAverageTemperature = 0,
         FRelativeWorkingVolBig = 0, FRelativeStandardVolBig = 0;
};

struct TEKModbusParam {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FRamBatPower = 0;
  QString FSysStatus;
  qint64 FDecPartWorkingVol = 0, FWholePartWorkingVol = 0, FDecPartStandartVol = 0, FWholePartStandartVol = 0,
         FDecPartEnergy = 0, FWholePartEnergy = 0;
  double FPressureB = 0, FTemperatureB = 0, FAbsPressure = 0, FAbsPressure2 = 0, FMeasPressure = 0,
         FMeasPressure2 = 0, FMeasTemperature = 0, FMeasTemperature2 = 0, FCorrFactor = 0, FCorrFactor2 = 0,
         FGasCompressFactor = 0, FGasCompressFactor2 = 0, FSubstPresV = 0, FSubstPresV2 = 0, FSubstTempV = 0,
         FSubstTempV2 = 0, FContentN2 = 0, FContentN22 = 0, FContentH2 = 0, FContentH22 = 0, FContentCO2 = 0,
         FContentCO22 = 0, FDensityGasNC = 0, FDensityGasNC2 = 0, FOperatingGasCons = 0, FOperatingGasCons2 = 0,
         FStandartGasCons = 0, FStandartGasCons2 = 0, FPowerForce = 0, FPowerForce2 = 0, FCalorificValue = 0,
         FCalorificValue2 = 0, FCoefDensity = 0, FCoefDensity2 = 0, FPressure = 0, FTemperature = 0,
         FWorkingVol = 0, FStandartVol = 0, FEnergy = 0, FWorkingVolB = 0, FStandartVolB = 0, FEnergyB = 0;
  QString FDateTime;
  qint64 FSerialNumber = 0;
  QString FDayBegin;
};

struct TQSonicParam {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FInstrumentType = 0, FNumPaths = 0, FSequenceNumLOHI = 0, FSampleRate = 0, FOperationalStatus = 0,
         FStatus2 = 0;
  double FForwardVolume = 0, FReverseVolume = 0;
  qint32 FForwardAlarmVolume = 0, FReverseAlarmVolume = 0, FChecksum1 = 0, FChecksum2 = 0;
  double FSpeedSound = 0, FVelocityGas = 0, FPressure = 0, FTemperature = 0, FQLine = 0, FQBase = 0, FTspare = 0,
         FSwirlAngle = 0, FMeterFactor = 0;
};

struct TQsonicParamPath {
  qint64 FDevNum = 0;
  qint32 FPathNum = 0, FValidsamples = 0, FAgcleveltrdLA = 0, FAgcleveltrdLB = 0, FSnrtrdLA = 0, FSnrtrdLB = 0,
         FDiagbit = 0;
  double FCppL = 0, FVppL = 0, FTransmittimeAB = 0, FTransmittimeBA = 0, FStddevTTAB = 0, FStddevTTBA = 0;
};

struct TFC1ModbusParam {
  qint64 FDevNum = 0;
  QString FDevType;
  double FVm = 0, FQm = 0, FVc = 0, FQc = 0, FVb = 0, FE = 0, FM = 0, FQb = 0, FQe = 0, FQmSecond = 0, FC = 0,
         FN2 = 0, FCO2 = 0,
         FCH4 = 0,  // methane (the field name's first letter is a Cyrillic Es in the stored records)
         FC2H6 = 0, FC3H8 = 0, FisoC4H10 = 0, FnC4H10 = 0, FisoC5H12 = 0, FnC5H12 = 0, FneoC5H12 = 0, FC6H14 = 0,
         Fp = 0, Ft = 0, FZm = 0, Fpm = 0, Fpb = 0, Frd = 0, FHsV = 0, FHiV = 0, FK = 0, FVolMeasAlarm = 0,
         FDifference1 = 0, FDifference2 = 0, FDifference3 = 0, FDifference4 = 0;
};

// One hourly or daily journal entry of a QSonic meter: volume totals at line (Vp) and base (VpB)
// conditions, forward and reverse, each with its increase over the period.
struct TQsonicDataArchiv {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FNumberRecord = 0;
  QString FTimeRecord;
  double FVpForw = 0, FDeltaVpForw = 0, FVpRev = 0, FDeltaVpRev = 0, FVpBForw = 0, FDeltaVpBForw = 0, FVpBRev = 0,
         FDeltaVpBRev = 0;
};

// One error journal entry of a QSonic meter: per path diagnostic bits, performance, velocity of gas and of
// sound; stored as one row per path.
struct TQsonicErrorArchive {
  static constexpr int kPaths = 8;
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FNumberRecord = 0;
  QString FTimeRecord;
  double FDiagBitPath[kPaths] = {};
  double FPerformancePath[kPaths] = {};
  double FVOGPath[kPaths] = {};
  double FVOSPath[kPaths] = {};
  double FOpStatus = 0;
};

// One text entry of an event or change journal (QSonic or FC1).
struct TQsonicStringArchiv {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FNumberRecord = 0;
  QString FTimeRecord;
  QString FDataRecord;
};

// Values of one stream of an FC1 flow computer as its interval, daily and monthly journals carry them; the
// stream (1 or 2) is told by FSTREAM, the fields name the first stream's registers. P/T pressure and
// temperature, VC corrected and VP base volume with sub-totals B and O and their increases, FD1/FD2 the flow
// directions.
struct TFCStreamVolumes {
  double FP_S1FD1 = 0, FT_S1FD1 = 0;
  double FVC_S1FD1 = 0, FVC_B_S1FD1 = 0, FVC_B_DELTA_S1FD1 = 0, FVC_O_S1FD1 = 0, FVC_O_DELTA_S1FD1 = 0;
  double FVC_S1FD2 = 0, FVC_B_S1FD2 = 0, FVC_B_DELTA_S1FD2 = 0, FVC_O_S1FD2 = 0, FVC_O_DELTA_S1FD2 = 0;
  double FVP_S1FD1 = 0, FVP_B_S1FD1 = 0, FVP_B_DELTA_S1FD1 = 0, FVP_O_S1FD1 = 0, FVP_O_DELTA_S1FD1 = 0;
  double FVP_S1FD2 = 0, FVP_B_S1FD2 = 0, FVP_B_DELTA_S1FD2 = 0, FVP_O_S1FD2 = 0, FVP_O_DELTA_S1FD2 = 0;
  double FK_KOR_S1FD1 = 0;
};

struct TIntervalFCArchive : TFCStreamVolumes {
  QString FDevType;
  qint64 FDevNum = 0;
  qint32 FSTREAM = 0;
  qint32 FNumberRecord = 0;
  QString FTimeRecord;
  double FQC_S1FD1 = 0, FQC_S1FD2 = 0, FQP_S1FD1 = 0, FQP_S1FD2 = 0, FZ_S1FD1 = 0, FZC_S1FD1 = 0, FK_S1FD1 = 0;
};

struct TDailyFCArchive : TFCStreamVolumes {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FNumberRecord = 0;
  QString FTimeRecord;
  qint32 FSTREAM = 0;
};

// The monthly record carries the daily record's fields.
struct TMonthlyFCArchive : TDailyFCArchive {};

// One gas-quality journal entry of an FC1: component contents, heating values, Wobbe indices and
// relative density.
struct TIntervalGQFCArchive {
  qint64 FDevNum = 0;
  QString FDevType;
  qint32 FNumberRecord = 0;
  QString FTimeRecord;
  double FCH4 = 0, FC2H6 = 0, FC3H8 = 0, FiC4H10 = 0, FnC4H10 = 0, FiC5H12 = 0, FnC5H12 = 0, FCO2 = 0, FN2 = 0,
         FHE = 0, FHSV = 0, FHIV = 0, FWS = 0, FWI = 0, FRD = 0;
};

// One row of USEROPTION.
struct TUserOptions {
  qint32 FID = 0;
  QString FSecondName, FFirstName, FNikName, FLevelAccess, FAccessRights, FPassword;
};

}  // namespace quorvel::comm
