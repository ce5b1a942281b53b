// Framing and classification of replies: TPKT frames cut from the byte stream, data TPDUs joined up to
// end-of-TSDU, and the kind of what came back (response, error PDU, reject, disconnect, abort ...).
#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel::reader {

enum class MmsReplyKind {
  Response,          // MMS confirmed-ResponsePDU
  ErrorPdu,          // MMS confirmed-ErrorPDU or conclude-ErrorPDU
  Reject,            // MMS RejectPDU
  Unconfirmed,       // MMS unconfirmed PDU (information report)
  ConcludeResponse,  // MMS conclude-ResponsePDU
  ConnectConfirm,    // COTP CC
  Accepted,          // session ACCEPT of the association
  Refused,           // session REFUSE or MMS initiate-ErrorPDU
  Released,          // session DISCONNECT or ACSE release response
  Disconnect,        // COTP disconnect request or error TPDU
  Abort,             // session ABORT or ACSE abort
  Other,             // anything this client does not recognise
};

struct MmsReply {
  // TPKT header, one COTP header and the whole TSDU (the data of every TPDU up to end-of-TSDU); the TPKT
  // length is that of these bytes (0xFFFF when they are longer).
  QByteArray bytes;
  MmsReplyKind kind = MmsReplyKind::Other;
  std::optional<quint32> invokeId;  // of a response, error PDU or reject
  int serviceTag = 0;               // of a response: the service's tag (0xBF41 ReadJournal, 0x9F28 Start ...)
  qsizetype serviceSize = -1;       // and its content length (0 for a null response such as Start's)
};

// Kind and invoke ID of a whole reply; hostile or cut input gives Other, never a read past the end.
MmsReply classifyReply(const QByteArray &bytes);
QString replyKindText(MmsReplyKind kind);

// The TPDU size a COTP connection confirm selects (parameter C0), or `proposed` when it names none.
int confirmedTpduSize(const QByteArray &connectConfirm, int proposed);

// A stream that is not TPKT framing (wrong version, a length below the smallest TPDU or beyond the largest
// the connection allows, a TSDU beyond limit).
class MmsFramingError : public common::Error {
public:
  using common::Error::Error;
};

// Cuts whole replies from received bytes. Frames that began before discardBefore() are dropped whole.
class TpktAssembler {
public:
  static constexpr qsizetype kMaxTsdu = 4 * 1024 * 1024;
  // The TPDU size the connection request proposes.
  static constexpr int kProposedTpdu = 8192;

  // The largest TPDU the connection allows; a TPKT announcing more is a framing error.
  void setMaxTpdu(int bytes) { m_maxTpdu = bytes; }

  void append(QByteArrayView bytes) { m_buffer.append(bytes.data(), bytes.size()); }
  // The next whole reply, none while one is incomplete; MmsFramingError when the stream is not TPKT.
  std::optional<QByteArray> take();
  // Everything received so far (also a partial frame) belongs to replies that are no longer awaited.
  void discardPending();
  qsizetype buffered() const { return m_buffer.size(); }

private:
  QByteArray m_buffer;
  qint64 m_offset = 0;         // stream offset of m_buffer[0]
  qint64 m_discardBefore = 0;  // frames starting before this stream offset are stale
  QByteArray m_tsdu;           // reply being joined from data TPDUs
  bool m_dropTsdu = false;     // the reply being joined is stale
  int m_maxTpdu = kProposedTpdu;
};

}  // namespace quorvel::reader
