// Shared helpers of the MMS tests: a clock the test drives and an associated link to the simulator.
#pragma once

#include "comm/Clock.h"
#include "mmssim/MmsSimulator.h"
#include "reader/mms/JournalRequests.h"
#include "reader/mms/MmsCodec.h"
#include "reader/mms/MmsTransport.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>

namespace quorvel::testing {

// Bytes from hex text with blanks: "03 00 00 16".
inline QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// "dd.MM.yyyy HH:mm:ss" as a wall-clock time (kept as UTC, no zone shifts).
inline QDateTime utcTime(const char *text)
{
  QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  t.setTimeSpec(Qt::UTC);
  return t;
}

// Clock time moves only by the waits of the code under test; each wait runs the event loop once.
class SteppedClock : public comm::Clock {
public:
  qint64 nowMs() const override { return m_now; }
  void wait(qint64 ms) override
  {
    if (ms > 0)
      m_now += ms;
    QCoreApplication::processEvents();
  }
  qint64 realMs(qint64) const override { return 0; }

private:
  std::atomic<qint64> m_now{0};
};

// Journal handles of the simulator's QSonic hourly journal ("ArchiveFiscal_I01_GR01_0A1B2C3D").
inline reader::JournalHandles qsonicHandles()
{
  reader::JournalHandles h;
  h.ArcHandleHours = "0A1B2C3D";
  return h;
}

// Reply time of the tests, in clock ms.
constexpr qint64 kReplyMs = 5000;

// Opens the link and runs the association messages (connection request, association, program list).
inline void associate(reader::MmsTransport &link, quint16 port)
{
  link.open(QStringLiteral("127.0.0.1"), port, kReplyMs);
  EXPECT_EQ(link.exchange(reader::cotpConnectRequest(), kReplyMs).kind, reader::MmsReplyKind::ConnectConfirm);
  EXPECT_EQ(link.exchange(reader::associationRequest(), kReplyMs).kind, reader::MmsReplyKind::Accepted);
}

}  // namespace quorvel::testing
