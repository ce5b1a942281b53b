// MMS replies as the link receives them: the bytes arrive in pieces (first input byte: piece size, second:
// the TPDU size of the connection) and are joined into replies by TPKT/COTP framing; each reply is
// classified and, like the read-out does, walked as a ReadJournal response of every value layout and
// decoded as a named variable's value and as the serial-number reply.
#include "FuzzEntries.h"

#include "common/Error.h"
#include "reader/mms/JournalScan.h"
#include "reader/mms/MmsDecode.h"
#include "reader/mms/MmsReply.h"

using namespace quorvel;
using namespace quorvel::reader;

namespace {

void decodeReply(const QByteArray &reply)
{
    const MmsReply classified = classifyReply(reply);
    replyKindText(classified.kind);
    for (JournalValues layout : {JournalValues::Counters, JournalValues::PathFloats, JournalValues::Texts,
                                 JournalValues::Fc1, JournalValues::Fc1Floats}) {
        const JournalReply walked = walkJournalReply(reply, layout);
        for (const JournalEntry &entry : walked.entries)
            if (entry.text) {
                journalText(*entry.text, false);
                journalText(*entry.text, true);
            }
    }
    decodeString(reply);
    decodeUtf8String(reply);
    decodeUnsigned(reply);
    decodeFloat(reply);
    decodeSerialReply(reply);
    replyText(reply, 0, false);
    replyText(reply, 0, true);
    for (int pos = 0; pos < reply.size() && pos < 64; ++pos)
        decodeTimeOfDay(reply, pos);
    confirmedTpduSize(reply, TpktAssembler::kProposedTpdu);
}

}  // namespace

bool fuzz::mmsInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return true;
    const qsizetype piece = 1 + data[0] * 4;
    const int tpdu = 128 << (data[1] % 7);  // 128 .. 8192
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    TpktAssembler assembler;
    assembler.setMaxTpdu(tpdu);
    try {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            assembler.append(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at)));
            while (const auto reply = assembler.take())
                decodeReply(*reply);
        }
    } catch (const MmsFramingError &) {
        // Not TPKT framing: the link drops the connection.
    }
    // The whole input as one reply too (the decoders are also given replies without framing checks).
    decodeReply(bytes);
    return true;
}
