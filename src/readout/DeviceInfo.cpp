/*
 * Keeps the device's job state in an INI text and fills it from the job settings. Saving writes
 * one device section and a section per archive in Windows-1251; loading parses the same keys and
 * replaces absent or malformed numbers with defaults. The two sides must agree on key names and
 * number forms, so a new field needs a line in both.
 */
#include "readout/DeviceInfo.h"

#include "common/IniFile.h"
#include "common/Win1251.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace quorvel::readout {

namespace {

const QString kDevice = QStringLiteral("DEVICE");

QString archivSection(int n)
{
  return QStringLiteral("ARCHIV%1").arg(n);
}

// Gives the default both for a missing key and for text that is no 32-bit integer.
qint32 intValue(const common::IniDocument &doc, const QString &section, const char *key, qint32 def)
{
  bool found = false;
  const QString text = doc.value(section, QLatin1String(key), &found);
  bool ok = false;
  const qint32 v = text.toInt(&ok);
  return found && ok ? v : def;
}

// A record number: a decimal 64-bit integer; older files hold the general floating-point form.
qint64 positionValue(const QString &text)
{
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  if (ok)
    return v;
  // A value such as "1,5E3" fails as an integer, becomes 1.5E3 and yields 1500. Fractions like
  // 12.5, non-finite values and text give 0, and the magnitude limit stays below the 64-bit
  // maximum so that the cast is defined.
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  const double d = t.toDouble(&ok);
  if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
    return qint64(d);
  return 0;
}

// Accepts a decimal comma as well as a dot; unreadable text gives 0.
double floatValue(const QString &text)
{
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = t.toDouble(&ok);
  return ok ? d : 0;
}

}  // namespace

TS2DeviceInfo::TS2DeviceInfo() = default;

void TS2DeviceInfo::SaveToFile(const QString &fileName) const
{
  QString text;
  const auto line = [&text](const QString &l) { text += l + QLatin1String("\r\n"); };
  const auto key = [&line](const char *k, const QString &v) { line(QLatin1String(k) + QLatin1Char('=') + v); };
  line(QStringLiteral("[%1]").arg(kDevice));
  key("NUMBER", mst_Number);
  key("CONTYPE", QString::number(min_ConType));
  key("ACCESS", QString::number(int(men_Access)));
  key("LOCKVAL", mst_LockVal);
  key("TRIES", QString::number(min_Tries));
  key("LASTTRY", QString::number(mdo_LastTry, 'g', 15));
  key("CARCHIVS", QString::number(min_cArchivs));
  for (int n = 1; n <= kMaxArchivs; ++n) {
    const TArchivData &a = archiv(n);
    line(QStringLiteral("[%1]").arg(archivSection(n)));
    key("STATE", QString::number(int(a.men_State)));
    key("TYPE", QString::number(a.min_Type));
    key("RONMODE", QString::number(a.min_RON_Mode));
    key("SSAVEROPOS", a.mbo_SaveROPos ? QStringLiteral("1") : QStringLiteral("0"));
    key("POSITION", QString::number(a.mlo_Position));
    key("BLOCKSIZE0", QString::number(a.min_BlockSize[0]));
    key("BLOCKSIZE1", QString::number(a.min_BlockSize[1]));
    key("BLOCKSIZE2", QString::number(a.min_BlockSize[2]));
    key("FILENAME", a.mst_Filename);
  }
  // The data goes to a temporary file that replaces the target only on commit. If a step fails,
  // the previous file stays as it was and IniError is raised.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(common::toWin1251(text)) < 0 || !file.commit())
    throw common::IniError(QStringLiteral("Cannot write %1").arg(fileName));
}

void TS2DeviceInfo::LoadFromFile(const QString &fileName)
{
  QFile file(fileName);
  // A missing or unreadable file is no error: the object keeps its present values.
  if (!file.exists() || !file.open(QIODevice::ReadOnly))
    return;
  const common::IniDocument doc = common::IniDocument::parse(file.readAll());
  mst_Number = doc.value(kDevice, QStringLiteral("NUMBER")).left(kDeviceNumberLength);
  min_ConType = intValue(doc, kDevice, "CONTYPE", 0);
  men_Access = TAccess(intValue(doc, kDevice, "ACCESS", 0));
  mst_LockVal = doc.value(kDevice, QStringLiteral("LOCKVAL"), QStringLiteral("0"));
  min_Tries = intValue(doc, kDevice, "TRIES", 0);
  mdo_LastTry = floatValue(doc.value(kDevice, QStringLiteral("LASTTRY")));
  // The default of -1 matters: CheckDevice reads the archive list from the device only when this
  // count is negative, whereas 0 would mean a finished list without archives.
  min_cArchivs = intValue(doc, kDevice, "CARCHIVS", -1);
  for (int n = 1; n <= kMaxArchivs; ++n) {
    const QString s = archivSection(n);
    TArchivData &a = archiv(n);
    a.men_State = TArchivState(intValue(doc, s, "STATE", 0));
    a.min_Type = intValue(doc, s, "TYPE", 0);
    a.min_RON_Mode = intValue(doc, s, "RONMODE", 0);
    a.mbo_SaveROPos = intValue(doc, s, "SSAVEROPOS", 0) != 0;
    a.mlo_Position = positionValue(doc.value(s, QStringLiteral("POSITION")));
    a.min_BlockSize[0] = intValue(doc, s, "BLOCKSIZE0", 0);
    a.min_BlockSize[1] = intValue(doc, s, "BLOCKSIZE1", 0);
    a.min_BlockSize[2] = intValue(doc, s, "BLOCKSIZE2", 0);
    a.mst_Filename = doc.value(s, QStringLiteral("FILENAME"));
  }
}

// Sets only the device fields; the archive entries and min_cArchivs keep what they held. A user
// level other than 0, 1 or 9999 leaves the access level unchanged.
void PrepareJobDeviceInfo(TS2DeviceInfo &dev, const comm::TSettings &s)
{
  dev.mst_Number = s.mar_Phones[0].left(kDeviceNumberLength);
  dev.min_ConType = 5;
  if (s.min_UserLevel == 0)
    dev.men_Access = acCustomer;
  else if (s.min_UserLevel == 1)
    dev.men_Access = acDistributor;
  else if (s.min_UserLevel == 9999)
    dev.men_Access = acManufacturer;
  dev.mst_LockVal = s.mst_KeyCode;
  dev.min_Tries = s.min_RepDialNum;
  dev.mdo_LastTry = 0;
}

}  // namespace quorvel::readout
