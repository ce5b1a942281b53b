#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

#include "common/Error.h"
#include "common/FirebirdDatabase.h"

namespace quorvel::common {

// Dictionary texts of the schema: the parameter labels of PARAMDICT and the status-code
// catalogue of TABLEERROR, both lines of fields each followed by "|".

class DictionaryError : public Error
{
public:
    using Error::Error;
};

// The fields of one line, each up to the next "|" (the rest of the line when no "|" follows).
QStringList splitBarFields(const QString &line);

// The parameter dictionary shipped with the suite (label|description|unit|section|).
QString paramDictResourceText();

// Brings PARAMDICT up to the dictionary text: a label without a row is inserted, an existing row
// is updated; the later of two lines with one label wins and rows of other labels are left alone.
// Lines without a label are skipped. The statements run in the default transaction, which is
// committed at the end; the first failing one throws DictionaryError and the lines before it stay
// written. Returns the number of lines applied.
int RefreshParamDict(FirebirdDatabase &db, const QString &dictionaryText);

// Loads a status-code catalogue (SOB|ERRCODE|DESCRIPTION|DEVTYPE|FLOWNUM|SECTION|) into TABLEERROR
// in one transaction (pending work of the default transaction is committed first): rows are matched by SOB, so of several lines of one code the last one wins.
// An empty ERRCODE is stored as null, an empty FLOWNUM as 1. A malformed line throws
// DictionaryError naming the line and nothing is stored. Returns the number of lines loaded.
int LoadErrorCatalogue(FirebirdDatabase &db, const QString &catalogueText);

// The same from a file, read as UTF-8 when it is valid UTF-8, else as Windows-1251.
int LoadErrorCatalogueFile(FirebirdDatabase &db, const QString &fileName);

}  // namespace quorvel::common
