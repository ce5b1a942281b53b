/*
 * Builds the dated file names and stamped lines of the two daily logs and reads two settings from
 * the ini file. The one-shot writers go through dailyLine, which reads the clock once so that a
 * line's stamp and its file's date agree even at midnight. ProcessingLogFile shares just the path
 * rule: it keeps its file open and writes lines that its caller has already formatted.
 */
#include "processing/ProcessingLog.h"

#include "common/Conversions.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "common/WinPath.h"
#include "common/FormUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::processing {

namespace {

QString dailyPath(QString &logDir, const QString &prefix, const QDateTime &moment)
{
    // The default goes into the caller's own string, so later calls with the same string skip this
    // step.
    if (logDir.isEmpty())
        logDir = common::withTrailingSlash(common::D_AppFolder()) + QStringLiteral("Log/");
    return common::withTrailingSlash(common::fromWinPath(logDir)) + prefix
           + common::FormatDelphiDateTime(QStringLiteral("yyyy_mm_dd"), moment) + QStringLiteral(".log");
}

void dailyLine(QString &logDir, const QString &prefix, const QString &text)
{
    const QDateTime now = QDateTime::currentDateTime();
    AppendToFile(dailyPath(logDir, prefix, now), FormatLogLine(now, text).toUtf8());
}

}  // namespace

int QuorvelKeepLogTime()
{
    const QString text = common::Quorvel_INIRead(QStringLiteral("PARAM"), QStringLiteral("KeepLogTime"),
                                                 QStringLiteral("7"));
    bool ok = false;
    // Blanks around the number are accepted, while the error quotes the text as it was read.
    const int days = text.trimmed().toInt(&ok);
    if (!ok)
        throw common::ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return days;
}

QString QuorvelOBSDir()
{
    return common::Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("OBSDir"),
                                   QStringLiteral(".\\..\\TempFiles\\Arc~"));
}

QString FormatLogLine(const QDateTime &moment, const QString &text)
{
    return common::FormatDelphiDateTime(QStringLiteral("yyyy.mm.dd hh:nn:ss "), moment) + QLatin1Char(' ') + text
           + QStringLiteral("\r\n");
}

void LogLine(QString &logDir, const QString &text)
{
    dailyLine(logDir, QStringLiteral("PRC_"), text);
}

void ProcessingLogFile::append(QString &logDir, const QDateTime &moment, const QString &line)
{
    const QString path = dailyPath(logDir, QStringLiteral("PRC_"), moment);
    // A changed path means a new day or another directory. A closed file means that the last open
    // failed, so the next line tries again.
    if (path != m_path || !m_file.isOpen()) {
        m_file.close();
        m_path = path;
        m_file.setFileName(path);
        if (!common::OpenForAppend(m_file, QIODevice::Unbuffered))
            return;
    }
    m_file.write(line.toUtf8());
}

void AuxLogLine(QString &logDir, const QString &text)
{
    dailyLine(logDir, QStringLiteral("AUP_"), text);
}

}  // namespace quorvel::processing
