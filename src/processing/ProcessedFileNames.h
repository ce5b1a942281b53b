// Names of processed raw read-out files and free names in a folder.
#pragma once

#include <QString>

namespace quorvel::processing {

// The state of a processed raw file.
enum class TProcessedFileFilter : quint8 {
    ftfAll,                  // no particular state (the raw name)
    ftfNonProcessed,         // not processed (the raw name)
    ftfProcessedWithErrors,  // processed, the reader reported an error
    ftfProcessed,            // processed successfully
    ftfNoRename,             // the file keeps its present name
};

// LIS-100 temporary file: the name without its extension is TEMPZ, TEMPZA or TEMPZE (letter case ignored).
bool IsTempzFileName(const QString &fileName);
// AGR file: the extension is .AGR, .AGA or .AGE (letter case ignored).
bool IsAgrFileName(const QString &fileName);
// A name the processing gives a file it has processed: TEMPZA, TEMPZE, .AGA, .AGE (letter case ignored).
bool IsProcessedFileName(const QString &fileName);

// The name of the file in that state, same folder: TEMPZ / TEMPZE / TEMPZA (upper case, extension kept),
// .AGR / .AGE / .AGA; ftfNoRename and every other kind of file keep the name.
QString GetNewTMPFileName(const QString &aOldFileName, TProcessedFileFilter aErrCode);

// The full path to use for the name part of `aFileName` in `aDir`. A name containing "TEMPZ" is kept
// whether or not such a file exists. Any other name becomes its root (a name "abc (3)" has the root "abc")
// with the first free " (k)", k = 1, 2, ...: a plain name is never kept.
QString EnsureUniqueFileName(const QString &aDir, const QString &aFileName);

}  // namespace quorvel::processing
