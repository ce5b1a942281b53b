#pragma once

// The command line of the mmssim program: the content, the port and the forms and faults of the device.

#include "mmssim/MmsSimulator.h"

#include <QString>
#include <QStringList>

namespace quorvel::sim {

struct MmsSimOptions {
  QString config;
  bool fc1 = false;
  int port = 0;
  bool help = false;
  // The device's forms (copied into MmsSimDevice) and its faults.
  bool infoAsReport = false;
  bool logJournalsFirst = false;
  int entryLengthLowOctet = -1;
  int identifierLastOctet = -1;
  MmsSimDevice::TextForm textForm = MmsSimDevice::TextForm::MmsString;
  bool bilingualTexts = false;
  int namesPerReply = 0;
  bool ignoreStartEntry = false;
  bool ignoreCount = false;
  bool ignoreContinueAfter = false;
  QByteArray refusedDescriptionOf;
  MmsSimFaults faults;

  void applyTo(MmsSimDevice &device) const;
};

// The arguments after the program name; false with the reason for an unknown option or a bad value.
bool parseMmsSimArguments(const QStringList &arguments, MmsSimOptions &options, QString *error);
// "usage: mmssim ..." and one line per option.
QString mmsSimUsage();

}  // namespace quorvel::sim
