/*
 * Saves a prepared report as PDF, workbook or XML spreadsheet and makes file names out of free
 * text. saveReport() writes a temporary file beside the target and renames it over the target once
 * it is complete, so a failed save leaves an existing report as it was. Its failures are thrown as
 * ReportFileError.
 */
#include "reports/ReportFiles.h"

#include "reports/ReportPainter.h"
#include "reports/ReportWorkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvel::reports {

QString fileSuffix(ReportFileFormat format)
{
    switch (format) {
    case ReportFileFormat::Pdf:
        return QStringLiteral(".pdf");
    case ReportFileFormat::Xlsx:
        return QStringLiteral(".xlsx");
    case ReportFileFormat::SpreadsheetXml:
        return QStringLiteral(".xml");
    }
    return {};
}

QString safeFileName(const QString &text)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c))
            c = QLatin1Char('_');
    // These two names mean folders, so their dots are replaced too. Otherwise one character
    // replaces one: "a/b:c" becomes "a_b_c", and an empty text stays empty.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.fill(QLatin1Char('_'));
    return out;
}

void saveReport(const PreparedReport &report, ReportFileFormat format, const QString &path)
{
    const QFileInfo target(path);
    // Placed in the target's own folder because a rename cannot cross file systems; that folder
    // must already exist.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!temp.open())
        throw ReportFileError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, temp.errorString()));
    bool ok = false;
    QString why;
    switch (format) {
    case ReportFileFormat::Pdf:
        // Flushing here brings out a late write error, such as a full disk, before the target is
        // replaced.
        ok = writePdf(report, temp) && temp.flush();
        break;
    case ReportFileFormat::SpreadsheetXml:
        ok = writeSpreadsheetXml(sheetFromReport(report), temp) && temp.flush();
        break;
    case ReportFileFormat::Xlsx:
        // writeXlsx() is given a path instead of an open device, so the handle is closed first;
        // the temporary file keeps its name.
        temp.close();
        ok = writeXlsx(sheetFromReport(report), temp.fileName(), &why);
        break;
    }
    if (ok && temp.isOpen())
        ok = temp.error() == QFileDevice::NoError;
    if (!ok)
        throw ReportFileError(QStringLiteral("Не удалось записать файл %1%2").arg(path, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    temp.close();
    // The temporary file is private (0600); the report gets the usual permissions of a new file.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    // QFile::rename() refuses an existing target, whereas the POSIX call replaces it in one step.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw ReportFileError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Turned off only after the rename, so that a throw further up still removes the temporary
    // file.
    temp.setAutoRemove(false);
}

}  // namespace quorvel::reports
