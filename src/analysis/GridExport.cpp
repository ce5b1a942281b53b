/*
 * Turns grid contents into export texts and files. The helpers prepare cell texts and file names,
 * and two writers save a TGridExport either as semicolon-separated Windows-1251 text or as an xlsx
 * workbook. Both put title, consumer and node above the column labels and rows; the units go into
 * the workbook alone. Failures to write are raised as common::Error with a message naming the file
 * or folder.
 */
#include "analysis/GridExport.h"

#include "common/ClientDataset.h"
#include "common/Error.h"
#include "common/Win1251.h"
#include "reports/ReportWorkbook.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <cstdio>

namespace quorvel::analysis {

QString GridExportCellText(const common::ClientDataset &ds, int row, int field)
{
    QString text = ds.DisplayText(row, field);
    const common::TFieldType type = ds.Field(field).DataType;
    // Limited to numeric fields because a date such as 01.02.2024 would otherwise lose its dots
    // too.
    if (type == common::TFieldType::Float || type == common::TFieldType::Integer) {
        const QString point = QLocale().decimalPoint();
        if (point != QLatin1String(","))
            text.replace(point, QStringLiteral(","));
    }
    return text;
}

QString GridExportFileName(const QString &prefix, const QDateTime &date, const QString &dateFormat)
{
    QString name = prefix;
    if (date.isValid() && !dateFormat.isEmpty())
        name += u'_' + date.toString(dateFormat);
    // Runs after the date is appended, so its separators are replaced as well: "Archive 1" with
    // 05.03.2024 gives "Archive_1_05_03_2024". Cyrillic letters count as letters and stay. Dots
    // are replaced too, so an extension has to be added afterwards.
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-')
            c = u'_';
    return name;
}

// Quotes a field just when it holds a separator, quote or line break, doubling inner quotes: a"b
// becomes "a""b".
QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvFileName(const QString &chosen)
{
    const QFileInfo info(chosen);
    if (info.suffix().isEmpty())
        return chosen + QStringLiteral(".csv");
    // Cuts the suffix but keeps its dot, so "week.txt" becomes "week.csv".
    return chosen.left(chosen.size() - info.suffix().size()) + QStringLiteral("csv");
}

void SaveGridExportCsv(const TGridExport &t, const QString &fileName)
{
    QStringList lines{CsvField(t.Title), CsvField(QStringLiteral("Потребитель: ") + t.Consumer), CsvField(t.Node)};
    auto line = [](const QStringList &fields) {
        QString s;
        // Each field of a label or data line ends with a semicolon, the last one included; the
        // three heading lines have none.
        for (const QString &f : fields)
            s += CsvField(f) + QLatin1Char(';');
        return s;
    };
    lines << line(t.Labels);
    for (const QStringList &row : t.Rows)
        lines << line(row);
    QFile file(fileName);
    // The flush belongs to the check, since write() may merely fill the buffer and a full disk
    // would show up later.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(common::toWin1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))) < 0 ||
        !file.flush())
        throw common::Error(QStringLiteral("Не удалось записать файл ") + fileName + QStringLiteral(": ") +
                            file.errorString());
}

// Returns the path really written, which can differ from `fileName`: "data.xls" becomes
// "data.xls.xlsx", while "DATA.XLSX" is kept.
QString SaveGridExportWorkbook(const TGridExport &t, const QString &fileName)
{
    QString target = fileName;
    if (QFileInfo(target).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
        target += QStringLiteral(".xlsx");
    reports::Sheet sheet;
    sheet.name = QStringLiteral("Лист1");
    auto cell = [&sheet](int row, int column, const QString &text) {
        sheet.cells.push_back({row, column, text, QString(), false});
    };
    cell(0, 0, t.Title);
    cell(1, 0, QStringLiteral("Потребитель: ") + t.Consumer);
    cell(2, 0, t.Node);
    for (int c = 0; c < t.Labels.size(); ++c)
        cell(3, c, t.Labels[c]);
    // Row 4 stays reserved for units even when all are empty; the data starts at row 5 regardless.
    for (int c = 0; c < t.Units.size(); ++c)
        if (!t.Units[c].isEmpty())
            cell(4, c, t.Units[c]);
    for (int r = 0; r < t.Rows.size(); ++r)
        for (int c = 0; c < t.Rows[r].size(); ++c)
            cell(5 + r, c, t.Rows[r][c]);
    const QFileInfo info(target);
    // Created in the target's own folder so that the rename stays within one file system. The
    // target is not touched until the workbook has been written completely.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.export-XXXXXX.xlsx"));
    if (!temp.open())
        throw common::Error(QStringLiteral("Не удалось создать файл в папке ") + info.absolutePath());
    // Closing releases the handle but keeps the file and its name, which writeXlsx then fills.
    temp.close();
    QString error;
    if (!reports::writeXlsx(sheet, temp.fileName(), &error))
        throw common::Error(QStringLiteral("Не удалось записать книгу ") + target + QStringLiteral(": ") + error);
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw common::Error(QStringLiteral("Не удалось заменить файл ") + target);
    // Up to here a throw lets the destructor delete the temporary file. After the rename the old
    // name is no longer ours, so nothing may be removed under it.
    temp.setAutoRemove(false);
    return target;
}

}  // namespace quorvel::analysis
