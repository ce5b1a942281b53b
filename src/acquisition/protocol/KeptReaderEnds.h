// Reader ends that could not be sent: a reader whose manager is gone (a stop of the whole system) keeps its
// end message in QuorvelReaderEnds.ini of the program folder; the manager that learns the reader ended
// without an end message takes it from there instead of reporting the read as ended incorrectly.
#pragma once

#include <QString>

#include <optional>

namespace quorvel::acquisition {

struct KeptReaderEnd {
  int code = 0;
  QString body;
};

// The file of the kept ends in a program folder.
QString KeptReaderEndsFile(const QString &programFolder);

// Keeps the end of the reader (replacing one kept before); false when the file cannot be written.
bool KeepReaderEnd(const QString &file, const QString &readerName, const KeptReaderEnd &end);
// Takes the reader's kept end out of the file; none when it holds none or cannot be read.
std::optional<KeptReaderEnd> TakeKeptReaderEnd(const QString &file, const QString &readerName);

}  // namespace quorvel::acquisition
