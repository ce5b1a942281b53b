// jetwriter: writes the tables of an SQLite file into a new Jet 4 (Access 2000) file, so that tests can read
// older layouts through the MDBTools ODBC driver.
//
//   jetwriter <input.sqlite> <output.mdb>
//
// The file holds what a reader needs and nothing more: the database page (its encrypted header), one page of
// usage maps, the catalogue table MSysObjects on page 2, and per table a definition page and plain data
// pages. No indexes, no long values. Column types follow the declared SQLite types: INTEGER as long integer,
// REAL as double, DATETIME as date, anything else as text of at most 255 characters.

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTextStream>
#include <QVariant>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Page n starts at byte n * kPage of the output, because main writes the pages in the order of its
// vector.
constexpr int kPage = 4096;
using Page = std::array<unsigned char, kPage>;

// The values go unchanged into the first byte of a column's definition, so they are part of the
// file format. readTable yields Long, Double, Date or Text; Int16 and Memo serve the catalogue
// table.
enum ColumnType : unsigned char { Int16 = 0x03, Long = 0x04, Double = 0x07, Date = 0x08, Text = 0x0a, Memo = 0x0c };

struct Column
{
    QString name;
    ColumnType type;
    // Splits each row in two: a fixed column takes its bytes even when null, while Text and Memo
    // are found through the offsets at the row's end.
    bool fixed() const { return type != Text && type != Memo; }
    // For fixed columns this is the exact byte count in a row, at most 8 because encodeRow copies
    // it from an 8 byte buffer. Text gives the largest length, 255 characters of 2 bytes, and must
    // agree with the cut in encodeRow.
    int size() const
    {
        switch (type) {
        case Int16: return 2;
        case Long: return 4;
        case Double: case Date: return 8;
        case Text: return 510;
        default: return 0;
        }
    }
};

struct Table
{
    QString name;
    std::vector<Column> columns;
    std::vector<QVariantList> rows;
    // Must be set before the rows are laid out, since every data page carries this number in its
    // header.
    int tdefPage = 0;
    // In ascending order; usageMap takes the first and last entries as the lowest and highest
    // page.
    std::vector<int> dataPages;
};

// Low byte first, whatever the host's byte order: 1252 (0x04E4) is stored as E4 04.
void put16(unsigned char *p, int v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

QByteArray ucs2(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Works in place: the first loops shuffle the table by the key, the last XORs the data with the
// resulting stream. Running it again with the same key restores the data.
void rc4(const unsigned char *key, int keyLength, unsigned char *data, int length)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int k = 0, i = 0, j = 0; k < length; ++k) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xff];
    }
}

// One row in the Jet 4 layout: column count, fixed data, variable data, the variable offsets from the end,
// their count and the null mask (a set bit is a value).
QByteArray encodeRow(const Table &t, const QVariantList &values)
{
    const int n = int(t.columns.size());
    QByteArray fixed;
    QList<QByteArray> variable;
    QByteArray nullMask((n + 7) / 8, '\0');
    for (int i = 0; i < n; ++i) {
        const Column &c = t.columns[size_t(i)];
        const QVariant v = values.value(i);
        // A date that did not parse is stored as null instead of as a wrong day.
        const bool present = !v.isNull() && !(c.type == Date && !v.toDateTime().isValid());
        if (present)
            nullMask[i / 8] = char(nullMask[i / 8] | (1 << (i % 8)));
        // A null fixed column still appends its zero bytes, otherwise the offsets that tdefPage
        // gives for the columns after it would be wrong.
        if (c.fixed()) {
            unsigned char b[8] = {};
            if (present) {
                if (c.type == Int16)
                    put16(b, v.toInt());
                else if (c.type == Long)
                    put32(b, uint32_t(v.toLongLong()));
                else {
                    double d = v.toDouble();
                    if (c.type == Date) {
                        // Dates are days since 30 December 1899 with the time as a fraction: noon
                        // on 1 January 1900 becomes 2.5.
                        const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
                        d = double(epoch.msecsTo(v.toDateTime())) / 86400000.0;
                    }
                    std::memcpy(b, &d, 8);
                }
            }
            fixed.append(reinterpret_cast<const char *>(b), c.size());
        } else {
            // Null and empty text both take no bytes here; only the null mask tells them apart. A
            // Memo value is never written, only its empty place.
            variable << (present && c.type == Text ? ucs2(v.toString().left(255)) : QByteArray());
        }
    }
    QByteArray row(2, '\0');
    put16(reinterpret_cast<unsigned char *>(row.data()), n);
    row += fixed;
    // Start of each variable value from the row's first byte, plus the end of the last one,
    // written in reverse. For a Long and the text "AB", the values start after 2 + 4 bytes, so the
    // offsets are 6 and 10, stored as 10, 6, followed by the count 1 (the end is not counted) and
    // one mask byte.
    QList<int> offsets;
    for (const QByteArray &v : variable) {
        offsets << int(row.size());
        row += v;
    }
    offsets << int(row.size());
    for (int i = int(offsets.size()) - 1; i >= 0; --i) {
        unsigned char b[2];
        put16(b, offsets[i]);
        row.append(reinterpret_cast<const char *>(b), 2);
    }
    unsigned char count[2];
    put16(count, int(variable.size()));
    row.append(reinterpret_cast<const char *>(count), 2);
    return row + nullMask;
}

