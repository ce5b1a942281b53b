// The reader-parameter block ([PARAM], [USER], [CONNECT], [MODEM] lines of key=value) carried to an
// automatic reader, and the read-out settings made from it.
#pragma once

#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/ReaderSettingsHelpers.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::acquisition {

// The value of a block key (name compared without regard to case or section; the first line wins);
// empty when missing.
QString BlockValue(const QStringList &block, const QString &key);

// The block (or any text holding one, a frame too) with the values of its Password and KeyCode lines
// masked: what may be logged.
QString MaskReaderBlock(const QString &text);
// At most this many characters of one received text go into a log line.
inline constexpr qsizetype kLoggedTextChars = 4096;
// What may be logged of a frame or a received text: its first kLoggedTextChars characters, masked as above,
// and the length of the whole when it is longer.
QString LoggedText(const QString &text);

// "Quorveleader_" + the tick count in decimal, its last eight digits when longer.
QString ReaderNameFromTick(quint32 tick);
// The automatic reader's program: Quorvel_RDA in the program folder.
QString ReaderProgramPath();
// The registered form of a reader name: "Quorveleader_" followed by 1 to 8 digits.
bool IsReaderName(const QString &name);
// What is wrong with the command line of an automatic reader (router address, router port, reader name):
// the reader takes only a dotted IPv4 address, a port of 1 to 65535 in digits alone and a registered
// reader name. Empty when nothing is; the manager asks before it starts a reader, the reader at its start.
QString ReaderLaunchArgumentsFault(const QString &ip, const QString &port, const QString &name);
// Milliseconds since system start, as unsigned 32 bits.
quint32 SystemTickCount();

// Fills the read-out settings from the block, QuorvelRDS.ini and Quorvel.ini of the program folder and
// the built-in defaults; the archive flags 1..36 go into `settings` too. `now` dates the default period
// (yesterday 00:00 to now). Throws common::ConversionError on a number or date-time that does not read;
// the fields set before the failing one keep their new values.
void GetReaderSettings(TSettings &settings, const QStringList &block,
                       const QDateTime &now = QDateTime::currentDateTime());

class TConnectReader {
public:
  // The reader name is made from the tick count.
  explicit TConnectReader(quint32 tick = SystemTickCount());

  // Address and port of the sender of the launch request; the reader is to connect there.
  void GetPropertiesIP_PORT(const TMessQuorvel &mess);
  // Parses a received 4109 text: the block, the settings and the fields.
  void GetMessReader(const QString &text);
  // The same for a 4111 text, and the channel type's name.
  void GetDevMessReader(const QString &text);
  // Settings of the current block (see the free function).
  void GetReaderSettings(TSettings &settings) const;

  static TChannelType GetdvChannelType(const QString &name);
  static QString GetStringDvChannelType(TChannelType type);

  // Fields, read and written directly.
  QString StrUniNameReader;
  bool DesertedAktive = false;
  QString Quorveleader_Path;
  QString Quorveleader_IP, Quorveleader_PORT;
  QString DeviceNum, DevType, RORange, RoArchive;
  QString NameUser, Mark, Password, KeyCode, UserLevel;
  QString Phone, InitCOM, DevAddr, MobileOperId, ViaMobileOperId;
  TChannelType ChannelType = TChannelType::ctNotDefined;
  QString StringChannelType;
  TSettings Settings;
  TMessQuorvel MessQuorvel;
  QStringList StrListReader;
  QString sIP, sPORT;
  // The moment GetReaderSettings dates the default period by (the present one when empty).
  std::function<QDateTime()> now;
};

}  // namespace quorvel::acquisition
