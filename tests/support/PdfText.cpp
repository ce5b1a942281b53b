/*
 * Runs the external pdftotext program and cuts its output into one string per page.
 */
#include "support/PdfText.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace quorvel::testsupport {

QStringList pdfPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                          QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << path.toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // Each page ends with a form feed, so two pages split into three pieces; only the blank last
    // one goes, and blank pages before it keep their place.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

}  // namespace quorvel::testsupport
