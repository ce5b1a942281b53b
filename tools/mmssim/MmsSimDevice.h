#pragma once

// The protocol core of the simulated device: takes one whole request (a TPKT frame), parses it with a
// small BER reader of its own and builds the answer as the device would, or none.

#include "mmssim/MmsSimContent.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace quorvel::sim {

// What one request was, as the device understood it.
struct MmsSimRequest {
  QByteArray bytes;
  QByteArray service;  // "CR", "associate", "GetNameList", "Identify", "Read", "Start", "ReadJournal",
                       // "Conclude", "Release", "unknown"
  std::optional<quint32> invokeId;
  QByteArray detail;   // name list class, variable names, Start argument, journal name
  qint32 startEntry = 0;
  qint64 count = -1;   // ReadJournal numberOfEntries as a signed BER integer
  QByteArray continueAfter;  // GetNameList: the name the list goes on after
  QByteArray answerService;  // the service part of the confirmed response the device gave (none: another PDU)
  int reportAt = -1;         // where the information report behind a null response begins in the answer
};

class MmsSimDevice {
public:
  explicit MmsSimDevice(MmsSimContent content = MmsSimContent::qsonic());

  MmsSimContent &content() { return m_content; }
  // Understands the request and builds its answer (empty: no answer).
  QByteArray answer(const QByteArray &request, MmsSimRequest *understood = nullptr);
  // The confirmed-ErrorPDU a device sends when a service fails (class access, code 2).
  static QByteArray errorPdu(quint32 invokeId);
  // The next n range answers hold no "=".
  int rangeRepliesWithoutEquals = 0;
  // Replaces "=first LF last LF" in every range answer (a hostile device's numbers).
  QByteArray rangeAnswer;

  // Forms a device may give its standard replies.
  bool infoAsReport = false;      // Start: a null response, the text in an InformationReport after it
  bool logJournalsFirst = false;  // the name list holds the log journals before the others
  int entryLengthLowOctet = -1;   // each journal entry padded until the last octet of its length is this
  int identifierLastOctet = -1;   // the last of the six octets of every entry identifier
  // How a log entry carries its text: a data value of the MMS string or the visible-string type, or the
  // entry's annotation (no data values; not padded by entryLengthLowOctet).
  enum class TextForm { MmsString, VisibleString, Annotation };
  TextForm textForm = TextForm::MmsString;
  bool bilingualTexts = false;    // log texts as "en Entry <number> running; " and the text with its mark
  // A faulty device: every ReadJournal answer holds this many empty entries (no identifier, no content).
  int emptyEntriesPerAnswer = 0;
  // A GetNameList answer holds at most this many names, moreFollows TRUE while more follow; the list goes on
  // after the request's continueAfter name (0: every name in one answer).
  int namesPerReply = 0;
  // Faulty devices: ReadJournal answered from the journal's first entry whatever the start entry asked, or
  // with as many entries as an answer holds whatever the count asked; GetNameList answered from the first
  // name whatever continueAfter names.
  bool ignoreStartEntry = false;
  bool ignoreCount = false;
  bool ignoreContinueAfter = false;
  // The "Arch(:" description of a journal whose name starts with this is refused with an error PDU.
  QByteArray refusedDescriptionOf;

  // The RejectPDU of a request (invalid argument; invalid invoke ID when there is none).
  QByteArray reject(std::optional<quint32> invokeId) const;

  // The answer (a confirmed response, error or reject PDU) with the last octet of its invoke ID changed;
  // unchanged when it carries none.
  static QByteArray withOtherInvokeId(QByteArray answer);

  // An unconfirmed InformationReport of "PI_Info" carrying the text, as a device sends the Start texts.
  QByteArray informationReport(const QByteArray &text) const;

  // Splits an answer longer than the TPDU size into several data TPDUs (end-of-TSDU on the last).
  static QByteArray dataTpdus(const QByteArray &tsdu, int tpduSize);
  int tpduSize = 8192;

  // A confirmed response with the invoke ID around a service part of an answer (MmsSimRequest::answerService).
  QByteArray confirmedResponse(quint32 invokeId, const QByteArray &service) const;

private:
  QByteArray journalEntry(const MmsSimEntry &e) const;
  QByteArray associationAccept() const;
  QByteArray nameList(int objectClass, const QByteArray &continueAfter) const;
  QByteArray readAnswer(const QByteArray &pdu, MmsSimRequest &req) const;
  QByteArray startText(const QByteArray &argument);
  QByteArray readJournalAnswer(const QByteArray &service, MmsSimRequest &req) const;
  QByteArray dataValue(const MmsSimVariable &v, int stringTag = 0x90) const;

  MmsSimContent m_content;
};

}  // namespace quorvel::sim
