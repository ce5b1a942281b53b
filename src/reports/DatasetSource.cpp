/*
 * Presents a ClientDataset as a report source by passing calls on to it, adding a translation of
 * date formats and a memory of field positions. The dataset is held by reference and must outlive
 * the source. fieldIndex() changes its cache although it is const, and without a lock, so calls on
 * one source must not run in parallel.
 */
#include "reports/DatasetSource.h"

#include "common/ClientDataset.h"

namespace quorvel::reports {

ClientDatasetSource::ClientDatasetSource(const common::ClientDataset &dataset) : m_dataset(dataset) {}

int ClientDatasetSource::rowCount() const
{
    return m_dataset.RecordCount();
}

int ClientDatasetSource::fieldCount() const
{
    return m_dataset.FieldCount();
}

QString ClientDatasetSource::fieldName(int field) const
{
    return m_dataset.Field(field).FieldName;
}

QString ClientDatasetSource::fieldLabel(int field) const
{
    return m_dataset.Field(field).label();
}

QString ClientDatasetSource::displayFormat(int field) const
{
    const common::TDatasetField &f = m_dataset.Field(field);
    // The default is written in Qt's notation too, because it goes through the same translation
    // and comes out as "dd.mm.yyyy hh:nn:ss".
    if (f.DataType == common::TFieldType::DateTime)
        return displayFormatFromQt(f.DisplayFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy hh:mm:ss") : f.DisplayFormat);
    return f.DisplayFormat;
}

QVariant ClientDatasetSource::value(int row, int field) const
{
    return m_dataset.Value(row, field);
}

int ClientDatasetSource::fieldIndex(const QString &name) const
{
    // The key is the name as written, so "Date" and "DATE" get separate entries. The range test
    // must precede Field(), as the dataset may have fewer fields than when the index was kept.
    const auto kept = m_found.constFind(name);
    if (kept != m_found.constEnd() && *kept < m_dataset.FieldCount() &&
        m_dataset.Field(*kept).FieldName.compare(name, Qt::CaseInsensitive) == 0)
        return *kept;
    const int index = m_dataset.FieldIndex(name);
    // A miss is not kept, so a field added later can still be found.
    if (index >= 0)
        m_found.insert(name, index);
    return index;
}

QString displayFormatFromQt(const QString &qtFormat)
{
    QString out;
    bool quoted = false;
    // Month and minute trade letters: "dd.MM HH:mm" becomes "dd.mm hh:nn". Quoted text is copied
    // as it stands, quotes included, so letters inside it are not translated.
    for (const QChar c : qtFormat) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
        } else if (quoted) {
            out += c;
        } else if (c == QLatin1Char('M')) {
            out += QLatin1Char('m');
        } else if (c == QLatin1Char('m')) {
            out += QLatin1Char('n');
        } else if (c == QLatin1Char('H')) {
            out += QLatin1Char('h');
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace quorvel::reports
