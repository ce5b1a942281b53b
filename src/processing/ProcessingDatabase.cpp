/*
 * Gives the readers their database access: named SQL statements, row writers that replace rows by
 * key, and the lengths of text columns. useDatabase or useDatabaseOf chooses the database and its
 * login; the connection is opened by IBDatabase1 when something first needs it. Queries, writers
 * and column lengths are made on first use and kept for the following rows, all tied to the one
 * connection, so closeStatements drops them together before the database changes. Values are set
 * by parameter name through SetParamByName, which refuses a name the statement lacks.
 */
#include "processing/ProcessingDatabase.h"

#include "common/FirebirdUtils.h"
#include "common/GasTreeHelpers.h"
#include "common/LockWait.h"
#include "common/UpsertBatch.h"

#include <QRegularExpression>

namespace quorvel::processing {

using namespace Qt::Literals::StringLiterals;

namespace {

// The archive statements of the readers, by name.
const QList<QPair<QString, QString>> &standardStatements()
{
    // UPDATE OR INSERT finds a row by its MATCHING columns and writes just the columns it lists.
    // The four qUpdOrInsIntval statements depend on this: V, N, P and T of one moment share a row,
    // and storing V leaves N, P and T as they were, while CheckSum is that of the channel stored
    // last. ROLLBACK TO SAVEPOINT takes back the work done since the savepoint and leaves the
    // transaction open. RELEASE with ONLY drops that savepoint and keeps its work.
    static const QList<QPair<QString, QString>> kStatements{
    {QStringLiteral("qSectionSavepoint"), QStringLiteral("SAVEPOINT READ_SECTION")},
    {QStringLiteral("qSectionRelease"), QStringLiteral("RELEASE SAVEPOINT READ_SECTION ONLY")},
    {QStringLiteral("qSectionUndo"), QStringLiteral("ROLLBACK TO SAVEPOINT READ_SECTION")},
    {QStringLiteral("qInsertLogBase"),
     QStringLiteral("INSERT INTO LogBase (ConvertDate, TmpName, LogName) \nVALUES (:pCDate, :pTMP, :pLOG);")},
    {QStringLiteral("qSelectDevice"),
     QStringLiteral("SELECT * FROM DEVICES D\nWHERE D.DEVNUM = :PDN \nAND D.TYPE = :PDT;")},
    {QStringLiteral("qInsertDevice"),
     QStringLiteral("INSERT INTO Devices\n   (DevNum, Type, FlowNum, SWVersion, DayBound, DayBoundPr, Period)\nVALUES \n   (:pDN, :pDT, :pFN, :pSWVersion, :pDayBound, :pDayBoundPr, :pInterval);")},
    {QStringLiteral("qUpdateDevice"),
     QStringLiteral("UPDATE Devices D\nSET\n  SWVersion = :pSWVersion,\n  PChNum = :pPChNum,\n  VChNum = :pVChNum,\n  TChNum = :pTChNum,\n  NChNum = :pNChNum,\n  NUChNum = :pNUChNum,\n  VUChNum = :pVUChNum,\n  DayBound = :pDayBound,\n  DayBoundPr = :pDayBoundPr,\n  UnitP = :pUnitP,\n  UnitT = :pUnitT,\n  UnitV = :pUnitV,\n  UnitN = :pUnitN,\n  UnitVU = :pUnitVU,\n  UnitNU = :pUnitNU,\n  Period = :pPeriod\nWHERE  (D.DevNum = :pDN)\n      AND (D.FlowNum = :pFN)\n      AND (D.Type = :pDT)")},
    {QStringLiteral("qDeleteDaily"),
     QStringLiteral("DELETE  FROM DailyValues \nWHERE GlNum = :pGlNum AND ArcNum = :pArcNum \nAND DevNum = :pDN \nAND FlowNum = :pFN \nAND DevDate = :pDevDate")},
    {QStringLiteral("qInsertDaily"),
     QStringLiteral("INSERT INTO DailyValues \n   (DevNum, FlowNum, DevDate, VolStTot, VolStUn, \n   VolRTot, VolRUn, Temp, Pres, StAe,  StSys, StVr, StVs, StP, StT, \n   Kcorrect, Kcompress, GlNum, ArcNum,PRES1,PRES2,PRES3,PRES4,PRES5,PRES6,\n  TEMP1,TEMP2,TEMP3,TEMP4) \nVALUES (:pDN, :pFN, :pDevDate, :pVolStTot, :pVolStUn,\n   :pVolRTot, :pVolRUn, :pTemp, :pPres, :pStAe,  :pStSys, :pStVr, :pStVs, :pStP, :pStT, \n   :pKcorrect, :pKcompress, :pGlNum, :pArcNum,\n   :pPres1,:pPres2,:pPres3,:pPres4,:pPres5,:pPres6,\n   :pTemp1, :pTemp2, :pTemp3, :pTemp4);")},
    // AGR daily rows and parameter values: a row read again replaces the stored one.
    {QStringLiteral("qUpdOrInsDaily"),
     QStringLiteral("UPDATE OR INSERT INTO DailyValues \n   (DevNum, FlowNum, DevDate, VolStTot, VolStUn, \n   VolRTot, VolRUn, Temp, Pres, StAe,  StSys, StVr, StVs, StP, StT, \n   Kcorrect, Kcompress, GlNum, ArcNum,PRES1,PRES2,PRES3,PRES4,PRES5,PRES6,\n  TEMP1,TEMP2,TEMP3,TEMP4) \nVALUES (:pDN, :pFN, :pDevDate, :pVolStTot, :pVolStUn,\n   :pVolRTot, :pVolRUn, :pTemp, :pPres, :pStAe,  :pStSys, :pStVr, :pStVs, :pStP, :pStT, \n   :pKcorrect, :pKcompress, :pGlNum, :pArcNum,\n   :pPres1,:pPres2,:pPres3,:pPres4,:pPres5,:pPres6,\n   :pTemp1, :pTemp2, :pTemp3, :pTemp4) \nMATCHING (GlNum, ArcNum, DevNum, FlowNum, DevDate)")},
    {QStringLiteral("qUpdOrInsParamArc"),
     QStringLiteral("UPDATE OR INSERT INTO PARAMARC (DEVNUM, PARAMDATE, PARAMLABEL, PARAMVALUE, PARAMUNIT) \nVALUES (:p1, :p2, :p3, :p4, :p5) \nMATCHING (DEVNUM, PARAMDATE, PARAMLABEL)")},
    {QStringLiteral("qInsertIntVal"),
     QStringLiteral("INSERT INTO IntVal (DevDate, Devnum, Flownum, \n   V, N, P, T, VErr, NErr, PErr, TErr, CheckSum) \nVALUES (:pDevDate, :pDN, :pFN, \n   :pV, :pN, :pP, :pT, :pVErr, :pNErr, :pPErr, :pTErr, :pCheckSum) ;")},
    {QStringLiteral("qSelectIntVal"),
     QStringLiteral("select * from INTVAL\nwhere (DEVDATE = :pDevDate)\nAND DevNum = :pDN \nAND FlowNum = :pFN ")},
    {QStringLiteral("qInsertIntVal_Empty"),
     QStringLiteral("INSERT INTO IntVal (DevDate, Devnum, Flownum, CheckSum) \nVALUES (:pDevDate, :pDN, :pFN, :pCheckSum)")},
    {QStringLiteral("qUpdateIntval_V"),
     QStringLiteral("update INTVAL \nset V=:pChanVal, VErr=:pChanErr, CheckSum=:pCheckSum\nwhere (DEVDATE = :pDevDate)\nand DevNum = :pDN \nAND FlowNum = :pFN ")},
    {QStringLiteral("qUpdateIntval_N"),
     QStringLiteral("update INTVAL \nset N=:pChanVal, NErr=:pChanErr, CheckSum=:pCheckSum\nwhere (DEVDATE = :pDevDate)\nand DevNum = :pDN \nAND FlowNum = :pFN ")},
    {QStringLiteral("qUpdateIntval_T"),
     QStringLiteral("update INTVAL \nset T=:pChanVal, TErr=:pChanErr, CheckSum=:pCheckSum\nwhere (DEVDATE = :pDevDate)\nand DevNum = :pDN \nAND FlowNum = :pFN ")},
    {QStringLiteral("qUpdateIntval_P"),
     QStringLiteral("update INTVAL \nset P=:pChanVal, PErr=:pChanErr, CheckSum=:pCheckSum\nwhere (DEVDATE = :pDevDate)\nand DevNum = :pDN \nAND FlowNum = :pFN ")},
    {QStringLiteral("qDeleteIntval_OnDate"),
     QStringLiteral("DELETE FROM IntVal \nWHERE DevNum = :pDN \nAND FlowNum = :pFN \nAND DevDate = :pNextDate;")},
    {QStringLiteral("qDeleteIntval_OBS"),
     QStringLiteral("DELETE FROM Intval \nWHERE DevNum = :pDN \nAND FlowNum = :pFN \nAND (DevDate BETWEEN :pminDate AND :pmaxDate);")},
    {QStringLiteral("qSelectMonvalues"),
     QStringLiteral("SELECT Count(*) FROM MonValues \nWHERE (MonDate = :pMonDate) \nand (DevNum = :pDN)\nand (FlowNum = :pFN);")},
    {QStringLiteral("qCountActValues"),
     QStringLiteral("SELECT COUNT(*) from actValues \nWHERE (actDate = :pactDate) \nAND   (ChanNum = :pChanNum)\nAND   (FlowNum = :pFN)")},
    {QStringLiteral("qUpdateActValues"),
     QStringLiteral("UPDATE actValues \nSET Archive=:pArchive, Common=:pCommon  \nWHERE (ActDate = :pActDate) \nAND (ChanNum = :pChannum)\nAND (FlowNum = :pFN)")},
    {QStringLiteral("qInsertActValues"),
     QStringLiteral("INSERT INTO ActValues (FlowNum, ChanNum, ActDate, Archive, Common) \nVALUES (:PFN, :pChannum, :pactDate, :pArchive, :pCommon)")},
    {QStringLiteral("qDeleteInt260"),
     QStringLiteral("DELETE FROM Int260 \nWHERE GlNum=:pGlNum \nAND ArcNum=:pArcNum \nAND (DevNum = :pDN) \nAND (FlowNum = :pFN) \nAND DevDate = :pDevDate;")},
    {QStringLiteral("qInsertInt260"),
     QStringLiteral("INSERT INTO Int260 (DevNum, FlowNum, DevDate, VolStTot, VolStUn, \n  VolRTot, VolRUn, Temp, Pres, StAe, StSys, StVr, StVs, \n  StP, StT, Kcorrect, Kcompress, GlNum, ArcNum,\n  PressFall, AmbTemp, FlowRate,INT260_P1,INT260_P2,INT260_P3,\nINT260_P4,INT260_P5,INT260_P6,INT260_T1,INT260_T2,INT260_T3,\nINT260_T4\n) \nVALUES (:pDN, :pFN, :pDevDate, :pVolStTot, :pVolStUn, \n  :pVolRTot, :pVolRUn, :pTemp, :pPres, :pStAe, :pStSys, :pStVr, :pStVs, \n  :pStP, :pStT, :pKcorrect, :pKcompress, :pGlNum, :pArcNum,\n  :pPressFall, :pAmbTemp, :pFlowRate, :pINT260_P1, :pINT260_P2,\n  :pINT260_P3, :pINT260_P4, :pINT260_P5, :pINT260_P6, :pINT260_T1,\n  :pINT260_T2, :pINT260_T3, :pINT260_T4\n);")},
    {QStringLiteral("qSelectInt260"),
     QStringLiteral("SELECT DISTINCT GlNum, DevDate, VolStTot, VolRTot, Temp, Pres \nFROM INT260 \nWHERE (DevNum = :pDN) \nAND (FlowNum = :pFN)\nAND (StAE = '0x8104') \nAND (DevDate BETWEEN :pMinDate and :pMaxDate) \nORDER BY DevDate;")},
    {QStringLiteral("qErrors260"),
     QStringLiteral("SELECT Count(*) \nFROM INT260\nWHERE (DevNum = :pDN) \nAND (FlowNum = :pFN)\nAND (StAE<> '0x8104')  \nAND (DevDate between :pMinDate and :pMaxDate);")},
    {QStringLiteral("qDeleteSysstat"),
     QStringLiteral("DELETE FROM SysStat \nWHERE GlNum = :pGlNo \nAND ArcNum=:pArcNo \nAND DevNum=:pDN \nAND DevDate=:pDevDate;")},
    {QStringLiteral("qInsertSysstat"),
     QStringLiteral("INSERT INTO SysStat \n   (DevNum, GlNum, DevDate, SysEvent, ArcNum) \nVALUES \n   (:pDN, :pGlNo, :pDevDate, :pSysEvent, :pArcNo);")},
    {QStringLiteral("qDeleteAudit"),
     QStringLiteral("DELETE FROM Audit \nWHERE DevNum = :pDN \nAND DevDate =:pDevDate \nAND GlNum = :pGlNum\nAND ArcNum = :pArcNum")},
    {QStringLiteral("qInsertAudit"),
     QStringLiteral("INSERT INTO Audit \n   (DevNum, DevDate, \n   GlNum, ArcNum, Addr, OldVal, NewVal, Lock) \nVALUES \n   (:pDN, :pDevDate, \n   :pGlNum, :pArcNum, :pAddr, :pOldVal, :pNewVal, :pLock)")},
    // Archive rows replaced by their key, one row per statement (the row writers below send several).
    {QStringLiteral("qUpsertInt260"),
     QStringLiteral("UPDATE OR INSERT INTO Int260 (DevNum, FlowNum, DevDate, VolStTot, VolStUn, VolRTot, VolRUn, Temp, "
                    "Pres, StAe, StSys, StVr, StVs, StP, StT, Kcorrect, Kcompress, GlNum, ArcNum, PressFall, AmbTemp, "
                    "FlowRate, INT260_P1, INT260_P2, INT260_P3, INT260_P4, INT260_P5, INT260_P6, INT260_T1, INT260_T2, "
                    "INT260_T3, INT260_T4) VALUES (:pDN, :pFN, :pDevDate, :pVolStTot, :pVolStUn, :pVolRTot, :pVolRUn, "
                    ":pTemp, :pPres, :pStAe, :pStSys, :pStVr, :pStVs, :pStP, :pStT, :pKcorrect, :pKcompress, :pGlNum, "
                    ":pArcNum, :pPressFall, :pAmbTemp, :pFlowRate, :pP1, :pP2, :pP3, :pP4, :pP5, :pP6, :pT1, :pT2, "
                    ":pT3, :pT4) MATCHING (DevNum, FlowNum, DevDate, GlNum, ArcNum)")},
    {QStringLiteral("qUpsertSysstat"),
     QStringLiteral("UPDATE OR INSERT INTO SysStat (DevNum, GlNum, DevDate, SysEvent, ArcNum) VALUES (:pDN, :pGlNo, "
                    ":pDevDate, :pSysEvent, :pArcNo) MATCHING (DevNum, GlNum, ArcNum, DevDate)")},
    {QStringLiteral("qUpsertAudit"),
     QStringLiteral("UPDATE OR INSERT INTO Audit (DevNum, DevDate, GlNum, ArcNum, Addr, OldVal, NewVal, \"LOCK\") "
                    "VALUES (:pDN, :pDevDate, :pGlNum, :pArcNum, :pAddr, :pOldVal, :pNewVal, :pLock) "
                    "MATCHING (DevNum, GlNum, ArcNum, DevDate)")},
    {QStringLiteral("qUpsertMon1"),
     QStringLiteral("UPDATE OR INSERT INTO MonValues(DEVNUM, FLOWNUM, MONDATE, VCOMM, VADJ, VSTANDCOMM, VSTANDUNDIST)"
                    "VALUES (:pDEVNUM, :pFLOWNUM, :pMONDATE, :pVCOMM, :pVADJ, :pVSTANDCOMM, :pVSTANDUNDIST) "
                    "MATCHING (DEVNUM, FLOWNUM, MONDATE)")},
    {QStringLiteral("qUpsertMon2"),
     QStringLiteral("UPDATE OR INSERT INTO MonValues(DEVNUM, FLOWNUM, MONDATE, PAVER, TAVER)VALUES(:pDEVNUM, "
                    ":pFLOWNUM, :pMONDATE, :pPAVER, :pTAVER) MATCHING (DEVNUM, FLOWNUM, MONDATE)")},
    // LIS-100 interval values: the channel's value, error code and check sum of one interval row.
    {QStringLiteral("qUpdOrInsIntval_V"),
     QStringLiteral("UPDATE OR INSERT INTO IntVal (DevDate, DevNum, FlowNum, V, VErr, CheckSum) \nVALUES (:pDevDate, :pDN, :pFN, :pChanVal, :pChanErr, :pCheckSum) \nMATCHING (DevNum, FlowNum, DevDate)")},
    {QStringLiteral("qUpdOrInsIntval_N"),
     QStringLiteral("UPDATE OR INSERT INTO IntVal (DevDate, DevNum, FlowNum, N, NErr, CheckSum) \nVALUES (:pDevDate, :pDN, :pFN, :pChanVal, :pChanErr, :pCheckSum) \nMATCHING (DevNum, FlowNum, DevDate)")},
    {QStringLiteral("qUpdOrInsIntval_P"),
     QStringLiteral("UPDATE OR INSERT INTO IntVal (DevDate, DevNum, FlowNum, P, PErr, CheckSum) \nVALUES (:pDevDate, :pDN, :pFN, :pChanVal, :pChanErr, :pCheckSum) \nMATCHING (DevNum, FlowNum, DevDate)")},
    {QStringLiteral("qUpdOrInsIntval_T"),
     QStringLiteral("UPDATE OR INSERT INTO IntVal (DevDate, DevNum, FlowNum, T, TErr, CheckSum) \nVALUES (:pDevDate, :pDN, :pFN, :pChanVal, :pChanErr, :pCheckSum) \nMATCHING (DevNum, FlowNum, DevDate)")},
    // SMS reports: a report is stored once per unit and time, also when it is processed again.
    {QStringLiteral("qInsARCSMS"),
     QStringLiteral("UPDATE OR INSERT INTO Z_SMSARC \n(KPRGNUM, SMSDATE, PHONENUM, SENSALARM01, SENSALARM02, SENSALARM03, SENSALARM04, SENSALARM05, SENSALARM06, SENSALARM07, SENSALARM08, SENSALARM09, SENSALARM10, SENSALARM11, SENSALARM12, SENSALARM13, SENSALARM14, SENSALARM15, SENSALARM16, SENSALARM17, SENSALARM18, SENSALARM19, SENSALARM20, SENSALARM21, SENSALARM22, SENSALARM23, SENSALARM24, REG) \nVALUES (:pDEVNUM, :pSMSDATE, :pPHONENUM, :pSENSALARM01, :pSENSALARM02, :pSENSALARM03, :pSENSALARM04, :pSENSALARM05, :pSENSALARM06, :pSENSALARM07, :pSENSALARM08, :pSENSALARM09, :pSENSALARM10, :pSENSALARM11, :pSENSALARM12, :pSENSALARM13, :pSENSALARM14, :pSENSALARM15, :pSENSALARM16, :pSENSALARM17, :pSENSALARM18, :pSENSALARM19, :pSENSALARM20, :pSENSALARM21, :pSENSALARM22, :pSENSALARM23, :pSENSALARM24, :pREG) \nMATCHING (KPRGNUM, SMSDATE)")},
    {QStringLiteral("qSelectMaxRoDT"),
     QStringLiteral("SELECT LASTCONN, CUR_REGSTAT FROM DEVICE\nWHERE DEVNUM = :pDEVNUM")},
    {QStringLiteral("qUpdDevLDREG"),
     QStringLiteral("UPDATE Device \nSET LASTCONN = :pLASTCONN,\nCUR_REGSTAT = :pCUR_REGSTAT\nWHERE DEVNUM = :pDevNum;")},
    {QStringLiteral("qUpdCurVal"),
     QStringLiteral("UPDATE CUR_SENSOR\nSET CUR_VAL = :pCUR_VAL, CUR_VALDATE = :pCUR_VALDATE\nWHERE PLUGNUM = :pPLUGNUM and DEVNUM = :pDevNum;")},
    {QStringLiteral("qUpdLastInci"),
     QStringLiteral("UPDATE CUR_SENSOR \nSET LAST_INCI = :pLAST_INCI,\n LAST_INCIVAL = :pLAST_INCIVAL,\nLAST_INCIDATE = :pLAST_INCIDATE\nWHERE PLUGNUM = :pPLUGNUM and DEVNUM = :pDevNum;")},
    {QStringLiteral("qInsCALC_ARCALARM"),
     QStringLiteral("INSERT INTO CALC_ARCALARM\n(DEVNUM, ARCDATE, PLUGNUM, STATUS, AVALUE)\nVALUES\n(:pDEVNUM, :pARCDATE, :pPLUGNUM, :pSTATUS, :pAVALUE)")},
    {QStringLiteral("qInsOrUpdARCPARAM"),
     QStringLiteral("UPDATE OR INSERT INTO ARCPARAM\n(DEVNUM, PARAMDATE, PARAMTAG, PARAMVALUE)\nVALUES\n(:pDEVNUM, :pPARAMDATE, :pPARAMTAG, :pPARAMVALUE)\nMATCHING (DEVNUM, PARAMDATE, PARAMTAG)")},
    };
    return kStatements;
}

// What a row writer needs to build its statement. Firebird wants the matching columns among the
// written ones, so a column added to `matching` must stand in `columns` too.
struct UpsertSpec
{
    QString table;
    QStringList columns, matching;
};

// The archive rows replaced by their key: a row read again replaces the stored values of its key.
const QHash<QString, UpsertSpec> &upsertSpecs()
{
    // The 19 columns Int260 and DailyValues have in common. With 13 more the Int260 row has 32
    // columns, with 10 more the DailyValues row has 29. It is declared before the specs because
    // their initializer reads it.
    static const QStringList kArchiveRow{
        u"DevNum"_s, u"FlowNum"_s, u"DevDate"_s, u"VolStTot"_s, u"VolStUn"_s, u"VolRTot"_s, u"VolRUn"_s,
        u"Temp"_s, u"Pres"_s, u"StAe"_s, u"StSys"_s, u"StVr"_s, u"StVs"_s, u"StP"_s, u"StT"_s, u"Kcorrect"_s,
        u"Kcompress"_s, u"GlNum"_s, u"ArcNum"_s};
    // The hash key names the writer and not the table: MonVolumes, MonMeans and MonAll all write
    // MonValues. The first two fill different columns of the same month's row, so either can be
    // stored without touching the other's values. The IntVal writer, unlike the qUpdOrInsIntval
    // statements, writes all four channels at once and so replaces all four in a stored row. LOCK
    // carries its quotes inside the text, and a quoted name is compared with its letter case,
    // hence the capitals.
    static const QHash<QString, UpsertSpec> kSpecs{
        {u"Int260"_s,
         {u"Int260"_s,
          kArchiveRow + QStringList{u"PressFall"_s, u"AmbTemp"_s, u"FlowRate"_s, u"INT260_P1"_s, u"INT260_P2"_s,
                                    u"INT260_P3"_s, u"INT260_P4"_s, u"INT260_P5"_s, u"INT260_P6"_s, u"INT260_T1"_s,
                                    u"INT260_T2"_s, u"INT260_T3"_s, u"INT260_T4"_s},
          {u"DevNum"_s, u"FlowNum"_s, u"DevDate"_s, u"GlNum"_s, u"ArcNum"_s}}},
        {u"DailyValues"_s,
         {u"DailyValues"_s,
          kArchiveRow + QStringList{u"PRES1"_s, u"PRES2"_s, u"PRES3"_s, u"PRES4"_s, u"PRES5"_s, u"PRES6"_s,
                                    u"TEMP1"_s, u"TEMP2"_s, u"TEMP3"_s, u"TEMP4"_s},
          {u"GlNum"_s, u"ArcNum"_s, u"DevNum"_s, u"FlowNum"_s, u"DevDate"_s}}},
        {u"SysStat"_s,
         {u"SysStat"_s,
          {u"DevNum"_s, u"GlNum"_s, u"DevDate"_s, u"SysEvent"_s, u"ArcNum"_s},
          {u"DevNum"_s, u"GlNum"_s, u"ArcNum"_s, u"DevDate"_s}}},
        {u"Audit"_s,
         {u"Audit"_s,
          {u"DevNum"_s, u"DevDate"_s, u"GlNum"_s, u"ArcNum"_s, u"Addr"_s, u"OldVal"_s, u"NewVal"_s, u"\"LOCK\""_s},
          {u"DevNum"_s, u"GlNum"_s, u"ArcNum"_s, u"DevDate"_s}}},
        {u"IntVal"_s,
         {u"IntVal"_s,
          {u"DevDate"_s, u"DevNum"_s, u"FlowNum"_s, u"V"_s, u"N"_s, u"P"_s, u"T"_s, u"VErr"_s, u"NErr"_s, u"PErr"_s,
           u"TErr"_s, u"CheckSum"_s},
          {u"DevDate"_s, u"DevNum"_s, u"FlowNum"_s}}},
        {u"MonVolumes"_s,
         {u"MonValues"_s,
          {u"DEVNUM"_s, u"FLOWNUM"_s, u"MONDATE"_s, u"VCOMM"_s, u"VADJ"_s, u"VSTANDCOMM"_s, u"VSTANDUNDIST"_s},
          {u"DEVNUM"_s, u"FLOWNUM"_s, u"MONDATE"_s}}},
        {u"MonMeans"_s,
         {u"MonValues"_s,
          {u"DEVNUM"_s, u"FLOWNUM"_s, u"MONDATE"_s, u"PAVER"_s, u"TAVER"_s},
          {u"DEVNUM"_s, u"FLOWNUM"_s, u"MONDATE"_s}}},
        {u"MonAll"_s,
         {u"MonValues"_s,
          {u"DEVNUM"_s, u"FLOWNUM"_s, u"MONDATE"_s, u"VCOMM"_s, u"VADJ"_s, u"VSTANDCOMM"_s, u"VSTANDUNDIST"_s,
           u"PAVER"_s, u"TAVER"_s},
          {u"DEVNUM"_s, u"FLOWNUM"_s, u"MONDATE"_s}}},
    };
    return kSpecs;
}

}  // namespace

// Registers the texts and opens no connection, so an object can be made before its database is
// known.
ProcessingDatabase::ProcessingDatabase()
{
    for (const auto &[name, sql] : standardStatements())
        addStatement(name, sql);
}

// The queries and writers were made on m_db, so they go while it still exists.
ProcessingDatabase::~ProcessingDatabase()
{
    closeStatements();
}

// Takes over the host's database name and login parameters, not its connection: this object opens
// one of its own. When both are already the same, the open connection and the prepared statements
// stay in use.
void ProcessingDatabase::useDatabaseOf(const common::FirebirdDatabase &host)
{
    if (host.databaseName() != m_db.databaseName() || host.params() != m_db.params()) {
        // The order matters: first what hangs on the connection, then the connection, and only
        // then the new name and parameters.
        closeStatements();
        m_db.close();
        m_db.setDatabaseName(host.databaseName());
        m_db.setParams(host.params());
    }
    // Set outside the condition, because the host's parameters must serve the next opening even
    // when nothing else changed.
    m_loginFromSettings = false;
}

// Chooses a database by its path, to be opened with the login that OpenQuorvelInterbaseDatabase
// finds. A second call with the same path changes nothing and keeps the connection.
void ProcessingDatabase::useDatabase(const QString &pathAndNameDataBase)
{
    // The flag is tested as well as the name: after useDatabaseOf the same path may be open with
    // the host's login, and that connection must not be carried over.
    if (pathAndNameDataBase != m_db.databaseName() || !m_loginFromSettings) {
        closeStatements();
        m_db.close();
        m_db.setDatabaseName(pathAndNameDataBase);
        // Parameters left from a host would otherwise stay for the next opening.
        m_db.setParams({});
    }
    m_loginFromSettings = true;
}

// The way to the connection for statement(), upsert() and textColumnLength(). It opens the
// database on demand, so a call may throw an opening error at a point where a reader merely asks
// for a statement.
common::FirebirdDatabase &ProcessingDatabase::IBDatabase1()
{
    if (m_db.connected())
        return m_db;
    // m_loginFromSettings tells which of the two choosing methods was called last; a host's
    // parameters are already set in m_db and a plain open is enough.
    if (m_loginFromSettings)
        common::OpenQuorvelInterbaseDatabase(m_db, m_db.databaseName());
    else
        m_db.open();
    // An opening that returns without a connection becomes an exception here, so the callers never
    // go on with a closed database.
    if (!m_db.connected())
        throw common::FirebirdError(QStringLiteral("Нет подключения к БД: ") + m_db.databaseName());
    // Set once for each opening. A limit changed later takes effect when the database is next
    // opened, since an open connection is returned above.
    m_db.setLockTimeout(common::DatabaseLockTimeoutMs());
    return m_db;
}

// Returns the one query kept under that name, ready for new parameters. The object still belongs
// to this class: the reference ends with closeStatements() or when addStatement() replaces the
// name. Two loops must not use the same name at once, because the second call closes the result
// the first is still reading.
common::IBQuery &ProcessingDatabase::statement(const QString &name)
{
    // Looked up before connecting, so a misspelt name is reported without opening the database.
    // Letter case counts here, unlike in parameter names.
    const auto sql = m_sql.constFind(name);
    if (sql == m_sql.constEnd())
        throw common::FirebirdError(QStringLiteral("Unknown statement: ") + name);
    common::FirebirdDatabase &db = IBDatabase1();
    std::shared_ptr<common::IBQuery> &q = m_queries[name];
    // operator[] puts an empty pointer under a new name; that marks a query not yet made. Later
    // calls find it filled, so an archive of 1000 rows creates one query and not 1000.
    if (!q) {
        q = std::make_shared<common::IBQuery>(&db);
        q->setSql(*sql);
    }
    q->close();
    return *q;
}

// Returns the kept writer of that name, emptied for a new user. Rows must be sent before the same
// writer is asked for again, because unsent ones are dropped here. Writers of different names are
// separate objects even on one table: asking for MonMeans leaves the rows waiting in MonVolumes
// alone.
common::UpsertBatch &ProcessingDatabase::upsert(const QString &name)
{
    // The spec table is constant and lives until the program ends, so the iterator stays valid
    // while the writer is built from it.
    const auto spec = upsertSpecs().constFind(name);
    if (spec == upsertSpecs().constEnd())
        throw common::FirebirdError(QStringLiteral("Unknown row writer: ") + name);
    common::FirebirdDatabase &db = IBDatabase1();
    std::shared_ptr<common::UpsertBatch> &batch = m_batches[name];
    if (!batch)
        batch = std::make_shared<common::UpsertBatch>(db, spec->table, spec->columns, spec->matching);
    batch->discard();
    // The callbacks of an earlier user may refer to variables that are gone by now; each user sets
    // its own after this call.
    batch->onStored = nullptr;
    batch->onFailed = nullptr;
    return *batch;
}

// The length in characters, not bytes: a VARCHAR(10) in UTF8 takes up to 40 bytes and gives 10
// here, which suits a comparison with a text's size. ProcessingContext::fitText asks for it with
// every text it checks, so the answer is remembered per column.
int ProcessingDatabase::textColumnLength(const QString &table, const QString &column)
{
    // Firebird keeps unquoted names in capitals, so the query below needs them too; "Devices" and
    // "DEVICES" also share one entry this way.
    const QString key = table.toUpper() + u'.' + column.toUpper();
    if (const auto it = m_textLengths.constFind(key); it != m_textLengths.constEnd())
        return *it;
    // CHAR (14), VARCHAR (37) and CSTRING (40) hold their characters' count.
    const QVariant length = common::GetQueryAloneFieldValue(
        IBDatabase1(),
        QStringLiteral("SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON "
                       "F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = :p1 AND "
                       "RF.RDB$FIELD_NAME = :p2 AND F.RDB$FIELD_TYPE IN (14, 37, 40)"),
        QVariantList{table.toUpper(), column.toUpper()}, QVariant());
    // The default is null, so a column that does not exist or is no text column ends as 0.
    const int n = length.isNull() ? 0 : length.toInt();
    // A 0 is remembered too, which spares a repeated query for a column without a text length. A
    // column altered while the connection is open keeps its old length here until
    // closeStatements().
    m_textLengths.insert(key, n);
    return n;
}

// Adds a statement or replaces the one of that name.
void ProcessingDatabase::addStatement(const QString &name, const QString &sql)
{
    static const QRegularExpression kTrailingSemicolon(QStringLiteral(";\\s*$"));
    // A semicolon ends a statement in script tools and is no part of the SQL the server takes.
    // Only the one at the very end goes, with the blanks after it: "... = :pDevNum;" becomes "...
    // = :pDevNum".
    m_sql.insert(name, QString(sql).remove(kTrailingSemicolon));
    // A query already made holds the old text; without this, statement() would go on returning it.
    m_queries.remove(name);
}

// Runs a statement with the given values. An unknown name throws before the execution, so nothing
// is sent with half its values. A parameter left out of `values` is not touched here, so callers
// that reuse a kept query should name them all.
void ExecuteWithParams(common::IBQuery &query, const QList<QPair<QString, QVariant>> &values)
{
    query.close();
    for (const auto &[name, value] : values)
        SetParamByName(query, name, value);
    query.execute();
}

// Knows the statement texts only, not the row writers of upsert(), and needs no connection.
bool ProcessingDatabase::hasStatement(const QString &name) const
{
    return m_sql.contains(name);
}

// Ends the references handed out by statement() and upsert(). The column lengths go as well,
// because the next database may have other columns. The SQL texts stay, so the queries are simply
// made again when asked for.
void ProcessingDatabase::closeStatements()
{
    m_queries.clear();
    m_batches.clear();
    m_textLengths.clear();
}

// Letter case is ignored because the statements themselves vary it: one has :PFN where others have
// :pFN, one :pChanNum and another :pChannum.
void SetParamByName(common::IBQuery &query, const QString &name, const QVariant &value)
{
    bool found = false;
    for (int i = 0; i < query.paramCount(); ++i) {
        // The loop does not stop at the first hit: a name written twice in a statement can hold
        // two positions, and both need the value.
        if (query.paramNames().at(i).compare(name, Qt::CaseInsensitive) == 0) {
            query.setParamValue(i, value);
            found = true;
        }
    }
    // A silent miss would run the statement with a parameter nobody set.
    if (!found)
        throw common::FirebirdError(QStringLiteral("Field '%1' not found").arg(name));
}

// Moves a device to the service folder of processed devices. The update goes by device number
// alone, so rows that share the number but differ in type or channel move together.
void PlaceDeviceInProcessedFolder(common::FirebirdDatabase &db, qint64 devNum)
{
    const int folder = common::FindServiceFolderCustNum(db, common::TServiceNodeType::sntProcessed);
    // A negative number means the folder was not found; 0 is accepted as a folder. The check
    // stands before the update, so the device keeps its present folder when this throws.
    if (folder < 0)
        throw common::Error(QStringLiteral("Не найдена сервисная папка \"Обработанные\""));
    common::ExecIBQuery(db, QStringLiteral("UPDATE Devices SET CustNum = :p1 WHERE DevNum = :p2"), QVariantList{folder, devNum});
}

}  // namespace quorvel::processing
