/*
 * Gives report tests a predictable data set with a layout to print it, and reads finished files
 * back as plain values that a test can compare. The table built by hourlyRows is meant to be
 * passed to hourlyReport, whose fields look up its columns by name. The two spreadsheet readers
 * turn different formats into the same Cells map, with numbers as double and text as QString. A
 * file that cannot be opened is recorded as a non-fatal test failure and gives an empty map, so
 * the calling test carries on. The functions share no state and can be called in any order.
 */
#include "ReportTestSupport.h"

#include "support/PdfText.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zip.h>

namespace quorvel::reports::test {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList pdfPages(const QString &path)
{
    // The qualification matters: a bare pdfPages(path) would find this function again and recurse
    // without end.
    return testsupport::pdfPages(path);
}

namespace {

// Unpacks a whole entry into memory, so the result stays usable after the archive is closed. A
// missing entry gives an empty array, which the XML loops below simply run through without finding
// elements.
QByteArray zipEntry(zip_t *archive, const char *name)
{
    zip_file_t *file = zip_fopen(archive, name, 0);
    if (!file)
        return {};
    QByteArray data;
    char buffer[8192];
    // Signed, because zip_fread returns 0 at the end of the entry and -1 on an error; either one
    // ends the loop.
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
        data.append(buffer, int(n));
    zip_fclose(file);
    return data;
}

// "C12" -> (11, 2)
QPair<int, int> cellRef(const QString &ref)
{
    int col = 0;
    int i = 0;
    // Column letters are base 26 with digits 1 to 26 and no zero: "AB7" gives 1, then 1 * 26 + 2 =
    // 28, so the result is (6, 27).
    while (i < ref.size() && ref.at(i).isLetter())
        col = col * 26 + (ref.at(i++).toUpper().unicode() - 'A' + 1);
    return {ref.mid(i).toInt() - 1, col - 1};
}

}  // namespace

Cells readXlsxCells(const QString &path)
{
    Cells cells;
    int err = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!archive) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return cells;
    }
    // Text cells hold only an index into this list, so it has to be complete before the sheet is
    // read.
    QStringList shared;
    {
        QXmlStreamReader xml(zipEntry(archive, "xl/sharedStrings.xml"));
        QString current;
        bool inItem = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("t") && inItem) {
                // One item may be split into several formatted runs, each with its own "t"; they
                // are joined into one string.
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                // Empty items are appended too, since skipping one would shift the index of every
                // later string.
                shared.append(current);
                inItem = false;
            }
        }
    }
    QXmlStreamReader xml(zipEntry(archive, "xl/worksheets/sheet1.xml"));
    zip_close(archive);
    // Position and type come from the "c" element and are kept until its nested "v" arrives. A
    // cell without "v" gets no entry in the map.
    QPair<int, int> at;
    QString type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("c")) {
            at = cellRef(xml.attributes().value(QLatin1String("r")).toString());
            type = xml.attributes().value(QLatin1String("t")).toString();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
            const QString v = xml.readElementText();
            if (type == QLatin1String("s"))
                cells.insert(at, shared.value(v.toInt()));
            else
                cells.insert(at, v.toDouble());
        }
    }
    return cells;
}

Cells readSpreadsheetXmlCells(const QString &path)
{
    Cells cells;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return cells;
    }
    QXmlStreamReader xml(&file);
    int row = 0;
    int col = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto attrs = xml.attributes();
        if (xml.name() == QLatin1String("Row")) {
            row = attrs.hasAttribute(QLatin1String("ss:Index")) ? attrs.value(QLatin1String("ss:Index")).toInt() - 1 : row + 1;
            // Starting at -1 puts the first Cell without an ss:Index in column 0.
            col = -1;
        } else if (xml.name() == QLatin1String("Cell")) {
            // ss:Index counts from one and lets a row skip empty cells: an index of 4 gives column
            // 3, and the next Cell without an index gets 4.
            col = attrs.hasAttribute(QLatin1String("ss:Index")) ? attrs.value(QLatin1String("ss:Index")).toInt() - 1 : col + 1;
        } else if (xml.name() == QLatin1String("Data")) {
            const bool number = attrs.value(QLatin1String("ss:Type")) == QLatin1String("Number");
            const QString text = xml.readElementText();
            cells.insert({row, col}, number ? QVariant(text.toDouble()) : QVariant(text));
        }
    }
    // A parse error also ends the loop above, so the cells read before it are still returned along
    // with the failure.
    if (xml.hasError())
        ADD_FAILURE() << "bad XML in " << path.toStdString() << ": " << xml.errorString().toStdString();
    return cells;
}

