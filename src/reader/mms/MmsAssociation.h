// The association with a QSonic meter or an FC1 flow computer and the discovery of its journal handles:
// connection request, association, program list, identification, the serial-number read, the journal name
// list and, for an FC1, the description of each journal asked with a Start of "PI_Info".
#pragma once

#include "reader/mms/JournalRequests.h"
#include "reader/mms/MmsDecode.h"
#include "reader/mms/MmsTransport.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::reader {

// Requests that go on with a journal list the device split, at most.
constexpr int kMaxJournalListContinuations = 16;

// Timings of the association, in clock ms.
struct MmsAssociationTimes {
  qint64 replyMs = 60000;       // bound of every reply
  qint64 pauseMs = 100;         // after every request of the association
  qint64 journalInfoPauseMs = 1000;  // around every "PI_Info" request of an FC1
  int journalListSends = 1;     // the journal name list is asked this many times, the last reply taken
};

struct MmsAssociationResult {
  SerialReply serial;   // the Read of "Serial_Number": an FC1 and its number
  JournalHandles handles;   // with the FC1 journals whose description the device refused
  QStringList fc1Journals;  // the FC1 journal names asked for their descriptions
  bool refused = false;     // the device check refused the device: no journal was asked
  QStringList dropped;      // answers that came for no request in hand (MmsTransport::takeDroppedReplies)
};

// The device check after the serial-number read: false refuses the device and ends the association there.
using MmsDeviceCheck = std::function<bool(const SerialReply &serial)>;

// Runs the association on an open link. A refused association, a device that does not answer within the
// reply time (MmsFailure::Timeout) and a failed link raise MmsTransportError; so does an error or reject
// answer to the journal name list (ErrorPdu or Reject, the request named in its message) and a list the
// device split and did not go on with (Incomplete). A list split by the device (moreFollows) is asked on
// after its last name, at most kMaxJournalListContinuations times. Error and reject answers of the optional
// requests are passed over; a refused journal description leaves its handle at zero and is named in
// JournalHandles::undescribed, and one that does not come leaves its handle at zero.
MmsAssociationResult associateMmsDevice(MmsTransport &link, const MmsAssociationTimes &times = {},
                                        const MmsDeviceCheck &check = {});

// The text of a Start of "PI_Info" sent `pauseMs` before its answer is looked at: the response itself when
// it carries text, else the first information report after it (within the same time) that `accepted`
// takes; none when no text comes in time. A response that does not come raises MmsTransportError Timeout,
// an error or reject answer its failure.
std::optional<QByteArray> startInfoExchange(MmsTransport &link, const QByteArray &request, qint64 timeoutMs,
                                            const std::function<bool(const QByteArray &)> &accepted = {},
                                            qint64 pauseMs = 0);

// The handles of the QSonic journals and the change logs found in the journal name list as decoded by the
// device's byte table (where "GR" reads "QR").
void takeNamedHandles(const QString &nameList, JournalHandles &handles);
// The names of a GetNameList response and its moreFollows (TRUE when the response leaves it out); none for a
// reply that is no GetNameList response.
struct NameListPart {
  QList<QByteArray> names;
  bool moreFollows = true;
  bool moreFollowsGiven = false;
};
std::optional<NameListPart> decodeNameList(QByteArrayView reply);

// The FC1 journal names of the list (25 characters each, "G" restored), at most 21, log journals excluded,
// wherever they stand in the list.
QStringList fc1JournalNames(const QString &nameList);
// The handle a journal description names ("Stream 1 interval" ...), set from the characters after
// "Archive_I01_QR" in it; false when the description names none.
bool takeDescribedHandle(const QString &description, JournalHandles &handles);

// The reply of a request; none when it did not come in time or the device answered with an error or a
// reject. A broken link raises MmsTransportError.
std::optional<QByteArray> tryExchange(MmsTransport &link, const QByteArray &request, qint64 replyMs);

// Device numbers compared as numbers (leading zeros and blanks ignored); false when either is not a number.
bool sameDeviceNumber(const QString &read, const QString &topology);

}  // namespace quorvel::reader
