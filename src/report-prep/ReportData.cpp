/*
 * Gives the report builders their in-memory tables and the device query that feeds them. A data
 * set has to be defined before rows are appended by field name.
 */
#include "report-prep/ReportData.h"

#include "common/FirebirdUtils.h"

namespace quorvel::report_prep {

using namespace common;

void DefineDataset(ClientDataset &ds, std::initializer_list<FieldDef> fields)
{
    ds.Close();
    // The first call's fields stay in force, so a data set must be given the same layout each
    // time.
    if (ds.FieldCount() == 0)  // defined once; later runs reuse the layout
        for (const auto &f : fields)
            ds.AddField(QString::fromUtf8(f.name), f.type, f.width);
    ds.Open();
}

int AppendNamed(ClientDataset &ds, std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantList row(ds.FieldCount());
    for (const auto &[name, value] : values) {
        const int i = ds.FieldIndex(QString::fromUtf8(name));
        // An unknown name throws before the append, so no partial row is left behind.
        if (i < 0)
            throw DatasetError(QStringLiteral("Field '%1' not found").arg(QString::fromUtf8(name)));
        QVariant v = value;
        if (ds.Field(i).DataType == TFieldType::String && !IsNullValue(v))
            v = v.toString().left(ds.Field(i).DisplayWidth);
        row[i] = v;
    }
    return ds.AppendRecord(row);
}

std::unique_ptr<IBQuery> OpenSampleDevices(FirebirdDatabase &db, const QString &columns, const QString &condition,
                                           const QString &orderBy, const QVariant &params)
{
    // The LEFT JOIN keeps devices without a customer, with Null in the c columns. The condition
    // can't be empty, as it directly follows WHERE.
    return OpenIBQuery(&db, QStringLiteral("SELECT ") + columns
                                + QStringLiteral(" FROM Devices d LEFT JOIN Cust c ON c.CustNum = d.CustNum WHERE ") + condition
                                + QStringLiteral(" ORDER BY ") + orderBy,
                       params);
}

QString NodeNumberText(qint64 devNum, int flowNum, const QString &devType)
{
    // Device 1234 with flow 2 gives "1234.2" for an EK290 and "1234" otherwise.
    return devType == u"EK290" ? QStringLiteral("%1.%2").arg(devNum).arg(flowNum) : QString::number(devNum);
}

}  // namespace quorvel::report_prep
