/*
 * Writes rows into one table with UPDATE OR INSERT, many to a statement. add() gathers rows and
 * sends a full block as one EXECUTE BLOCK; flush() sends what is left row by row. A block that
 * fails is repeated row by row, so one bad row doesn't cost the others, and onStored and onFailed
 * report each row by its tag. Lock time-outs and conflicts with another writer instead empty the
 * batch and throw to the caller.
 */
#include "common/UpsertBatch.h"

#include "common/LockWait.h"

#include <algorithm>

namespace quorvel::common {

namespace {

// A block's text and parameters grow with its rows: the engine takes at most 64 KiB of text.
constexpr int kMaxBlockParams = 1024;
// Upper limit for narrow tables: 10 columns would allow 1024 / 10 = 102 rows and get 32, while 50
// columns get 20.
constexpr int kMaxRowsPerBlock = 32;
// Block statements kept, by their pattern of Null columns.
constexpr int kMaxBlockStatements = 8;

QString upsertText(const QString &table, const QStringList &columns, const QStringList &matching,
                   const QStringList &values)
{
    return QStringLiteral("UPDATE OR INSERT INTO %1 (%2) VALUES (%3) MATCHING (%4)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
             matching.join(QStringLiteral(", ")));
}

}  // namespace

UpsertBatch::UpsertBatch(FirebirdDatabase &db, const QString &table, const QStringList &columns,
                         const QStringList &matching, int rowsPerBlock)
    : m_db(db), m_table(table), m_columns(columns), m_matching(matching)
{
    // Columns are marked as bits of a quint64, one each, in the masks of sendBlock().
    if (columns.size() > 64)
        throw FirebirdError(QStringLiteral("%1: too many columns for a row writer").arg(table));
    // At least 1, so an empty column list doesn't divide by zero.
    const int width = std::max<int>(1, int(columns.size()));
    m_rowsPerBlock = rowsPerBlock > 0 ? rowsPerBlock : std::clamp(kMaxBlockParams / width, 1, kMaxRowsPerBlock);
}

// Sends nothing: rows still waiting are lost unless flush() was called.
UpsertBatch::~UpsertBatch() = default;

QString UpsertBatch::rowSql() const
{
    return upsertText(m_table, m_columns, m_matching, QStringList(m_columns.size(), QStringLiteral("?")));
}

// Numbers the parameters with the shared columns first, then the remaining cells row by row;
// sendBlock() must bind in the same order. For columns A, B, C and two rows, with A shared and B
// Null, P0 is A, P1 is C of the first row and P2 is C of the second.
QString UpsertBatch::blockSql(quint64 nullColumns, quint64 sharedColumns) const
{
    QStringList params, body;
    auto param = [&](int c) {
        const QString name = QStringLiteral("P%1").arg(params.size());
        // Takes the type from the table's column, so the block needs no type list of its own.
        params << QStringLiteral("%1 TYPE OF COLUMN %2.%3 = ?").arg(name, m_table, m_columns.at(c));
        return u':' + name;
    };
    QStringList shared(m_columns.size());
    for (int c = 0; c < m_columns.size(); ++c)
        if ((sharedColumns & ~nullColumns) & (quint64(1) << c))
            shared[c] = param(c);
    for (int r = 0; r < m_rowsPerBlock; ++r) {
        QStringList refs;
        for (int c = 0; c < m_columns.size(); ++c) {
            const quint64 bit = quint64(1) << c;
            refs << ((nullColumns & bit) ? QStringLiteral("NULL") : (sharedColumns & bit) ? shared[c] : param(c));
        }
        body << upsertText(m_table, m_columns, m_matching, refs) + u';';
    }
    // With every column Null there are no parameters, and the parentheses are left out too.
    const QString input = params.isEmpty() ? QString() : u'(' + params.join(QStringLiteral(", ")) + u')';
    return QStringLiteral("EXECUTE BLOCK %1 AS BEGIN\n%2\nEND").arg(input, body.join(u'\n'));
}

void UpsertBatch::add(const QVariantList &values, int tag)
{
    if (values.size() != m_columns.size())
        throw FirebirdError(QStringLiteral("%1: %2 values for %3 columns")
                                .arg(m_table)
                                .arg(values.size())
                                .arg(m_columns.size()));
    m_values += values;
    m_tags << tag;
    if (m_tags.size() >= m_rowsPerBlock)
        sendBlock();
}

void UpsertBatch::flush()
{
    while (m_tags.size() >= m_rowsPerBlock)
        sendBlock();
    // The rest one by one.
    while (!m_tags.isEmpty()) {
        // The row is removed only after the call. If sendRow() throws, it has already emptied both
        // lists.
        sendRow(0);
        m_values.remove(0, m_columns.size());
        m_tags.removeFirst();
    }
}

// Also called before a lock time-out or conflict is passed on, so the caller finds the batch empty
// and adds the rows again when repeating the work.
void UpsertBatch::discard()
{
    m_values.clear();
    m_tags.clear();
}

void UpsertBatch::sendBlock()
{
    if (m_rowsPerBlock > 1) {
        // Columns Null in every row of the block go as NULL, columns of one value in every row as one parameter.
        const int width = int(m_columns.size());
        // Shifting a 64-bit value by 64 is undefined, so the full width has its own case.
        const quint64 all = width == 64 ? ~quint64(0) : (quint64(1) << width) - 1;
        quint64 nulls = all, shared = all;
        for (int c = 0; c < width; ++c) {
            const quint64 bit = quint64(1) << c;
            const QVariant &first = m_values.at(c);
            // Stops early once the column has proved neither Null throughout nor shared.
            for (int r = 0; r < m_rowsPerBlock && (nulls & bit || shared & bit); ++r) {
                const QVariant &v = m_values.at(r * width + c);
                if (v.isValid() && !v.isNull())
                    nulls &= ~bit;
                // The types are compared too, because QVariant finds an integer 1 equal to a
                // double 1.0, and a shared parameter would send the first row's type for all.
                if (v.metaType() != first.metaType() || v != first)
                    shared &= ~bit;
            }
        }
        // A column Null in every row may look shared as well; it goes as NULL and takes no
        // parameter.
        shared &= ~nulls;
        const quint64 key = nulls ^ (shared * 0x9E3779B97F4A7C15ULL);
        std::shared_ptr<Block> &block = m_blocks[key];
        // Two pairs of masks can give the same key, so the masks themselves are compared and a
        // differing statement is replaced.
        if (!block || block->nulls != nulls || block->shared != shared) {
            // The lookup has already added the new entry, so a ninth pattern gets here. Clearing
            // the map also invalidates `block`, hence the fresh call, which then finds the map
            // empty.
            if (m_blocks.size() > kMaxBlockStatements) {
                m_blocks.clear();
                return sendBlock();
            }
            block = std::make_shared<Block>(Block{nulls, shared, std::make_unique<IBQuery>(&m_db)});
            block->query->setSqlPositional(blockSql(nulls, shared));
        }
        int p = 0;
        for (int c = 0; c < width; ++c)
            if (shared & (quint64(1) << c))
                block->query->setParamValue(p++, m_values.at(c));
        const int count = m_rowsPerBlock * width;
        // k runs over the cells row by row, and k % width is the column: with 3 columns, k = 4 is
        // the second column of the second row.
        for (int k = 0; k < count; ++k)
            if (!((nulls | shared) & (quint64(1) << (k % width))))
                block->query->setParamValue(p++, m_values.at(k));
        bool sent = true;
        try {
            block->query->execute();
        } catch (const LockTimeoutError &) {
            // Row by row each would wait again.
            discard();
            throw;
        } catch (const FirebirdError &) {
            sent = false;
        }
        if (sent) {
            // The tags are copied so the rows can leave the batch before onStored runs.
            const QList<int> tags = m_tags.mid(0, m_rowsPerBlock);
            m_values.remove(0, count);
            m_tags.remove(0, m_rowsPerBlock);
            if (onStored)
                for (int tag : tags)
                    onStored(tag);
            return;
        }
    }
    // The block was undone whole: its rows again, one by one.
    for (int r = 0; r < m_rowsPerBlock; ++r) {
        sendRow(0);
        m_values.remove(0, m_columns.size());
        m_tags.removeFirst();
    }
}

// Leaves the row in the lists for the caller to remove. The statement is made at the first row and
// used again for later ones.
void UpsertBatch::sendRow(int index)
{
    if (!m_row) {
        m_row = std::make_unique<IBQuery>(&m_db);
        m_row->setSqlPositional(rowSql());
    }
    const int width = int(m_columns.size());
    for (int k = 0; k < width; ++k)
        m_row->setParamValue(k, m_values.at(index * width + k));
    const int tag = m_tags.at(index);
    try {
        m_row->execute();
    } catch (const LockTimeoutError &) {
        discard();
        throw;
    } catch (const FirebirdError &e) {
        // A conflict with another writer is no fault of the row: the work is to be done again.
        if (!onFailed || IsConflictWithAnotherWriter(QString::fromUtf8(e.what()))) {
            discard();
            throw;
        }
        // The failure is handed over and the method returns normally, so the rows after this one
        // are still sent.
        onFailed(tag, QString::fromUtf8(e.what()));
        return;
    }
    if (onStored)
        onStored(tag);
}

}  // namespace quorvel::common
