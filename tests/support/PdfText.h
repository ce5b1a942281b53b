#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::testsupport {

// The text of each page of a PDF file, through pdftotext (layout kept); a failure is a test failure.
QStringList pdfPages(const QString &path);

}  // namespace quorvel::testsupport