// Rows placed from the end of the page down; the offset table follows the header.
class DataPage
{
public:
    explicit DataPage(int tdefPage)
    {
        page_.fill(0);
        page_[0] = 0x01;
        page_[1] = 0x01;
        put32(&page_[4], uint32_t(tdefPage));
    }
    // Returns false with the page untouched when the row does not fit, so the caller can store
    // this page and offer the same row to a new one.
    bool add(const QByteArray &row)
    {
        // Counts the offset entry of the new row too: the first row needs 16 bytes of header,
        // which leaves at most 4080 for its data.
        const int header = 14 + 2 * (rows_ + 1);
        if (top_ - int(row.size()) < header)
            return false;
        top_ -= int(row.size());
        std::memcpy(&page_[size_t(top_)], row.constData(), size_t(row.size()));
        put16(&page_[size_t(14 + 2 * rows_)], top_);
        ++rows_;
        put16(&page_[12], rows_);
        // Free bytes between the offset table and the lowest row; it must follow the increment of
        // rows_. After a first row of 100 bytes it is 3996 - 16 = 3980.
        put16(&page_[2], top_ - (14 + 2 * rows_));
        return true;
    }
    int rows() const { return rows_; }
    const Page &page() const { return page_; }

private:
    Page page_;
    int top_ = kPage;
    int rows_ = 0;
};

// Builds a 63 byte header, 25 bytes per column, then the column names in the same order, each
// after its length in bytes. The two map arguments hold a page number above the low byte and a row
// of that page in it.
Page tdefPage(const Table &t, uint32_t usageMapRow, uint32_t freeMapRow)
{
    Page p{};
    p[0] = 0x02;
    p[1] = 0x01;
    put32(&p[16], uint32_t(t.rows.size()));
    p[40] = t.name.startsWith(QLatin1String("MSys")) ? 0x53 : 0x4e;
    int varCount = 0;
    for (const Column &c : t.columns)
        varCount += c.fixed() ? 0 : 1;
    put16(&p[41], int(t.columns.size()));
    put16(&p[43], varCount);
    put16(&p[45], int(t.columns.size()));
    put32(&p[55], usageMapRow);
    put32(&p[59], freeMapRow);
    int pos = 63;
    // Counted from the start of the fixed data, after the row's column count, and in encodeRow's
    // order: a Long, a Text and a Double give the Long 0 and the Double 4.
    int fixedOffset = 0;
    int varIndex = 0;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const Column &c = t.columns[i];
        unsigned char *e = &p[size_t(pos)];
        e[0] = c.type;
        put16(e + 5, int(i));
        put16(e + 7, c.fixed() ? 0 : varIndex);
        put16(e + 9, int(i));
        if (c.type == Text)
            put16(e + 11, 0x0409);
        e[15] = c.fixed() ? 0x03 : 0x02;
        put16(e + 21, c.fixed() ? fixedOffset : 0);
        put16(e + 23, c.size());
        if (c.fixed())
            fixedOffset += c.size();
        else
            ++varIndex;
        pos += 25;
    }
    for (const Column &c : t.columns) {
        const QByteArray name = ucs2(c.name);
        put16(&p[size_t(pos)], int(name.size()));
        std::memcpy(&p[size_t(pos + 2)], name.constData(), size_t(name.size()));
        pos += 2 + int(name.size());
    }
    if (pos > kPage)
        qFatal("table definition of %s does not fit one page", qPrintable(t.name));
    // The length leaves out the page's first 8 bytes. A single column "Id" ends at 63 + 25 + 2 + 4
    // = 94, giving 86.
    put32(&p[8], uint32_t(pos - 8));
    put16(&p[2], kPage - pos);
    return p;
}

// A usage map of type 0: the first page and one bit per page from it.
QByteArray usageMap(const std::vector<int> &pages)
{
    // Pages 4, 5 and 13 give first page 4 and two bitmap bytes, 0x03 and 0x02. With no pages the
    // map is six zero bytes, so no bit is set.
    const int first = pages.empty() ? 0 : pages.front();
    const int last = pages.empty() ? 0 : pages.back();
    QByteArray map(5 + (last - first) / 8 + 1, '\0');
    put32(reinterpret_cast<unsigned char *>(map.data() + 1), uint32_t(first));
    for (int pg : pages)
        map[5 + (pg - first) / 8] = char(map[5 + (pg - first) / 8] | (1 << ((pg - first) % 8)));
    return map;
}

