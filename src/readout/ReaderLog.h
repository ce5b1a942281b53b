// Reader logs and the decoders of job, driver, modem and adapter results.
#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel::readout {

struct ReadoutContext;

// Job codes.
constexpr int EX_NOPARAMETER = 1;
constexpr int EX_PFILENOTEXIST = 2;
constexpr int EX_OUTOFMEMORY = 3;
constexpr int EX_ERRREADINI = 4;
constexpr int EX_OPENMASTERLOG = 5;
constexpr int EX_OPENTASKLOG = 6;
constexpr int EX_LOADDRIVER = 7;
constexpr int EX_MODEMINFO = 8;
constexpr int EX_ARCHIVDEF = 9;
constexpr int EX_RORANGEERR = 10;
constexpr int EX_ROOBJECTSERR = 11;
constexpr int EX_NORESULTENTRY = 12;
constexpr int EX_USERABORT = 13;
constexpr int EX_WITHERRORS = 20;
constexpr int RF_OUTOFMEMORY = 100;
constexpr int RF_UNKOWN = 101;
constexpr int RF_CONTYPEZERO = 110;
constexpr int RF_CONTYPENOTFOUND = 111;
constexpr int RF_WRONGDIALMODE = 112;
constexpr int RF_ModemInitError = 113;
constexpr int RF_FILEWRITE = 114;
constexpr int RF_WRONGDEVICE = 120;
constexpr int RF_DEVTYPENOTDEFINED = 121;
constexpr int RF_CouldNotOpenLock = 122;
constexpr int RF_ARCHIVNOTDEFINED = 123;
constexpr int RF_WRONGROMODE = 124;
constexpr int RF_READVALUE = 125;
constexpr int RF_ModemNotReady = 200;
constexpr int RF_ModemDialing = 201;
constexpr int RF_ModemLineBusy = 202;
constexpr int RF_ModemNoConnect = 203;
constexpr int RF_READARCHIV = 204;
constexpr int RF_COMREADERR = 205;
constexpr int RF_CONNABORT = 206;
constexpr int RF_Can = 207;
constexpr int RF_Nak = 208;
constexpr int EX_USERREADDEVICE = 301;
constexpr int EX_USERREADArchive = 302;
constexpr int Quorvel_ER_Dev_Num = 501;
constexpr int Quorvel_ER_KPRG = 502;

// Log kinds.
inline const QString kLogMessage = QStringLiteral("M");
inline const QString kLogError = QStringLiteral("E");
inline const QString kLogQuestion = QStringLiteral("D");

// One log line: "dd.mm.yy hh:mm:ss", tab, kind, tab, message, CR LF (CR LF alone for an empty kind and
// message), appended to `fileName` as UTF-16LE without byte-order mark. Returns false when it cannot be
// written.
bool AppendLogLine(const QString &fileName, const QDateTime &time, const QString &kind, const QString &message);

// Log line plus the LIS-200 display (or only the connect dialog's list while that dialog or the device
// identification runs).
void Write2Log(ReadoutContext &ctx, const QString &fileName, const QString &kind, const QString &message);
// Log line plus the Modbus page's list.
void Write2LogModbus(ReadoutContext &ctx, const QString &fileName, const QString &kind, const QString &message);
// As Write2Log with the MMS lists.
void Write2LogMMS(ReadoutContext &ctx, const QString &fileName, const QString &kind, const QString &message);

// Basic log folder (key LOGDIR of [Directories] in Quorvel.ini in the program folder), ending in a
// separator; created when missing.
QString GetBasicLogDirectory(const ReadoutContext &ctx);
// Basic log folder + "Log" + program name; created when missing.
QString CreateLogDirectoryForApplication(const ReadoutContext &ctx);
// Program log folder / "dd.mm.yyyy-hh_<PROGRAM>_<device number>.log" (the classic build: no device number).
QString CreateStructuredLogFileNameForApplication(const ReadoutContext &ctx);

// Texts of job codes and driver status codes; every other code gives "Ошибка не определена".
QString JobMsgDecoder(int code);
// Text of a protocol driver's status (never a job message): a negative status is the driver's
// error, a positive one the device's error answer "(#nnnn)".
QString DriverStatusText(int status);
// Texts of the main window's device error decoder: 0, driver codes; other codes give the empty text.
QString DevErrMsgDecoder(int code);
// Texts of the LIS-100 DS driver's results: its protocol errors and wrong-state results keep their own
// meaning (they share numbers with job codes); negative codes are decoded as driver codes.
QString DsMsgDecoder(int code);

// Text of a GSM call-control cause; clears the identification state of the connect dialog when that runs.
QString ModemDecoder(ReadoutContext &ctx, int cause);
QString ModemCauseText(int cause);
// Cause number of the modem's extended error answer; 1000 when there is none. Throws common::ConversionError.
int GetModemErrCode(const QString &answer);

// True when gst_ErrKPRG holds a known adapter error (logged); sets gbo_ErrKPRG and clears gst_ErrKPRG.
bool GetErrKPRG(ReadoutContext &ctx);

// Character of a Windows-1251 byte value.
QChar perevod(int value);
// Decodes "\xHH" escapes in place: by the table of perevod, or arithmetically (Hex2CyrParam).
QString &Hex2Cyr(QString &buffer);
QString &Hex2CyrParam(QString &buffer);

}  // namespace quorvel::readout
