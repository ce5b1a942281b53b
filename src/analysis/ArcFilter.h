#pragma once

// The catalogue of device events by which the interval, event and daily archives can be narrowed, and the
// conditions the filter applies.

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::analysis {

struct TEventCategory {
    QString Name;
    QStringList Codes;  // "0x" and four upper-case hexadecimal digits
};

// The twelve categories in their order; a few codes stand in two categories.
const QList<TEventCategory> &ArchiveEventCatalogue();

// The description the catalogue gives an event code, empty when it gives none.
QString CatalogueEventDescription(const QString &code);

// True for "0x" followed by four hexadecimal digits.
bool IsArchiveEventCode(const QString &code);

// The condition on the field: "1=1" when inactive; else "F = v" for each code joined by " OR ", v the code
// in single quotes when `quoted`, else its decimal value; with no code "F = 'TRASH'" or "F = -1".
// Codes that are not event codes raise common::Error.
QString BuildEventFilterExpression(const QString &field, bool quoted, bool active, const QStringList &codes);

}  // namespace quorvel::analysis
