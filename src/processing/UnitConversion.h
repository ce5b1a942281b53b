// Pressures to bar and temperatures to degrees Celsius, as every reader stores them.
#pragma once

#include "processing/ProcessingContext.h"

#include <QString>
#include <QVariant>

namespace quorvel::processing {

// The pressure in bar by the file's pressure unit: unchanged for bar, / 100 for kPa; raises
// common::ConversionError "Неизвестная единица измерения: <ordinal>" for any other unit.
double Convert2Bar(double aValue, TPressureEdizm pressureEdizm);
// "bar" for the mixed-script spellings "бар", "Бap", "bаr" and "^ap"; any other text unchanged.
QString _EnsureTruePressureEdism(const QString &aEdizm);
// The value converted by the unit that travels with it: МПа × 10, кПа / 100, a temperature above 193.15 in
// C or K (also "T") taken as kelvin; other units unchanged. Null for a missing value or unit, a blank unit or a
// value that is no number. Recognising the unit may set the context's pressure state.
QVariant Convert2BarOrCel(ProcessingContext &ctx, const QVariant &aVal, const QVariant &EdIzm);

}  // namespace quorvel::processing
