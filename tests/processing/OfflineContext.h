// A processing call context without a database connection, for the parts of the readers that only parse,
// log and keep unit state.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include "processing/ProcessingContext.h"
#include "processing/ProcessingDatabase.h"

namespace quorvel::processing::test {

struct OfflineContext
{
    OfflineContext() { settings.LogDir = dir.path() + QStringLiteral("/"); }
    QTemporaryDir dir;
    ProcessingDatabase db;
    ProcessingSettings settings;
    HeadlessProcessingViews views;
    ProcessingContext ctx{db, settings, views, QStringLiteral("x.rdt")};

    // The texts of the logged lines.
    QStringList lines() const
    {
        QStringList l;
        for (const auto &[text, colour] : views.lines)
            l << text;
        return l;
    }
};

}  // namespace quorvel::processing::test
