#pragma once

#include "reports/DataSource.h"

namespace quorvel::common {
class ClientDataset;
}

namespace quorvel::reports {

// The rows of an in-memory dataset of the library: its fields with their labels and display formats (a date
// field's Qt date-time format is turned into the suite's display format), its values as stored.
class ClientDatasetSource : public DataSource
{
public:
    explicit ClientDatasetSource(const common::ClientDataset &dataset);

    int rowCount() const override;
    int fieldCount() const override;
    QString fieldName(int field) const override;
    QString fieldLabel(int field) const override;
    QString displayFormat(int field) const override;
    QVariant value(int row, int field) const override;
    // A report looks a field up for every cell: the indexes found are kept. The dataset's field names are
    // unique, so a kept index whose field still bears the name is the answer.
    int fieldIndex(const QString &name) const override;

private:
    const common::ClientDataset &m_dataset;
    mutable QHash<QString, int> m_found;
};

// A Qt date-time format ("dd.MM.yyyy HH:mm:ss") as the suite's display format ("dd.mm.yyyy hh:nn:ss").
QString displayFormatFromQt(const QString &qtFormat);

}  // namespace quorvel::reports
