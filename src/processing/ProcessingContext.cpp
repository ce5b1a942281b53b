/*
 * Carries one processing call: it writes the log lines, loads the device's day starts, checks
 * texts against their columns and sorts database failures. The other methods report through
 * _Outlog, which feeds the file, the call's own list and the views. databaseFailure logs first and
 * then has noteDatabaseFailure mark a conflict; the mark stays set until restartFile clears it for
 * another reading.
 */
#include "processing/ProcessingContext.h"

#include "common/DeviceHelpers.h"
#include "common/LockWait.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingLog.h"

namespace quorvel::processing {

int SkippedRecordsResult(int stored, int skipped)
{
    if (skipped == 0)
        return 0;
    return stored > 0 ? 7 : 5;
}

ProcessingContext::ProcessingContext(ProcessingDatabase &database, ProcessingSettings &settings_,
                                     ProcessingViews &views_, QString fileName_)
    : db(database),
      settings(settings_),
      views(views_),
      fileName(std::move(fileName_)),
      DFormat(settings_.Formats.DFormat()),
      TFormat(settings_.Formats.TFormat()),
      DTFormat(settings_.Formats.DTFormat())
{
}

QString ProcessingContext::formatMoment(const QDateTime &moment) const
{
    return common::FormatDelphiDateTime(DTFormat, moment);
}

void ProcessingContext::loadDeviceDayStarts(qint64 devNum)
{
    QTime device, program;
    common::GetDayStartsFromDB(db.IBDatabase1(), devNum, device, program);
    DayStart_Device = device;
    DayStart_Program = program;
    iDayStart_DevNum = devNum;
}

// The unit codes met so far are kept as well as the log.
void ProcessingContext::restartFile()
{
    DayStart_in_Corrector.reset();
    DayStart_Device.reset();
    iDayStart_DevNum.reset();
    UndefinedGasDay = false;
    _PressureEdizm = TPressureEdizm::peiUnknown;
    conflictWithAnotherWriter = false;
}

void ProcessingContext::_Outlog(const QString &text, LogColour colour)
{
    // One moment serves both the choice of the day's file and the line's time stamp, so the two
    // agree at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = FormatLogLine(now, text);
    m_log.append(settings.LogDir, now, line);
    m_callLines << line;
    views.logLine(text, colour);
}

int ProcessingContext::databaseFailure(const std::exception &error)
{
    _Outlog(QString::fromUtf8(error.what()), LogColour::Red);
    noteDatabaseFailure(error);
    return 8;
}

void ProcessingContext::noteDatabaseFailure(const std::exception &error)
{
    // The lock time-out is excluded by its type before the message is examined.
    if (dynamic_cast<const common::FirebirdError *>(&error) && !dynamic_cast<const common::LockTimeoutError *>(&error)
        && common::IsConflictWithAnotherWriter(QString::fromUtf8(error.what())))
        conflictWithAnotherWriter = true;
}

bool ProcessingContext::fitText(const QString &table, const QString &column, QString &text, const QString &what,
                                bool cut)
{
    const int length = db.textColumnLength(table, column);
    // A length of 0 means no text column of that name was found; the text then passes unchecked.
    if (length <= 0 || text.size() <= length)
        return true;
    // Built before the cut, so the log shows the whole text. arg() works on the literal alone: a
    // "%1" inside the text stays as it is.
    const QString head = what + QStringLiteral(" '") + text + QStringLiteral("' длиннее поля %1.%2 (%3 знаков): ").arg(table, column).arg(length);
    if (cut) {
        text.truncate(length);
        _Outlog(head + QStringLiteral("записано '%1'").arg(text), LogColour::Red);
    } else {
        _Outlog(head + QStringLiteral("не записано"), LogColour::Red);
    }
    return false;
}

void ProcessingContext::auxLog(const QString &text)
{
    AuxLogLine(settings.LogDir, text);
}

}  // namespace quorvel::processing
