// The four levels of the communication manager's structured log: A always, to the file and the memo;
// F always, to the file; D only with the debug switch, to the file; DM as D and also to the memo.
#pragma once

#include "acquisition/protocol/StructuredLog.h"

#include <QString>

namespace quorvel::acquisition {

class TManagerLog
{
public:
    TManagerLog(const TStructuredLog *log, bool debugLog) : m_log(log), m_debug(debugLog) {}

    void SetDebugLog(bool on) { m_debug = on; }
    bool DebugLog() const { return m_debug; }

    void A(const QString &text) const
    {
        if (m_log)
            m_log->WriteLineStructuredLogAndMemoGlobal(text, true);
    }
    void F(const QString &text) const
    {
        if (m_log)
            m_log->WriteLineStructuredLog(text, true);
    }
    void D(const QString &text) const
    {
        if (m_log && m_debug)
            m_log->WriteLineStructuredLog(text, true);
    }
    void DM(const QString &text) const
    {
        if (m_log && m_debug)
            m_log->WriteLineStructuredLogAndMemoGlobal(text, true);
    }

private:
    const TStructuredLog *m_log;
    bool m_debug;
};

}  // namespace quorvel::acquisition
