#pragma once

#include <QString>

#include "common/FirebirdDatabase.h"

namespace quorvel::common {

class ClientDataset;

// The content and the look of two grids: a corrector's parameter list and the LIS-200 interval dataset.

// Section number of a parameter section: "Прибор" 1, "Расход" 2, "Давление" 3, "Температура" 4,
// "Коррекция объёма" 5, any other text 6.
int D_SectionNameToInt(const QString &section);

// Adds the fields of the parameter list: SectionNum (integer), Section, ParamDate (date-time), ParamLabel,
// ParamValue, ParamUnit, ParamDescription.
void CreateCorrectorParametersFields(ClientDataset &dataset);

// Fills the dataset with the newest stored value of every parameter of the device (PARAMARC with its
// PARAMDICT section and description), sorted by section number: a value containing "Ошибка №" (any letter
// case) shows "«не считано»", a label without a section goes under "Другое". Database errors propagate after
// the dataset is back on its first row with its controls enabled. The unit is the stored one, or with
// `dictionaryUnit` the PARAMDICT unit of the label (the stored one when the dictionary gives none).
void D_FillCorrectorParametersDataSet(FirebirdDatabase &db, qint64 devNum, ClientDataset &dataset,
                                      bool dictionaryUnit = false);

// Visibility, label, width, display format and right alignment of the interval fields for the units in force
// (V, P, T); the AP variant also of the additional inputs P1..P6, T1..T4. A missing field throws DatasetError.
void D_TuneVisualPropertiesOfIntValDataSet(ClientDataset &dataset, const QString &unitV, const QString &unitP,
                                           const QString &unitT);
void D_TuneVisualPropertiesOfIntValDataSetAP(ClientDataset &dataset, const QString &unitV, const QString &unitP,
                                             const QString &unitT);

}  // namespace quorvel::common
