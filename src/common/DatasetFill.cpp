/*
 * Copies the result of a SELECT into an in-memory dataset while its controls are disabled, so
 * views refresh once.
 */
#include "common/DatasetFill.h"

#include "common/FirebirdDatabase.h"

namespace quorvel::common {

void FillClientDataset(FirebirdDatabase &db, ClientDataset &ds, const QString &sql, const ParamValues &params,
                       const std::function<void(QVariantList &)> &calc)
{
    ds.DisableControls();
    ds.Close();
    try {
        auto q = OpenIBQuery(&db, sql, params);
        if (ds.FieldCount() == 0)
            for (int c = 0; c < q->fieldCount(); ++c)
                ds.AddField(q->fieldName(c), TFieldType::Variant).ReadOnly = true;
        // Field positions are looked up once before the row loop; a negative one marks a column
        // without a field, skipped below.
        QList<int> target;
        for (int c = 0; c < q->fieldCount(); ++c)
            target << ds.FieldIndex(q->fieldName(c));
        ds.Open();
        for (; !q->eof(); q->next()) {
            // Sized by fields, not columns, so calc can fill fields the statement doesn't deliver.
            QVariantList row(ds.FieldCount());
            for (int c = 0; c < target.size(); ++c)
                if (target[c] >= 0)
                    row[target[c]] = q->value(c);
            if (calc)
                calc(row);
            ds.AppendRecord(row);
        }
        ds.First();
    } catch (...) {
        ds.Open();
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
}

}  // namespace quorvel::common
