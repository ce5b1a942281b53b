// A log sink that keeps every line ("<kind> <message>") and can hand each on as it comes.
#pragma once

#include "comm/CommContext.h"

#include <QStringList>

#include <functional>

namespace quorvel::testing {

struct RecordingLog : comm::LogSink {
  void Write2Log(const QString &kind, const QString &message) override
  {
    lines << kind + u' ' + message;
    if (onLine)
      onLine(kind, message);
  }
  bool has(const QString &text) const
  {
    for (const QString &l : lines)
      if (l.contains(text))
        return true;
    return false;
  }
  QStringList lines;
  std::function<void(const QString &, const QString &)> onLine;
};

}  // namespace quorvel::testing