std::shared_ptr<TableSource> hourlyRows(int rows)
{
    auto source = std::make_shared<TableSource>(QVector<FieldDef>{
        {QStringLiteral("GasDay"), QStringLiteral("Газовые сутки"), QStringLiteral("dd.mm.yyyy")},
        {QStringLiteral("Moment"), QStringLiteral("Время"), QStringLiteral("dd.mm.yyyy hh:nn:ss")},
        {QStringLiteral("P"), QStringLiteral("Давление"), QStringLiteral("#0.0000")},
        {QStringLiteral("Vr"), QStringLiteral("Vраб."), QStringLiteral("#0.0000")},
        {QStringLiteral("Note"), QStringLiteral("Примечание"), QString()},
    });
    const QDateTime first(QDate(2024, 3, 1), QTime(11, 0));
    for (int i = 0; i < rows; ++i) {
        const QDateTime moment = first.addSecs(3600LL * i);
        // A gas day runs from 10:00 to 10:00 and its closing hour belongs to the day before: row
        // 23, at 10:00 on 2 March, still counts as 1 March, while row 24, at 11:00, opens 2 March.
        const QDate gasDay = moment.time() <= QTime(10, 0) ? moment.date().addDays(-1) : moment.date();
        // Values follow the order of the field definitions above. Vr repeats every 24 rows from
        // 0.5 to 23.5, so each full gas day sums to 288.
        source->appendRow({gasDay, moment, 1.0 + i / 1000.0, double(i % 24) + 0.5,
                           QStringLiteral("Строка %1").arg(i + 1, 3, 10, QLatin1Char('0'))});
    }
    return source;
}

Report hourlyReport(std::shared_ptr<const DataSource> rows)
{
    Report r;
    r.name = QStringLiteral("Часовой отчёт");
    r.title.heightMm = 20;
    r.title.addText(QRectF(0, 0, 190, 12), QStringLiteral("Отчёт о потреблении газа"),
                    TextStyle().withSize(14).withBold().withAlignment(Qt::AlignCenter));
    r.title.addVariable(QRectF(0, 12, 190, 8), QStringLiteral("ReportPeriod"),
                        TextStyle().withAlignment(Qt::AlignCenter));
    r.pageHeader.heightMm = 10;
    r.pageHeader.addText(QRectF(0, 0, 95, 10), QStringLiteral("Узел учёта газа"));
    r.pageHeader.addVariable(QRectF(95, 0, 95, 10), QStringLiteral("Corrector_TypeNo"),
                             TextStyle().withAlignment(Qt::AlignRight | Qt::AlignVCenter));
    // The columns below are 50, 40, 40 and 60 mm wide, filling the 190 mm of the title; header and
    // row rectangles must keep the same x positions and widths to line up.
    DataSection &data = r.addSection(std::move(rows));
    const TextStyle head = TextStyle().withBold().withFrame().withAlignment(Qt::AlignCenter);
    const TextStyle cell = TextStyle().withFrame().withAlignment(Qt::AlignRight | Qt::AlignVCenter);
    data.columnHeader.heightMm = 8;
    data.columnHeader.addText(QRectF(0, 0, 50, 8), QStringLiteral("Время"), head);
    data.columnHeader.addText(QRectF(50, 0, 40, 8), QStringLiteral("Давление"), head);
    data.columnHeader.addText(QRectF(90, 0, 40, 8), QStringLiteral("Vраб."), head);
    data.columnHeader.addText(QRectF(130, 0, 60, 8), QStringLiteral("Примечание"), head);
    data.masterData.heightMm = 5;
    data.masterData.addField(QRectF(0, 0, 50, 5), QStringLiteral("Moment"), cell);
    data.masterData.addField(QRectF(50, 0, 40, 5), QStringLiteral("P"), cell);
    data.masterData.addField(QRectF(90, 0, 40, 5), QStringLiteral("Vr"), cell);
    data.masterData.addField(QRectF(130, 0, 60, 5), QStringLiteral("Note"), TextStyle().withFrame());
    r.summary.heightMm = 10;
    r.summary.addText(QRectF(0, 2, 90, 8), QStringLiteral("Итого за период"), TextStyle().withBold());
    // Placed at x = 90 with width 40 so that the total stands under the Vr column.
    r.summary.addAggregate(QRectF(90, 2, 40, 8), Aggregate::Sum, QStringLiteral("Vr"),
                           TextStyle().withBold().withAlignment(Qt::AlignRight | Qt::AlignVCenter));
    // Fixed text, not worked out from the rows: it matches the data only for hourlyRows(120),
    // whose last row falls on 6 March at 10:00. The keys must equal the names given to addVariable
    // above.
    r.variables.insert(QStringLiteral("ReportPeriod"), QStringLiteral("с 01.03.2024 10:00:00 по 06.03.2024 10:00:00"));
    r.variables.insert(QStringLiteral("Corrector_TypeNo"), QStringLiteral("EK260 № 12345"));
    return r;
}

}  // namespace quorvel::reports::test
