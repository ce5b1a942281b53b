// Small helpers of the read-out: archive sets per device type, date texts, the serial speed of the IEC
// initialisation string and the top panels of the reader during a job.
#pragma once

#include "comm/Settings.h"
#include "readout/ReadoutTypes.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>

namespace quorvel::readout {

struct ReadoutContext;

// The number is an archive of the device type (an empty type counts as EK290).
bool GetActualNumArc(const QString &deviceType, int number);
// Reading order: position 1..55 -> archive number; 0 outside the table.
int СonvertActualNumArc(const QString &deviceType, int position);
inline int ConvertActualNumArc(const QString &deviceType, int position)
{
  return СonvertActualNumArc(deviceType, position);
}
// As GetActualNumArc for a number text; EK290 also takes 24 and 25.
bool GetActualStrNumArc(const QString &deviceType, const QString &number);
// Keeps the "(n)" groups GetActualStrNumArc accepts; "(-1)" for an empty or malformed list.
QString GetActualStrListArc(const QString &deviceType, const QString &list);

// Not before 01.01.2000 and not after now.
bool ChekDate(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTime());
// Every , - . / \ replaced by the date separator (the system's when null).
QString ChkDateSeparator(const QString &text, QChar separator = QChar());
// The same characters replaced by the decimal separator (the system's when null).
QString ChkDmSeparator(const QString &text, QChar separator = QChar());
QDateTime BeginOfMonth(const QDateTime &date);
// "yyyy-mm-dd,hh:mm:ss:zzz" -> "DD.MM.YYYY hh<sep>mm<sep>ss" (the system's time separator when null).
QString GetSystDateTime(const QString &text, QChar timeSeparator = QChar());
// min_LIS := 200; the first three comma fields of the IEC initialisation string become "19200,N,8,"
// via modem, else "300,E,7,".
void SetPortSpeed(ReadoutContext &ctx, QString &init);

// The serial settings text after a dialog's choice: the speed, "N,8,1" (8N1) or "E,7,1" (7E1), and the options
// of the old text from "BIN" on (none when it has no "BIN"), so that the text keeps its length over saves.
QString PortSettingsText(const QString &speed, bool eightN1, const QString &oldInit);

// The clock-difference limits (minutes) an editor shows for the stored ones: each of 1 to 30 and the minimum
// below the maximum, else the defaults 1 and 30.
struct TimeDifferenceLimits {
  int minimum = 1;
  int maximum = 30;
};
TimeDifferenceLimits ShownTimeDifferences(int minimum, int maximum);

// Character check of a typed or pasted text: 0 empty, -1 longer than `length`, -3 shorter (only with
// `exactLength`), -2 every character accepted, else the 1-based position of the first refused character.
int CheckChars(const QString &text, int length, bool exactLength, const std::function<bool(QChar)> &accepted);
// Exactly `length` decimal digits (codes as CheckChars).
int CheckCipher(const QString &text, int length);
// Phone list: `phone` becomes entry 0 and the older entries move down one place until the entry equal
// to it (which is dropped) or the last of the first `count` entries (which falls off).
// Characters a phone number may hold: digits, "+", ",", ":", "W", "w" and "^".
bool IsPhoneChar(QChar c);
// A pasted text as a phone field takes it: its first 255 characters, those a phone number may hold.
QString PhoneTextOf(const QString &pasted);
void PushPhone(std::array<QString, comm::kPhoneSlots> &phones, const QString &phone, int count = 10);

// The five top panels of the reader's main window.
bool isTopPanel(const QString &panelName);
// Disables (enables) img7 and the other four top panels when the panel is one of them.
void DisableButton(ReadoutContext &ctx, const QString &panelName);
void EnableButton(ReadoutContext &ctx, const QString &panelName);

// The fixed part of an interactive job's parameters: interval, monthly, log and unknown archives, only the
// used archives, parity checked, time adjustment and check as the settings say, limit 10.
void SetJobParameterDefaults(TReadoutParameter &parameter, const comm::TSettings &settings);

// Port name ("COM12") and port number ("12") of a port text: the digits after "COM" (at most three);
// empty without "COM" or without a digit after it.
QString CheckCOMPort(const QString &text);
QString CheckCOMPortNum(const QString &text);

QChar systemDateSeparator();
QChar systemTimeSeparator();

}  // namespace quorvel::readout
