#pragma once

#include "reports/PreparedReport.h"

#include <QImage>

class QIODevice;
class QPainter;
class QPrinter;

namespace quorvel::reports {

// Paints one page; the painter's origin is the paper's top-left corner, its device's resolution gives the
// scale.
void paintPage(QPainter &painter, const PreparedReport &report, int page);

// The page as an image at that resolution (dots per inch), white paper.
QImage renderPage(const PreparedReport &report, int page, double dpi);

// Writes the pages as PDF (text stays text). False when the device cannot be written.
bool writePdf(const PreparedReport &report, QIODevice &device);

// Prints the pages (all, or the printer's chosen range) on the printer, which is set to the report's paper.
// False when the printer cannot be opened.
bool printReport(const PreparedReport &report, QPrinter &printer);

}  // namespace quorvel::reports
