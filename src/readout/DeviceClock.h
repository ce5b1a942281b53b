// Device clock of a LIS-200 corrector: reported before the archives are read, and after them set to
// the PC's time when the difference lies between the two thresholds of the settings (and the user
// agrees in an interactive job). Devices on an external time synchronisation and consumer-level jobs
// are left alone. Nothing here fails the job: errors are logged.
#pragma once

#include "readout/DeviceInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

struct ReadoutContext;

// "2 дней, 3 часов, 4 минут, 5 секунд, " and "2:03:04:05" of a difference in ms.
QString ClockDifferenceTextBefore(qint64 ms);
QString ClockDifferenceTextAfter(qint64 ms);

class TDeviceClock {
public:
  TDeviceClock(ReadoutContext &ctx, comm::TCommClass &cc, const TS2DeviceInfo &device);

  // Before the read-out: log lines only.
  void CheckDateTimeBeforeRead();
  // After the read-out (the job asked for the correction): may write 1:400.0.
  void CheckDateTime();

  // Highest instance number of an address.
  static constexpr int kMaxInstance = 99;
  // Instance numbers of "6:021.0": "(2~4)(7)" gives 2, 3, 4, 7. Throws EReadoutError for a number
  // outside 1..kMaxInstance.
  QList<int> GetListOfInstances();
  // An instance of the list runs the time-event mode 5 (external synchronisation) at n:157.0.
  bool HasTimeSyncEvent();

private:
  QString readType(bool remapEk);
  bool syncedExternally(const QString &type);
  // Reads the clock and logs the difference; false when no correction is needed.
  bool difference(bool afterRead);
  void customerRefusal(bool ask);

  ReadoutContext &m_ctx;
  comm::TCommClass &m_cc;
  const TS2DeviceInfo &m_device;
  bool m_summer = false;
  QDateTime m_deviceTime;
  QDateTime m_pcTime;
  qint64 m_deltaMs = 0;
  QString m_differenceText;
};

}  // namespace quorvel::readout
