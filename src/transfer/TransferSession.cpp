/*
 * Holds the settings, log, progress and import result shared by the steps of a transfer. Settings
 * come from one section of the ini file and fall back to defaults. TExpDataModule sends messages
 * to the log file and the on-screen list, and reaches the window only through optional callbacks,
 * so it also works without one. An import gathers refusals and unmerged tables in the module, and
 * ReportImportResult turns them into one text and clears them for the next import.
 */
#include "transfer/TransferSession.h"

#include "common/FormUtils.h"
#include "common/LogFiles.h"
#include "common/QuorvelIni.h"
#include "transfer/TransportZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <limits>

namespace quorvel::transfer {

namespace {
const QString kSection = QStringLiteral("Transport Parameters");
}

QString TransportPassword()
{
    return common::Quorvel_INIRead(kSection, QStringLiteral("TransportPassword"), QStringLiteral("PivmelaGrundwick"));
}

QString FertoTransportPassword()
{
    return common::Quorvel_INIRead(kSection, QStringLiteral("FertoTransportPassword"), QStringLiteral("HalvenBrookmat"));
}

QString TransportSupportAddress()
{
    return common::Quorvel_INIRead(kSection, QStringLiteral("SupportAddress"), QStringLiteral("support@quorvel.ru"));
}

// Any value other than "ON", in whatever letter case, leaves logging off. The module asks once, in
// its constructor, so a changed setting does not reach an existing module.
bool TransportLoggingOn()
{
    return common::Quorvel_INIRead(kSection, QStringLiteral("Logging"), QStringLiteral("OFF"))
               .compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
}

qint64 TransportDBMaxSize()
{
    bool ok = false;
    const qint64 mb = common::Quorvel_INIRead(kSection, QStringLiteral("TransportDBMaxSizeMB")).trimmed().toLongLong(&ok);
    // The upper bound keeps the shift to bytes from overflowing. A setting of 100 gives 104857600;
    // text, zero, negative or too large values give the default.
    return ok && mb > 0 && mb <= (std::numeric_limits<qint64>::max() >> 20) ? mb << 20 : kTransportDBDefaultMaxSize;
}

QString LogTimeStamp(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd.MM.yy hh:mm:ss "));
}

QString DurationText(const QDateTime &end, const QDateTime &start)
{
    // An end before the start counts as zero. Hours wrap after a day: 3725 seconds give 01:02:05,
    // and 25 hours give 01:00:00.
    const qint64 s = qMax<qint64>(0, start.secsTo(end));
    return QStringLiteral("%1:%2:%3")
        .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Up to six significant digits with a decimal comma: 1500 gives "1,5 с".
QString SecondsText(int milliseconds)
{
    return QLocale(QLocale::Russian, QLocale::Russia).toString(milliseconds / 1000.0, 'g', 6) + QStringLiteral(" с");
}

QString OneDecimalText(double value)
{
    QString text = QLocale(QLocale::Russian, QLocale::Russia).toString(value, 'f', 1);
    text.remove(QLocale(QLocale::Russian, QLocale::Russia).groupSeparator());
    if (text.endsWith(QLatin1String(",0")))
        text.chop(2);
    return text;
}

TExpDataModule::TExpDataModule()
    : Logging(TransportLoggingOn()), LogFileName(common::D_AppFolder() + QStringLiteral("QuorvelTrd.log"))
{
    // Both databases get the connection character set here, before this module opens either of
    // them.
    const QStringList params{QStringLiteral("lc_ctype=WIN1251")};
    StaticIBDB.setParams(params);
    TransportIBDB.setParams(params);
}

TExpDataModule::~TExpDataModule() = default;

void TExpDataModule::LogToFile(const QString &text) const
{
    if (!Logging)
        return;
    // The file is opened for each message and closed again on return. If it cannot be opened the
    // message is dropped, so logging does not stop a transfer.
    QFile f(LogFileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((LogTimeStamp() + text + QStringLiteral("\r\n")).toUtf8());
}

// Drops the older half once fewer than about 500 characters of room remain, so trimming happens
// rarely and not at every line.
void TExpDataModule::TrimLogMemo()
{
    if (LogListText.size() >= LogListMaxLength - 500)
        LogListText.remove(0, LogListText.size() / 2);
}

void TExpDataModule::LogToMemo(const QString &text)
{
    if (!LogListAttached)
        return;
    TrimLogMemo();
    if (!LogListText.isEmpty())
        LogListText += QLatin1Char('\n');
    LogListText += LogTimeStamp() + common::LogViewLine(text);
    if (logListChanged)
        logListChanged(LogListText);
    ProcessMessages();
}

void TExpDataModule::LogBoth(const QString &text)
{
    LogToFile(text);
    LogToMemo(text);
}

void TExpDataModule::LogBothOrFile(const QString &text, bool toList)
{
    if (toList)
        LogBoth(text);
    else
        LogToFile(text);
}

void TExpDataModule::StepProgress()
{
    // Moves by a fiftieth of the maximum and starts over after the end: with 100 the steps are 2,
    // the bar reaches 100, and the next call shows 0.
    ProgressPosition += ProgressMax / 50;
    if (ProgressPosition > ProgressMax)
        ProgressPosition = 0;
    if (progressChanged)
        progressChanged(ProgressPosition);
    ProcessMessages();
}

void TExpDataModule::FillProgress()
{
    ProgressPosition = ProgressMax;
    if (progressChanged)
        progressChanged(ProgressPosition);
    ProcessMessages();
}

void TExpDataModule::ResetProgress()
{
    ProgressPosition = 0;
    if (progressChanged)
        progressChanged(ProgressPosition);
}

void TExpDataModule::ProcessMessages() const
{
    if (processMessages)
        processMessages();
}

// Without a wait callback, messages are still processed during the pause.
void TExpDataModule::Wait(int ms) const
{
    if (wait)
        wait(ms);
    else
        common::ProcessMessagesFor(ms);
}

void TExpDataModule::ReportImportResult(bool ok)
{
    // Sent for failed imports too, since part of the data may already have been merged.
    if (notifyDataChanged)
        notifyDataChanged();
    // Refused before anything was merged: nothing was done, and the box says so.
    const bool refused = !ok && !ImportRefusals.isEmpty() && UnmergedTables.isEmpty() && !ImportMerged;
    QString text = ok        ? QStringLiteral("Импорт данных выполнен успешно!")
                   : refused ? QStringLiteral("Импорт данных не выполнен!")
                             : QStringLiteral("Импорт данных выполнен с ошибками!");
    if (!ok && !UnmergedTables.isEmpty())
        text += QStringLiteral("\nДанные не объединены полностью, таблицы: ") + UnmergedTables.join(QStringLiteral(", "));
    if (!ok)
        for (const QString &reason : std::as_const(ImportRefusals))
            text += QLatin1Char('\n') + reason;
    // Cleared once the text holds them, even when no callback shows it; otherwise the next import
    // would report these tables and refusals again.
    UnmergedTables.clear();
    ImportRefusals.clear();
    ImportMerged = false;
    if (showImportResult)
        showImportResult(ok, text);
}

void TExpDataModule::CoverImportTracesAction()
{
    // The database must be closed first, because an open connection holds the file that is about
    // to be deleted.
    TransportIBDB.close();
    RemoveTransportCopy(CurrentTransportDB);
}

void RemoveTransportCopy(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    const QFileInfo parent(QFileInfo(path).absolutePath());
    // Only a folder carrying the import prefix is removed, so a copy kept elsewhere does not take
    // its folder along. rmdir also refuses a folder that still has files in it.
    if (parent.fileName().startsWith(QLatin1Char('.') + kImportFolderPrefix + QLatin1Char('-')))
        QDir().rmdir(parent.absoluteFilePath());
}

}  // namespace quorvel::transfer
