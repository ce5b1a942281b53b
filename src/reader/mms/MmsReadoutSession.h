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
  // NoAnswer: the connection was made but the device did not answer within the answer time-out.
  enum class Outcome { Connected, WrongDevice, NoAnswer, Failed };

  explicit MmsReadoutSession(comm::Clock &clock) : m_link(clock)
  {
    times.association.replyMs = mmsAnswerTimeoutMs();
  }

  // Opens the link and associates. An FC1's number, when its serial-number reply holds one, must equal
  // `selectedNumber` as a number unless `identifying`; a QSonic is not checked. A refused device is
  // released at once, before any journal is asked.
  Outcome connect(const QString &host, quint16 port, const QString &selectedNumber, bool identifying);
  // Conclude and A-RELEASE, then the socket closes; errors of a broken link are swallowed.
  void release();
  // Identify with invoke ID 98, its reply dropped; skipped while another exchange runs. False when the
  // link broke.
  bool keepAlive();

  bool isOpen() const { return m_link.isOpen(); }
  MmsTransport &link() { return m_link; }
  const JournalHandles &handles() const { return m_handles; }
  bool isFc1() const { return m_fc1; }
  QString deviceNumber() const { return m_number; }
  QString failure() const { return m_failure; }

  // Runs `work` as the only exchange on the association; false without running it when another runs.
  bool exclusive(const std::function<void()> &work);
  bool busy() const { return m_busy; }

  Times times;

private:
  MmsTransport m_link;
  JournalHandles m_handles;
  bool m_fc1 = false;
  QString m_number;
  QString m_failure;
  bool m_busy = false;
};

}  // namespace quorvel::reader
