// Reader ends not yet handed to a scheduler, kept in QuorvelReaderEnds.ini of the program folder. A reader
// keeps its end there before it sends it to a manager on its computer (the manager may stop before it reads
// it), and a reader whose manager is gone keeps it too; a manager takes an end out once a scheduler has it,
// and keeps there the ends it holds for want of a scheduler. The manager that learns a reader ended without
// an end message takes it from there instead of reporting the read as ended incorrectly.
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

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
// Every end the file keeps, by reader name, in the file's order (the file unchanged).
QList<std::pair<QString, KeptReaderEnd>> KeptReaderEnds(const QString &file);

}  // namespace quorvel::acquisition
