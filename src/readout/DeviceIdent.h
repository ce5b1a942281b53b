// Identification of a LIS-200 device: type and versions, the device number checked against the
// selected device, the archive definitions of the type, and the device's archive list with the type,
// block sizes and read mode of every archive.
#pragma once

#include "readout/DeviceInfo.h"
#include "readout/ReadoutTypes.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

struct ReadoutContext;
class TReadoutRange;

// The trimmed texts of the "(..)" groups of a text, in order.
QStringList BracketGroups(const QString &text);
// Archive class of an archive type (type modulo 16: 1 interval, 2 monthly, 3 log, others unknown).
TArchivClass ClassOfArchiv(int type);
// The numbers of a "(n)(m)..." list that the device family has (empty groups dropped).
QList<int> StringToList(const QString &deviceType, const QString &list);
// Archive type answer remapped for EK290 / EK280R by the archive number (65 -> 653/651/652, 20 ->
// 203/201/202).
QString RemapArchiveType(const QString &deviceType, int archive, const QString &answer);

class TDeviceIdent {
public:
  // `job`: the job's parameter record as called (range kinds, object set, only-used flag).
  // `signOnType`: the device type the IEC driver recognised at sign-on (may be null).
  TDeviceIdent(ReadoutContext &ctx, comm::TCommClass &cc, TS2DeviceInfo &device, const TReadoutParameter &job,
               QString *signOnType = nullptr);

  // Identification mode: the type and number found go to the device forms.
  std::function<void(const QString &type)> identifiedType;
  std::function<void(qint64 number)> identifiedNumber;
  // Called in every read-out once the device type is known, before its values are read.
  std::function<void(const QString &type)> typeKnown;
  // Prepared once the number is confirmed (CreateParamsDevNo).
  TReadoutRange *range = nullptr;

  // VerifyDeviceType, VerifyDeviceNo, then (outside the Modbus mode, when not yet done) the archive
  // list. A number other than the selected device's raises EWrongDevice.
  void CheckDevice();
  QString VerifyDeviceType();
  QString VerifyDeviceNo();
  void CheckArchivsofdevice();

  bool IfNoticeInstanceExists(int instance);
  int GetArchivNoticeMode(int archive, bool remap);
  QString GetRONoticeValue(int archive, int instance, TNoticeValues value);

  const QString &DeviceType() const { return m_type; }
  const QString &DeviceNumber() const { return m_number; }

private:
  QString readUntil(const QString &address, TStripMode mode, const std::function<bool(const QString &)> &done,
                    bool modemPause, const std::function<void(QString &)> &adjust = {}, int maxReads = 16);
  void pause(bool on);

  ReadoutContext &m_ctx;
  comm::TCommClass &m_cc;
  TS2DeviceInfo &m_device;
  TReadoutParameter m_job;
  QString *m_signOnType;
  QString m_type;
  QString m_number;
  std::optional<QList<int>> m_instances;
};

}  // namespace quorvel::readout
