#pragma once

// Filling an in-memory dataset from a SELECT with bound values.

#include "common/ClientDataset.h"
#include "common/FirebirdUtils.h"

#include <functional>

namespace quorvel::common {

class FirebirdDatabase;

// Replaces the rows of the dataset by those of the statement. Columns go to the fields of the same name (a
// dataset without fields gets one read-only Variant field per column); `calc` completes each row before it is
// appended. Database errors propagate with the dataset open and empty. Views are told once at the end.
void FillClientDataset(FirebirdDatabase &db, ClientDataset &ds, const QString &sql, const ParamValues &params,
                       const std::function<void(QVariantList &)> &calc = {});

}  // namespace quorvel::common
