// The connection of the MMS read-out page: the association with the device check, the journal handles, the
// keep-alive, the release and the one-exchange-at-a-time guard shared by the keep-alive, the parameter-set
// passes and the journal reads.
#pragma once

#include "reader/mms/MmsAssociation.h"
#include "reader/mms/MmsTransport.h"

#include <QString>

#include <functional>

namespace quorvel::reader {

class MmsReadoutSession {
public:
  struct Times {
    qint64 connectMs = 60000;
    qint64 keepAliveReplyMs = 5000;
    MmsAssociationTimes association{60000, 100, 1000, 4};
  };
  // NoAnswer: the connection was made but the device did not answer within the answer time-out; Cancelled:
  // a stop cut a wait of the association (the link is closed).
  enum class Outcome { Connected, WrongDevice, NoAnswer, Failed, Cancelled };
  enum class KeepAlive { Alive, Broken, Cancelled };

  explicit MmsReadoutSession(comm::Clock &clock) : m_link(clock)
  {
    times.association.replyMs = mmsAnswerTimeoutMs();
    m_link.setCancel([this] { return m_stopRequested; });
  }

  // Opens the link and associates. An FC1's number, when its serial-number reply holds one, must equal
  // `selectedNumber` as a number unless `identifying`; a QSonic is not checked. A refused device is
  // released at once, before any journal is asked.
  Outcome connect(const QString &host, quint16 port, const QString &selectedNumber, bool identifying);
  // Conclude and A-RELEASE on an association the device confirmed, then the socket closes; errors of a
  // broken link are swallowed.
  void release();
  // Identify with invoke ID 98, its reply dropped; skipped while another exchange runs. Broken when the
  // link broke, Cancelled when a stop cut its wait.
  KeepAlive keepAlive();

  bool isOpen() const { return m_link.isOpen(); }
  MmsTransport &link() { return m_link; }
  const JournalHandles &handles() const { return m_handles; }
  bool isFc1() const { return m_fc1; }
  QString deviceNumber() const { return m_number; }
  QString failure() const { return m_failure; }

  // Runs `work` as the only exchange on the association; false without running it when another runs.
  bool exclusive(const std::function<void()> &work);
  bool busy() const { return m_busy; }
  // A stop of the exchange that runs: the wait it is in (and every later one) ends with MmsWaitCancelled
  // until the next connect.
  void requestStop() { m_stopRequested = true; }
  bool stopRequested() const { return m_stopRequested; }

  Times times;

private:
  MmsTransport m_link;
  JournalHandles m_handles;
  bool m_fc1 = false;
  QString m_number;
  QString m_failure;
  bool m_busy = false;
  bool m_stopRequested = false;
};

}  // namespace quorvel::reader
