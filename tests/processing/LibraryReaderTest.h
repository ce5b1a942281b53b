// Base of the tests that process real files through the entry with the library's readers, on a copy of the
// template database, with the logs in a program folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "processing/LibraryReaders.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <functional>
#include <utility>

// Headless views that run a step once, when the reader shows its first value: inside the file's transaction,
// before the reader writes.
struct StepAtFirstValueViews : quorvel::processing::HeadlessProcessingViews
{
    std::function<void()> atFirstValue;
    void setValue(const QString &key, const QString &value) override
    {
        if (const std::function<void()> step = std::exchange(atFirstValue, {}))
            step();
        HeadlessProcessingViews::setValue(key, value);
    }
};

class LibraryReaderTest : public quorvel::testsupport::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        quorvel::testsupport::writeBytes(app.ini(), "[Directories]\r\n");
        quorvel::common::Quorvel_INIWrite("Directories", "LOGDir", app.dir.filePath("Log"));
        ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(host, dbPath(), "SYSDBA", "masterkey"));
        pdb.useDatabaseOf(host);
        quorvel::processing::RegisterLibraryReaders(readers);
        entry.settings().LogDir = app.dir.filePath("PrcLog/");
    }

    // Processes the file of the program folder with the test's views.
    quorvel::processing::ProcessResult processFile(const QString &name)
    {
        views.lines.clear();
        quorvel::processing::ProcessOptions o;
        o.views = &views;
        return entry.processFile(app.dir.filePath(name), o);
    }
    // Runs a statement on the host connection and commits it.
    void exec(const QString &sql)
    {
        quorvel::common::ExecIBQuery(host, sql);
        quorvel::common::Commit_Transaction(host);
    }
    // Another program writes while the next file is read: `sql` runs on a connection of its own and is
    // committed when the reader shows its first value.
    void whileReading(const QString &sql)
    {
        views.atFirstValue = [this, sql] {
            quorvel::common::FirebirdDatabase other;
            ASSERT_TRUE(quorvel::common::OpenInterbaseDatabase(other, dbPath(), "SYSDBA", "masterkey"));
            quorvel::common::ExecIBQuery(other, sql);
            quorvel::common::Commit_Transaction(other);
        };
    }
    QVariant value(const QString &sql, const QVariant &params = {})
    {
        return quorvel::common::GetQueryAloneFieldValue(host, sql, params, QVariant());
    }
    QStringList rows(const QString &sql)
    {
        return quorvel::common::GetQuerySingleFieldValuesAsStringList(host, sql).value_or(QStringList{"<error>"});
    }
    // The texts of the log lines of the last call.
    QStringList log() const
    {
        QStringList list;
        for (const auto &line : views.lines)
            list << line.first;
        return list;
    }

    quorvel::testsupport::TempAppFolder app;
    quorvel::common::FirebirdDatabase host;
    quorvel::processing::ProcessingDatabase pdb;
    quorvel::processing::ReaderRegistry readers;
    quorvel::processing::ProcessingEntry entry{pdb, readers};
    StepAtFirstValueViews views;
};
