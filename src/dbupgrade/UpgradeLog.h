#pragma once

#include "common/LogFiles.h"

#include <QString>

namespace quorvel::dbupgrade {

using common::LogView;
using common::logTimeStamp;
using common::TrimLogEdit;

// Appends "<stamp> <text>" to the file (when a name is given; its folder and the file are created when
// missing, and any failure is ignored) and to the view (trimmed at 100000 characters first, scrolled to
// the end).
void WriteLogLine(const QString &text, const QString &logFileName, LogView *view = nullptr);

}  // namespace quorvel::dbupgrade
