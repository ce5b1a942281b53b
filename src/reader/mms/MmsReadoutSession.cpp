/*
 * Runs the life of one association: connect, keep-alive and release. Connecting and the keep-alive
 * go through exclusive(), whose busy flag keeps a second exchange off the link. Exceptions from
 * the transport end here and become outcomes, with the message of a failed or cancelled connect
 * kept in m_failure.
 */
#include "reader/mms/MmsReadoutSession.h"

#include "reader/mms/MmsCodec.h"

namespace quorvel::reader {

bool MmsReadoutSession::exclusive(const std::function<void()> &work)
{
  if (m_busy)
    return false;
  m_busy = true;
  // The flag has to be cleared on an exception as well, or every later exchange would be turned
  // down.
  try {
    work();
  } catch (...) {
    m_busy = false;
    throw;
  }
  m_busy = false;
  return true;
}

MmsReadoutSession::Outcome MmsReadoutSession::connect(const QString &host, quint16 port,
                                                      const QString &selectedNumber, bool identifying)
{
  m_failure.clear();
  m_number.clear();
  m_handles = {};
  m_fc1 = false;
  m_stopRequested = false;
  Outcome outcome = Outcome::Failed;
  // Separates a time-out while opening the socket, reported as Failed, from one after it, reported
  // as NoAnswer.
  bool opened = false;
  try {
    exclusive([&] {
      m_link.setAnswerTimeout(times.association.replyMs);
      m_link.open(host, port, times.connectMs);
      opened = true;
      // Only an FC1's number is checked, when its reply holds one; a QSonic is not checked.
      const auto check = [&](const SerialReply &serial) {
        m_fc1 = serial.fc1;
        m_number = serial.number.value_or(QString());
        // Identifying accepts any number, and an FC1 whose reply holds no number passes too.
        return identifying || !serial.fc1 || !serial.number || sameDeviceNumber(*serial.number, selectedNumber);
      };
      const MmsAssociationResult a = associateMmsDevice(m_link, times.association, check);
      if (a.refused) {
        outcome = Outcome::WrongDevice;
        return;
      }
      m_handles = a.handles;
      outcome = Outcome::Connected;
    });
  } catch (const MmsTransportError &e) {
    m_failure = e.message();
    m_link.close();
    return opened && e.failure() == MmsFailure::Timeout ? Outcome::NoAnswer : Outcome::Failed;
  } catch (const MmsWaitCancelled &e) {
    m_failure = e.message();
    release();
    return Outcome::Cancelled;
  }
  if (outcome == Outcome::WrongDevice)
    release();
  return outcome;
}

void MmsReadoutSession::release()
{
  m_busy = false;
  try {
    if (m_link.associated()) {
      m_link.send(concludeRequest());
      m_link.pause(20);
      m_link.send(releaseRequest());
      m_link.pause(20);
    }
  } catch (const MmsTransportError &) {
  }
  m_link.close();
}

MmsReadoutSession::KeepAlive MmsReadoutSession::keepAlive()
{
  if (!m_link.isOpen())
    return KeepAlive::Broken;
  try {
    // The results of both calls are ignored: a skipped exchange counts as Alive, and only an
    // exception changes the answer.
    exclusive([&] { tryExchange(m_link, identifyRequest(98), times.keepAliveReplyMs); });
  } catch (const MmsTransportError &) {
    return KeepAlive::Broken;
  } catch (const MmsWaitCancelled &) {
    return KeepAlive::Cancelled;
  }
  return KeepAlive::Alive;
}

}  // namespace quorvel::reader
