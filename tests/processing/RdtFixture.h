// RDT files written by the read-out's writer and a program folder with a database copied from the template.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "OfflineContext.h"
#include "common/CheckSums.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "common/QuorvelIni.h"
#include "common/Win1251.h"
#include "processing/LibraryReaders.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"
#include "processing/RdtReader.h"
#include "readout/CheckSums.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutContext.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

using namespace quorvel::processing;
using namespace quorvel::common;
using namespace Qt::Literals::StringLiterals;
using quorvel::readout::ReadoutContext;
using quorvel::readout::TRdtFile;
using quorvel::testsupport::readBytes;
using quorvel::testsupport::TempAppFolder;
using quorvel::testsupport::writeBytes;

namespace {

const QString kGroup = u"*[Corrector Archive]"_s;

// An RDT file written by the read-out's writer: the head, then sections of device answers (STX, the line, ETX,
// a block check character), each sealed by its checksum line; finished with the read-out's CRC tail.
class RdtWriter
{
public:
    RdtWriter(const QString &folder, const QString &name)
    {
        ctx.gre_Settings.mst_ArcFilePath = folder;
        ctx.gst_LogFile = folder + u"/readout.log"_s;
        ctx.gst_FileName_txt = folder + u'/' + QString(name).replace(u".rdt"_s, u".~rdt"_s);
        rdt.TxtFileMakeHead(u"1.2.2.0"_s, u"1.2.2.0"_s);
    }
    RdtWriter &section(const QString &title, const QStringList &lines, const QString &group = {})
    {
        rdt.BeginSection(title, group);
        for (const QString &line : lines)
            rdt.AppendLine("\x02" + toWin1251(line) + "\x03" "A");
        rdt.CloseSection();
        return *this;
    }
    QString finish(bool tail = true)
    {
        const QString done = rdt.Finish();
        if (tail)
            quorvel::readout::CRC16Files(done, true);
        return done;
    }

private:
    ReadoutContext ctx;
    TRdtFile rdt{ctx};
};

QStringList deviceData(const QString &number, const QString &type, const QStringList &more = {})
{
    return QStringList{u"1:180.0("_s + number + u')', u"1:181.0("_s + type + u')', u"1:400.0(2023-04-15,10:14:58)"_s}
           + more;
}

const QStringList kUnits{u"4:3302.0(m3)"_s, u"2:3302.0(kWh/m3)"_s, u"7:3310.0(bar)"_s, u"6:3310.0(C)"_s};

QStringList counters(const QString &pressure = u"7:310.0(1.01325*bar)"_s)
{
    return {u"2:302.0(12345.678*m3)"_s, u"2:300.0(10.5*m3)"_s, u"4:302.0(23456.5*m3)"_s, u"4:300.0(99.5*m3)"_s,
            pressure, u"6:310_1.0(293.15*K)"_s};
}

// The shipped archive definitions with the parameter archive (16) among the archives of the EK270 and EK290.
[[maybe_unused]] void writeDefinitionsWithParameterArchive(const QString &path)
{
    QByteArray text = readBytes(QStringLiteral(QUORVEL_SOURCE_DIR "/dist/ARCHIV.DEF"));
    for (const QByteArray eol : {"\r\n", "\n"}) {
        const QByteArray a16 = "ARCHIV16=ARCHIVTYPE_INTERVAL" + eol;
        text.replace("[EK270]" + eol + "ARCHIVS=6" + eol, "[EK270]" + eol + "ARCHIVS=7" + eol + a16);
        text.replace("[EK290]" + eol + "ARCHIVS=12" + eol, "[EK290]" + eol + "ARCHIVS=13" + eol + a16);
    }
    writeBytes(path, text);
}

// The file left as a full disk leaves it: its first `keep` bytes under its temporary name, an hour old.
inline QString leaveCut(const QString &finished, qsizetype keep, const QString &temporary)
{
    const QByteArray bytes = readBytes(finished);
    EXPECT_TRUE(QFile::remove(finished));
    writeBytes(temporary, bytes.left(keep));
    QFile f(temporary);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    return temporary;
}

// The reader's log (UTF-16LE) as text.
inline QString readerLog(const QString &file)
{
    const QByteArray bytes = readBytes(file);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

}  // namespace

// A program folder with Quorvel.ini and a database copied from the template, with its service folders; the
// entry runs the library's readers.
class RdtReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeBytes(app.ini(), "[Directories]\r\n");
        Quorvel_INIWrite("Directories", "LOGDir", app.dir.filePath("Log"));
        arc = app.dir.filePath("Arc");
        ASSERT_TRUE(QDir().mkpath(arc));
        const QString dbFile = app.dir.filePath("Quorvel.fdb");
        quorvel::testsupport::copyTemplateDatabase(dbFile);
        ASSERT_TRUE(OpenInterbaseDatabase(host, dbFile, "SYSDBA", "masterkey"));
        EnsureServiceFoldersExist(host);
        pdb.useDatabaseOf(host);
        RegisterLibraryReaders(readers);
        entry.settings().LogDir = app.dir.filePath("PrcLog/");
    }

    ProcessResult process(const QString &file)
    {
        views.lines.clear();
        ProcessOptions options;
        options.views = &views;
        return entry.processFile(file, options);
    }

    QString name(const QString &device = u"12345678"_s) const
    {
        return u"230415_101502123_"_s + device + u".rdt"_s;
    }
    RdtWriter writer(const QString &device = u"12345678"_s) { return RdtWriter(arc, name(device)); }
    // The EK280 12345678 with its device data and actual counters, in a file named by `device`.
    QString ek280File(const QString &device)
    {
        return writer(device)
            .section(u"[Device data]"_s, deviceData(u"12345678"_s, u"EK280"_s), kGroup)
            .section(u"[Actual counters]"_s, counters())
            .finish();
    }

    QVariant value(const QString &sql, const QVariantList &params = {})
    {
        Commit_Transaction(host);
        return GetQueryAloneFieldValue(host, sql, params, QVariant());
    }
    int count(const QString &sql, const QVariantList &params = {}) { return value(sql, params).toInt(); }
    // Empties the archive tables, the devices and the archive folder.
    void emptyDatabaseAndFolder()
    {
        for (const QString &table : {u"Int260"_s, u"IntVal"_s, u"DailyValues"_s, u"MonValues"_s, u"SysStat"_s,
                                     u"Audit"_s, u"ActValues"_s, u"ParamArc"_s, u"Devices"_s})
            ExecIBQuery(host, u"DELETE FROM "_s + table);
        Commit_Transaction(host);
        for (const QString &file : QDir(arc).entryList(QDir::Files))
            QFile::remove(arc + u'/' + file);
    }
    // Every row the query gives, its values joined by '|'.
    QStringList rowTexts(const QString &sql)
    {
        Commit_Transaction(host);
        IBQuery q(&host);
        q.setSql(sql);
        QStringList out;
        for (q.open(); !q.eof(); q.next()) {
            QStringList row;
            for (int k = 0; k < q.fieldCount(); ++k)
                row << q.value(k).toString();
            out << row.join(u'|');
        }
        return out;
    }
    QStringList logged() const
    {
        QStringList l;
        for (const auto &[text, colour] : views.lines)
            l << text;
        return l;
    }
    int processedFolder() { return value(u"SELECT CustNum FROM Cust WHERE Kind = 'processed'"_s).toInt(); }

    TempAppFolder app;
    QString arc;
    FirebirdDatabase host;
    ProcessingDatabase pdb;
    ReaderRegistry readers;
    ProcessingEntry entry{pdb, readers};
    HeadlessProcessingViews views;
};

