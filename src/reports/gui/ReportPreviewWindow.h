#pragma once

#include "reports/PreparedReport.h"
#include "reports/ReportFiles.h"

#include <QDialog>
#include <QHash>
#include <QImage>

class QAction;
class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;

namespace quorvel::reports {

class PreviewPages;

// The preview of a prepared report: its pages one under another, zoom, page navigation, printing, and
// saving as PDF or a workbook. Saving over an existing file asks first.
class ReportPreviewWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ReportPreviewWindow(PreparedReport report, QWidget *parent = nullptr);
    ~ReportPreviewWindow() override;

    const PreparedReport &report() const { return m_report; }
    int currentPage() const;          // 0-based, the page at the top of the view
    void showPage(int page);
    double zoom() const;
    void setZoom(double zoom);        // 1.0 is the paper's real size

    // Asks for a file name and saves the report in that format.
    void exportReport(ReportFileFormat format);
    // Saves to that file, asking first when it exists; false when the user declines or writing fails
    // (the error has been shown).
    bool exportTo(ReportFileFormat format, const QString &path);
    // Print dialog, then printing.
    void printReport();
    bool printOn(QPrinter &printer);

private:
    void updatePageLabel();
    void zoomBy(double factor);

    PreparedReport m_report;
    QScrollArea *m_scroll = nullptr;
    PreviewPages *m_pages = nullptr;
    QLabel *m_pageLabel = nullptr;
    QComboBox *m_zoomBox = nullptr;
};

}  // namespace quorvel::reports
