#pragma once

// The device side of the DS character protocol, fed one byte at a time.
// Read:  host "?c"      -> device "c" data "%" HH CR LF; host "+"/"-" (letters x, y: echoed back)
// Write: host "!c"/"$c" -> device "c"; host data "%" HH CR LF -> device "+" (or "-" on a bad sum)
// STX opens and ETX closes the link.

#include <QByteArray>
#include <QMap>
#include <QStringList>

namespace quorvel::sim {

struct Lis100Faults {
  int wrongEcho = 0;          // exchanges answered with a wrong command echo (-1: all)
  bool lowerCaseSum = false;  // read sums written with lower-case hex letters
  bool wrongSum = false;      // read sums off by one
  bool silent = false;        // no answer at all
  bool noPercent = false;     // read answers that never end (data without "%")
  int noPercentLength = 600;  // bytes sent then
  bool wrongPlusEcho = false; // letters x, y: the host's reply echoed wrongly
  bool refuseWrites = false;  // writes answered with "-"
};

class Lis100Device {
public:
  Lis100Device();

  // Feeds one byte from the host; returns the device's answer bytes.
  QByteArray feed(char byte);

  QMap<char, QByteArray> values;  // data per command character
  Lis100Faults faults;

  // What happened: "STX", "ETX", "?c", "!c data", "$c data", "reply +", ...
  QStringList events;
  int opens = 0;
  int closes = 0;

private:
  enum State { Idle, ReadCmd, AwaitReply, WriteCmd, WriteData, WriteSum, WriteCr, WriteLf };
  QByteArray echoOf(char cmd);
  QByteArray readAnswer(char cmd);
  QByteArray idle(char byte);

  State m_state = Idle;
  char m_cmd = 0;
  char m_lead = 0;
  QByteArray m_data;
  QByteArray m_sum;
};

// Sum of the bytes modulo 256 as two upper-case hex digits.
QByteArray dsSum(const QByteArray &data);

}  // namespace quorvel::sim
