/*
 * Opens the MMS association with a device and learns the handles of its journals.
 * associateMmsDevice runs the dialogue in order: connect, associate, identify, serial number,
 * journal list, journal descriptions. Some handles come straight from the list by name prefix; the
 * FC1 journals are asked for their descriptions, and the text found there tells which handle is
 * meant. Both ways fill the JournalHandles of the result. A refusal by the device is passed over
 * or fails the association depending on the step, while other transport failures there leave as
 * exceptions.
 */
#include "reader/mms/MmsAssociation.h"

#include "reader/mms/MmsBer.h"
#include "reader/mms/MmsCodec.h"

#include <QSet>

namespace quorvel::reader {

namespace {

constexpr int kReplyTextSize = 3001;
constexpr int kMaxFc1Journals = 21;
// The 14 characters of kFc1Prefix and the 11 after it, which is also the width takeDescribedHandle
// cuts out as the handle.
constexpr int kFc1NameLength = 25;
const QString kFc1Prefix = QStringLiteral("Archive_I01_QR");

// The result has exactly the given width: each character is converted on its own, and a text that
// is too short is filled up with zero bytes.
QByteArray handleBytes(QStringView characters, int width)
{
  QByteArray out;
  for (int i = 0; i < width; ++i)
    out.append(char(i < characters.size() ? raplaceStrtoByte(characters.mid(i, 1)) : 0));
  return out;
}

// The journal list, asked on while the device says more follow.
QString journalList(MmsTransport &link, const MmsAssociationTimes &times)
{
  auto incomplete = [](const QString &why) {
    throw MmsTransportError(MmsFailure::Incomplete, QStringLiteral("Список архивов прибора получен не целиком: ") + why);
  };
  auto ask = [&](const QByteArray &after) -> QByteArray {
    try {
      return link.exchange(getNameListJournals(after), times.replyMs).bytes;
    } catch (const MmsTransportError &e) {
      // Only an answer that refuses the request is handled here. On the first request it keeps its
      // failure kind and reply; on a continuation it becomes Incomplete, because part of the list
      // has already arrived.
      if (e.failure() != MmsFailure::ErrorPdu && e.failure() != MmsFailure::Reject)
        throw;
      if (after.isEmpty())
        throw MmsTransportError(e.failure(), QStringLiteral("Прибор отклонил запрос списка архивов: %1").arg(e.message()),
                                e.reply());
      incomplete(QStringLiteral("прибор отклонил запрос продолжения списка (%1)").arg(e.message()));
    }
    // Not reached, since incomplete always throws; it only gives the lambda a return on this path.
    return {};
  };
  QByteArray reply = ask({});
  QString names = replyText(reply, kReplyTextSize);
  QSet<QByteArray> seen;
  for (int continuation = 0;; ++continuation) {
    // A reply that cannot be decoded as a name list ends the asking without an error, and the text
    // gathered so far is used.
    const std::optional<NameListPart> part = decodeNameList(reply);
    if (!part || !part->moreFollows)
      break;
    QByteArray last;
    int fresh = 0;
    for (const QByteArray &name : part->names) {
      // Counts the names not met before. A device that repeats its last part would otherwise be
      // asked for ever: after A and B, a second part with A and B gives 0 and ends the loop.
      fresh += seen.contains(name) ? 0 : 1;
      seen.insert(name);
      last = name;
    }
    // A device that leaves moreFollows out (TRUE by default) and has nothing further ends its list so.
    if (fresh == 0 || part->names.isEmpty()) {
      if (!part->moreFollowsGiven)
        break;
      incomplete(last.isEmpty() ? QStringLiteral("прибор прислал пустое продолжение списка")
                                : QStringLiteral("прибор не продолжил список после %1").arg(QString::fromLatin1(last)));
    }
    // At this point continuation + 1 requests have been made, the first one included, which is the
    // number the message gives.
    if (continuation >= kMaxJournalListContinuations)
      incomplete(QStringLiteral("список не кончился после %1 запросов").arg(continuation + 1));
    // The last name of this part tells the device where to go on. The space added below keeps the
    // last name of one part from running into the first of the next.
    reply = ask(last);
    names += u' ' + replyText(reply);
  }
  return names;
}

}  // namespace

// Walks the nested BER elements of the response: the service, the list of names inside it, then
// the optional flag behind the list. Another service, or a name that cannot be taken as an element
// within the list, gives none rather than a partial list.
std::optional<NameListPart> decodeNameList(QByteArrayView r)
{
  const auto service = confirmedResponseService(r);
  if (!service || service->tag != 0xA1)
    return std::nullopt;
  const auto list = berElement(r, service->pos, service->end());
  if (!list || list->tag != 0xA0)
    return std::nullopt;
  NameListPart out;
  for (qsizetype pos = list->pos; pos < list->end();) {
    const auto name = berElement(r, pos, list->end());
    if (!name)
      return std::nullopt;
    out.names.append(r.sliced(name->pos, name->len).toByteArray());
    pos = name->end();
  }
  // The bytes 81 01 00 say that nothing follows, 81 01 FF that more does. moreFollowsGiven lets
  // journalList tell a flag that was sent from one left out.
  if (const auto more = berElement(r, list->end(), service->end()); more && more->tag == 0x81 && more->len == 1) {
    out.moreFollows = quint8(r[more->pos]) != 0;
    out.moreFollowsGiven = true;
  }
  return out;
}

// Takes the 8 characters behind the first occurrence of each prefix as the handle. A prefix that
// does not occur leaves its handle unchanged.
void takeNamedHandles(const QString &nameList, JournalHandles &h)
{
  const struct {
    const char *prefix;
    QByteArray JournalHandles::*handle;
  } named[] = {
      {"ArchiveFiscal_I01_QR01_", &JournalHandles::ArcHandleHours},
      {"ArchiveFiscal_I01_QR02_", &JournalHandles::ArcHandleDaily},
      {"ArchiveFiscal_I01_QR13_", &JournalHandles::ArcHandleError},
      {"LogArchive_I01_QR01_", &JournalHandles::ArcHandleSysParam},
      {"LogArchive_I01_QR02_", &JournalHandles::ArcHandleMetParam},
      {"LogArchive_I01_QR10_", &JournalHandles::ArcHandleEvent},
  };
  for (const auto &n : named) {
    const QString prefix = QString::fromLatin1(n.prefix);
    const qsizetype at = nameList.indexOf(prefix);
    if (at >= 0)
      h.*n.handle = handleBytes(QStringView(nameList).mid(at + prefix.size(), 8), 8);
  }
}

// Collects the full-length FC1 journal names in list order, at most kMaxFc1Journals. Each Q in a
// name becomes G, so a name listed with QR is later asked for with GR.
QStringList fc1JournalNames(const QString &nameList)
{
  QStringList names;
  for (qsizetype at = nameList.indexOf(kFc1Prefix); at >= 0 && names.size() < kMaxFc1Journals;
       at = nameList.indexOf(kFc1Prefix, at + 1)) {
    if (QStringView(nameList).left(at).endsWith(QLatin1String("Log")))
      continue;  // "LogArchive_I01_QR..." is a log journal
    QString name = nameList.mid(at, kFc1NameLength);
    if (name.size() < kFc1NameLength)
      break;
    names.append(name.replace(u'Q', u'G'));
    // Moves to the last character of the name just taken; the loop's at + 1 then starts the search
    // right behind it.
    at += kFc1NameLength - 1;
  }
  return names;
}

// The texts are tried in table order and the first one contained decides the handle. Without the
// prefix or a known text nothing is changed and the result is false.
bool takeDescribedHandle(const QString &description, JournalHandles &h)
{
  const struct {
    const char *text;
    QByteArray JournalHandles::*handle;
  } described[] = {
      {"Stream 1 interval", &JournalHandles::ArcHandleIntervalArcFCS1},
      {"Stream 1 daily", &JournalHandles::ArcHandleDailyArcFCS1},
      {"Stream 1 monthly", &JournalHandles::ArcHandleMonthlyArcFCS1},
      {"Stream 2 interval", &JournalHandles::ArcHandleIntervalArcFCS2},
      {"Stream 2 daily", &JournalHandles::ArcHandleDailyArcFCS2},
      {"Stream 2 monthly", &JournalHandles::ArcHandleMonthlyArcFCS2},
      {"QQ interval", &JournalHandles::ArcHandleIntervalGQArcFC},
  };
  const qsizetype at = description.indexOf(kFc1Prefix);
  if (at < 0)
    return false;
  for (const auto &d : described)
    if (description.contains(QLatin1String(d.text))) {
      h.*d.handle = handleBytes(QStringView(description).mid(at + kFc1Prefix.size(), 11), 11);
      return true;
    }
  return false;
}

std::optional<QByteArray> startInfoExchange(MmsTransport &link, const QByteArray &request, qint64 timeoutMs,
                                            const std::function<bool(const QByteArray &)> &accepted, qint64 pauseMs)
{
  link.send(request);
  link.pause(pauseMs);
  // One deadline covers the response and all reports after it; the pause before it does not count.
  // With 5000 ms and a response after 1200 ms, 3800 ms remain for the reports. Reports that
  // accepted turns down use up the same time.
  const qint64 deadline = link.clock().nowMs() + timeoutMs;
  const MmsReply response = link.receive(timeoutMs);
  if (response.serviceSize > 0)
    return response.bytes;  // the text inside the response
  // A null response: the text comes in an information report.
  while (const auto report = link.receiveReport(qMax<qint64>(0, deadline - link.clock().nowMs()))) {
    if (!accepted || accepted(report->bytes))
      return report->bytes;
  }
  return std::nullopt;
}

// For requests whose answer may be missing: a timeout or a refusal gives none, and other failures
// are rethrown.
std::optional<QByteArray> tryExchange(MmsTransport &link, const QByteArray &request, qint64 replyMs)
{
  try {
    return link.exchange(request, replyMs).bytes;
  } catch (const MmsTransportError &e) {
    switch (e.failure()) {
    case MmsFailure::Timeout:
    case MmsFailure::ErrorPdu:
    case MmsFailure::Reject: return std::nullopt;
    default: throw;
    }
  }
}

// Compares as numbers, so " 00123" equals "123". A text that is empty or not a number equals
// nothing, not even the same text.
bool sameDeviceNumber(const QString &read, const QString &topology)
{
  bool ok1 = false, ok2 = false;
  const qint64 a = read.trimmed().toLongLong(&ok1);
  const qint64 b = topology.trimmed().toLongLong(&ok2);
  return ok1 && ok2 && a == b;
}

// The order matters: the caller's check sees the serial number before any journal is asked for, so
// a refused device returns early with no handles taken. A link without connection confirmation or
// accepted association throws Refused.
MmsAssociationResult associateMmsDevice(MmsTransport &link, const MmsAssociationTimes &times,
                                        const MmsDeviceCheck &check)
{
  MmsAssociationResult out;
  // A device that does not answer fails the association at once; error and reject answers are passed over.
  auto answered = [&link, &times](const QByteArray &request) -> std::optional<QByteArray> {
    try {
      return link.exchange(request, times.replyMs).bytes;
    } catch (const MmsTransportError &e) {
      if (e.failure() != MmsFailure::ErrorPdu && e.failure() != MmsFailure::Reject)
        throw;
      return std::nullopt;
    }
  };
  const MmsReply confirm = link.exchange(cotpConnectRequest(), times.replyMs);
  if (confirm.kind != MmsReplyKind::ConnectConfirm)
    throw MmsTransportError(MmsFailure::Refused, QStringLiteral("Прибор не принял соединение."));
  link.pause(times.pauseMs);
  const MmsReply accepted = link.exchange(associationRequest(), times.replyMs);
  if (accepted.kind != MmsReplyKind::Accepted)
    throw MmsTransportError(MmsFailure::Refused, QStringLiteral("Прибор отклонил ассоциацию."));
  link.pause(times.pauseMs);
  // The contents of this answer and the next are not used; answered only makes sure that the
  // device replies, be it with a refusal.
  answered(getNameListProgramInvocations());
  link.pause(times.pauseMs);
  answered(identifyRequest(3));
  link.pause(times.pauseMs);
  if (const auto serial = answered(serialNumberRequest()))
    out.serial = decodeSerialReply(*serial);
  // Without a check any device is accepted. If the serial request was refused, the check still
  // runs, on the serial's initial value.
  if (check && !check(out.serial)) {
    out.refused = true;
    return out;
  }
  link.pause(times.pauseMs);

  // Sends the list request ahead without waiting for answers; journalList makes the last send.
  // With journalListSends at 3, two go out here; with 1, none.
  for (int i = 1; i < times.journalListSends; ++i) {
    link.send(getNameListJournals());
    link.pause(times.pauseMs);
  }
  // Without the journal list no journal can be named: a refusal fails the read-out. A refused description
  // leaves its journal unnamed, which fails that journal only when it is read.
  const QString names = journalList(link, times);
  takeNamedHandles(names, out.handles);
  out.fc1Journals = fc1JournalNames(names);
  for (const QString &name : std::as_const(out.fc1Journals)) {
    link.pause(times.journalInfoPauseMs);
    try {
      if (const auto info = startInfoExchange(link, startJournalInfoRequest(name), times.replyMs))
        takeDescribedHandle(replyText(*info, kReplyTextSize), out.handles);
    } catch (const MmsTransportError &e) {
      if (e.failure() != MmsFailure::ErrorPdu && e.failure() != MmsFailure::Reject)
        throw;
      out.handles.undescribed.append(QStringLiteral("%1 (%2)").arg(name, e.message()));
    }
  }
  out.dropped = link.takeDroppedReplies();
  return out;
}

}  // namespace quorvel::reader