Table readTable(QSqlDatabase &db, const QString &name)
{
    Table t;
    t.name = name;
    QSqlQuery info(db);
    info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(name));
    while (info.next()) {
        const QString type = info.value(2).toString().toUpper();
        ColumnType ct = Text;
        // The first match on any part of the declared type wins, so BIGINT becomes Long and
        // TIMESTAMP becomes Date; VARCHAR matches none and stays Text.
        if (type.contains(QLatin1String("INT")))
            ct = Long;
        else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUBLE")) || type.contains(QLatin1String("FLOA")))
            ct = Double;
        else if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
            ct = Date;
        t.columns.push_back({info.value(1).toString(), ct});
    }
    QSqlQuery rows(db);
    rows.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(name));
    while (rows.next()) {
        QVariantList r;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            QVariant v = rows.value(int(i));
            // Dates are expected as ISO text; anything else gives an invalid QDateTime, which
            // encodeRow treats as null.
            if (t.columns[i].type == Date && !v.isNull())
                v = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
            r << v;
        }
        t.rows.push_back(r);
    }
    return t;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "usage: jetwriter <input.sqlite> <output.mdb>\n";
        return 2;
    }
    std::vector<Table> tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("in"));
        db.setDatabaseName(args[1]);
        if (!db.open()) {
            err << "cannot open " << args[1] << ": " << db.lastError().text() << "\n";
            return 1;
        }
        for (const QString &name : db.tables(QSql::Tables))
            if (!name.startsWith(QLatin1String("sqlite_")))
                tables.push_back(readTable(db, name));
        db.close();
    }
    // Runs after the block above has destroyed its QSqlDatabase, since Qt warns when a connection
    // is removed while a handle to it still exists.
    QSqlDatabase::removeDatabase(QStringLiteral("in"));

    // Pages: 0 database, 1 usage maps, 2 catalogue definition, then each table's definition and data pages,
    // then the catalogue's data pages.
    std::vector<Page> pages(3);
    pages[0].fill(0);
    Table catalogue;
    catalogue.name = QStringLiteral("MSysObjects");
    catalogue.columns = {{QStringLiteral("Id"), Long}, {QStringLiteral("ParentId"), Long}, {QStringLiteral("Name"), Text},
                         {QStringLiteral("Type"), Int16}, {QStringLiteral("Flags"), Long}, {QStringLiteral("LvProp"), Memo}};
    catalogue.tdefPage = 2;
    // The vector's size is the number the next page will get, so it is noted just before each
    // push. A table without rows gets no data page.
    const auto addData = [&](Table &t) {
        DataPage page(t.tdefPage);
        for (const QVariantList &r : t.rows) {
            const QByteArray row = encodeRow(t, r);
            if (!page.add(row)) {
                t.dataPages.push_back(int(pages.size()));
                pages.push_back(page.page());
                page = DataPage(t.tdefPage);
                if (!page.add(row))
                    qFatal("a row of %s does not fit one page", qPrintable(t.name));
            }
        }
        if (page.rows() > 0) {
            t.dataPages.push_back(int(pages.size()));
            pages.push_back(page.page());
        }
    };
    for (Table &t : tables) {
        // Reserves the definition page ahead of the data; its content is filled in once the usage
        // maps have their rows. If the first table has two data pages, it takes pages 3 to 5 and
        // the next definition is page 6.
        t.tdefPage = int(pages.size());
        pages.emplace_back();
        addData(t);
        // Values follow the order of the catalogue's columns. The Id is the table's definition
        // page, which leads a reader from the name to the table.
        catalogue.rows.push_back({t.tdefPage, 0x0F000001, t.name, 1, 0, QVariant()});
    }
    // Only now are the catalogue's rows complete, as the loop above adds one per table.
    addData(catalogue);

    // The usage maps: rows 2k and 2k+1 of page 1 for the k-th table (the catalogue first).
    DataPage maps(0);
    std::vector<Table *> all{&catalogue};
    for (Table &t : tables)
        all.push_back(&t);
    for (size_t k = 0; k < all.size(); ++k) {
        // The second map, for free pages, is left empty. Both must be added in this order, as
        // their row numbers are computed from k below.
        if (!maps.add(usageMap(all[k]->dataPages)) || !maps.add(usageMap({})))
            qFatal("too many tables");
        // Page 1 in the upper bits, the row in the low byte: the catalogue gets 0x100 and 0x101,
        // the first table 0x102 and 0x103.
        pages[size_t(all[k]->tdefPage)] =
            tdefPage(*all[k], uint32_t((1 << 8) | (2 * k)), uint32_t((1 << 8) | (2 * k + 1)));
    }
    pages[1] = maps.page();

    // The database page: magic, version 1 (Jet 4), and the header encrypted with the fixed key.
    Page &db = pages[0];
    db[1] = 0x01;
    std::memcpy(&db[4], "Standard Jet DB", 15);
    put32(&db[0x14], 1);
    put16(&db[0x3c], 1252);     // code page
    put32(&db[0x3e], 0);        // no page encryption
    put16(&db[0x6e], 0x0409);   // sort order
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    // Must come after the fields above are set, as it covers bytes 0x18 to 0x97, with the code
    // page and sort order. The magic and version lie before it and stay readable.
    rc4(key, 4, &db[0x18], 128);

    QFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err << "cannot write " << args[2] << "\n";
        return 1;
    }
    for (const Page &p : pages)
        out.write(reinterpret_cast<const char *>(p.data()), kPage);
    return out.error() == QFile::NoError ? 0 : 1;
}
