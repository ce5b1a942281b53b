/*
 * Checks the text of a bus address and works out which folder and which modem.ops path belong to
 * an editing place and an operation. ModemOpsFileOf first decides whether the program's settings
 * folder applies and otherwise hands over to ModemIniFolderOf, so for a fill both give the same
 * folder. Nothing here keeps state.
 */
#include "reader/ModemHelpers.h"

#include <QDir>

#include "common/WinPath.h"
#include "readout/ReaderSettings.h"

namespace quorvel::reader {

int CheckCipher(const QString &pst_WholeNumber, int pst_Order)
{
  const int length = int(pst_WholeNumber.size());
  if (length == 0)
    return 0;
  if (length > pst_Order)
    return -1;
  if (length < pst_Order)
    return -3;
  // The length is settled first, so a letter in a text of the wrong length goes unreported. With
  // pst_Order 12, "12345a789012" returns 6.
  for (int i = 0; i < length; ++i) {
    const QChar c = pst_WholeNumber[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return i + 1;
  }
  return -2;
}

QString ProgramIniFolder(const QString &programFolder)
{
  const QString base = common::withTrailingSlash(programFolder);
  // QDir name filters ignore letter case by default, so "Ini" is found too. An exact "INI" wins
  // over other spellings, and a missing folder still yields "INI" without being created.
  const QStringList present = QDir(base).entryList({QStringLiteral("ini")}, QDir::Dirs | QDir::NoDotAndDotDot);
  const QString name = present.contains(QStringLiteral("INI")) || present.isEmpty() ? QStringLiteral("INI") : present.first();
  return base + name + QLatin1Char('/');
}

QString ModemIniFolderOf(TModemPlace place, TModemFileOp op, const QString &iniFolder, const QString &programFolder)
{
  if (op == TModemFileOp::Fill) {
    if (place == TModemPlace::Wizard || (place == TModemPlace::ConnectDialog && iniFolder.trimmed().isEmpty()))
      return ProgramIniFolder(programFolder);
  }
  return iniFolder;
}

QString ModemOpsFileOf(TModemPlace place, TModemFileOp op, const QString &iniFolder, const QString &programFolder)
{
  const bool programFolderFile = (place == TModemPlace::ConnectDialog && op != TModemFileOp::Fill) ||
                                 (place == TModemPlace::Wizard && op == TModemFileOp::Load);
  if (programFolderFile)
    return readout::ModemOpsPath(ProgramIniFolder(programFolder));
  return readout::ModemOpsPath(ModemIniFolderOf(place, op, iniFolder, programFolder));
}

}  // namespace quorvel::reader
