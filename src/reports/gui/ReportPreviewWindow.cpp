/*
 * Shows a prepared report as a scrollable column of page images and lets the user zoom, move
 * between pages, print and export. PreviewPages owns the geometry and a small image cache, while
 * the window drives it through the scroll bar and derives the current page from the scroll
 * position instead of storing it. Each zoom change passes through the window's setZoom, which
 * keeps the page, the zoom box and the label in step. Export and printing work from the window's
 * own copy of the report, not from the screen images.
 */
#include "reports/gui/ReportPreviewWindow.h"

#include "common/gui/MessageDlgCenter.h"
#include "reports/ReportPainter.h"
#include "reports/gui/GuiReportOutput.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace quorvel::reports {

namespace {

constexpr int kGap = 12;
constexpr double kScreenDpi = 96.0;
// Limit on rendered page images held at once, since each is a full bitmap that grows with the
// square of the zoom.
constexpr int kCachedPages = 8;

}  // namespace

// The pages drawn one under another at the zoom; page images are rendered when first seen.
class PreviewPages : public QWidget
{
public:
    // Only a reference is kept, so the report must stay alive and keep its page count while this
    // widget is in use; the window passes its own m_report, which is initialised first.
    PreviewPages(const PreparedReport &report, QWidget *parent) : QWidget(parent), m_report(report)
    {
        setBackgroundRole(QPalette::Dark);
        setAutoFillBackground(true);
        relayout();
    }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom)
    {
        // The clamp means the zoom in force can differ from the one asked for, so callers read it
        // back with zoom().
        m_zoom = std::clamp(zoom, 0.1, 8.0);
        // Cached images were rendered for the old zoom. The map and the order list must be emptied
        // together, because eviction relies on both naming the same pages.
        m_cache.clear();
        m_cacheOrder.clear();
        relayout();
        update();
    }

    // Page size in widget pixels. A4 at zoom 1 is 210 x 297 mm, and 210 * 96 / 25.4 = 793.7, which
    // gives 794 x 1123.
    QSize pageSize() const
    {
        const QSizeF mm = m_report.page.pageSizeMm();
        const double dotsPerMm = kScreenDpi * m_zoom / 25.4;
        return QSize(qRound(mm.width() * dotsPerMm), qRound(mm.height() * dotsPerMm));
    }

    // Pages are centred but never start left of kGap. With A4 at zoom 1, page 1 starts at 12 + 1 *
    // (1123 + 12) = 1147.
    QRect pageRect(int page) const
    {
        const QSize size = pageSize();
        const int left = std::max(kGap, (width() - size.width()) / 2);
        return QRect(QPoint(left, kGap + page * (size.height() + kGap)), size);
    }

    // The half-gap shift puts the border between two pages in the middle of their gap: with a step
    // of 1135, y = 1140 is still page 0 and y = 1141 is page 1. Positions outside the pages clamp
    // to the nearest one, and an empty report gives 0.
    int pageAt(int y) const
    {
        const int step = pageSize().height() + kGap;
        return std::clamp((y - kGap / 2) / std::max(1, step), 0, std::max(0, m_report.pageCount() - 1));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        for (int p = 0; p < m_report.pageCount(); ++p) {
            const QRect r = pageRect(p);
            // The test rectangle is widened to the right and below so that the shadow is repainted
            // too when only it was exposed.
            if (!r.adjusted(0, 0, 4, 4).intersects(event->rect()))
                continue;
            // Drawn before the page, which covers all but a 3-pixel strip on the right and bottom.
            painter.fillRect(r.translated(3, 3), QColor(0x40, 0x40, 0x40));
            painter.drawImage(r, pageImage(p));
        }
    }

private:
    void relayout()
    {
        const QSize size = pageSize();
        // The scroll area takes its range from this fixed size, so it must be recomputed whenever
        // the zoom changes.
        setFixedSize(size.width() + 2 * kGap, kGap + m_report.pageCount() * (size.height() + kGap));
    }

    // Returns the cached image, rendering it on a miss. The reference should be used before the
    // next call, which may evict or move entries.
    const QImage &pageImage(int page)
    {
        auto it = m_cache.find(page);
        if (it == m_cache.end()) {
            const double ratio = devicePixelRatioF();
            // Rendered at physical resolution: a ratio of 2 at zoom 1 means 192 dpi, and setting
            // the ratio on the image makes it count as its normal size again.
            QImage image = renderPage(m_report, page, kScreenDpi * m_zoom * ratio);
            image.setDevicePixelRatio(ratio);
            // The page rendered longest ago goes first, however recently it was drawn.
            if (m_cacheOrder.size() >= kCachedPages)
                m_cache.remove(m_cacheOrder.takeFirst());
            m_cacheOrder.append(page);
            it = m_cache.insert(page, image);
        }
        return *it;
    }

    const PreparedReport &m_report;
    double m_zoom = 1.0;
    QHash<int, QImage> m_cache;
    QList<int> m_cacheOrder;
};

ReportPreviewWindow::ReportPreviewWindow(PreparedReport report, QWidget *parent)
    : QDialog(parent), m_report(std::move(report))
{
    setWindowTitle(m_report.name.isEmpty() ? QStringLiteral("Предварительный просмотр")
                                           : QStringLiteral("Предварительный просмотр: %1").arg(m_report.name));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_pages = new PreviewPages(m_report, m_scroll);
    m_scroll->setWidget(m_pages);
    layout->addWidget(m_scroll, 1);

    bar->addAction(QStringLiteral("Печать…"), this, &ReportPreviewWindow::printReport)
        ->setObjectName(QStringLiteral("actPrint"));
    bar->addAction(QStringLiteral("Сохранить в PDF…"), this, [this] { exportReport(ReportFileFormat::Pdf); })
        ->setObjectName(QStringLiteral("actSavePdf"));
    bar->addAction(QStringLiteral("Excel (xlsx)…"), this, [this] { exportReport(ReportFileFormat::Xlsx); })
        ->setObjectName(QStringLiteral("actExportXlsx"));
    bar->addAction(QStringLiteral("Excel-таблица (XML)…"), this,
                   [this] { exportReport(ReportFileFormat::SpreadsheetXml); })
        ->setObjectName(QStringLiteral("actExportXml"));
    bar->addSeparator();
    bar->addAction(QStringLiteral("−"), this, [this] { zoomBy(1 / 1.25); })->setToolTip(QStringLiteral("Уменьшить"));
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("cbZoom"));
    // Kept in ascending order, because setZoom searches the box for the insertion point of a new
    // value.
    for (int percent : {50, 75, 100, 125, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    // Index 2 is 100%, matching the initial zoom of PreviewPages.
    m_zoomBox->setCurrentIndex(2);
    // The activated signal comes only from the user's choice, so setZoom can change the index
    // without calling itself again.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) { setZoom(m_zoomBox->itemData(index).toDouble()); });
    bar->addWidget(m_zoomBox);
    bar->addAction(QStringLiteral("+"), this, [this] { zoomBy(1.25); })->setToolTip(QStringLiteral("Увеличить"));
    bar->addAction(QStringLiteral("По ширине"), this, [this] {
        // Dividing by the zoom recovers the width at 100%. For a 984-pixel viewport and a
        // 794-pixel page the result is (984 - 24) / 794, about 1.21.
        const double pageWidth = m_pages->pageSize().width() / m_pages->zoom();
        setZoom((m_scroll->viewport()->width() - 2 * kGap) / pageWidth);
    });
    bar->addSeparator();
    bar->addAction(QStringLiteral("|◀"), this, [this] { showPage(0); })->setToolTip(QStringLiteral("Первая страница"));
    bar->addAction(QStringLiteral("◀"), this, [this] { showPage(currentPage() - 1); })
        ->setToolTip(QStringLiteral("Предыдущая страница"));
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    m_pageLabel->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(m_pageLabel);
    bar->addAction(QStringLiteral("▶"), this, [this] { showPage(currentPage() + 1); })
        ->setToolTip(QStringLiteral("Следующая страница"));
    bar->addAction(QStringLiteral("▶|"), this, [this] { showPage(m_report.pageCount() - 1); })
        ->setToolTip(QStringLiteral("Последняя страница"));

    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReportPreviewWindow::updatePageLabel);
    updatePageLabel();
    resize(1000, 1000);
}

ReportPreviewWindow::~ReportPreviewWindow() = default;

// Adding kGap to the offset lands just inside a page that showPage has scrolled to: page 1 of A4
// at 100% scrolls to 1141, and pageAt(1153) gives 1.
int ReportPreviewWindow::currentPage() const
{
    return m_pages->pageAt(m_scroll->verticalScrollBar()->value() + kGap);
}

// Out-of-range pages are clamped, so the navigation buttons can pass currentPage() - 1 or + 1
// unchecked.
void ReportPreviewWindow::showPage(int page)
{
    page = std::clamp(page, 0, std::max(0, m_report.pageCount() - 1));
    m_scroll->verticalScrollBar()->setValue(m_pages->pageRect(page).top() - kGap / 2);
    // The scroll bar sends no signal when its value stays the same, so the label is refreshed
    // explicitly.
    updatePageLabel();
}

double ReportPreviewWindow::zoom() const
{
    return m_pages->zoom();
}

void ReportPreviewWindow::setZoom(double zoom)
{
    // Read before the zoom changes, since the same scroll offset would then fall on another page.
    const int page = currentPage();
    m_pages->setZoom(zoom);
    // The box shows the zoom; a zoom not in its list is added in its place.
    const int percent = qRound(m_pages->zoom() * 100);
    // Whole percents are compared to avoid floating-point mismatches. For 121% the search stops at
    // 125%, and the new entry goes in front of it with the exact zoom as its data.
    int index = 0;
    while (index < m_zoomBox->count() && qRound(m_zoomBox->itemData(index).toDouble() * 100) < percent)
        ++index;
    if (index == m_zoomBox->count() || qRound(m_zoomBox->itemData(index).toDouble() * 100) != percent)
        m_zoomBox->insertItem(index, QStringLiteral("%1%").arg(percent), m_pages->zoom());
    m_zoomBox->setCurrentIndex(index);
    showPage(page);
}

void ReportPreviewWindow::zoomBy(double factor)
{
    setZoom(m_pages->zoom() * factor);
}

void ReportPreviewWindow::updatePageLabel()
{
    m_pageLabel->setText(QStringLiteral("Страница %1 из %2").arg(currentPage() + 1).arg(m_report.pageCount()));
}

void ReportPreviewWindow::exportReport(ReportFileFormat format)
{
    QString filter;
    switch (format) {
    case ReportFileFormat::Pdf:
        filter = QStringLiteral("Документ PDF (*.pdf)");
        break;
    case ReportFileFormat::Xlsx:
        filter = QStringLiteral("Книга Excel (*.xlsx)");
        break;
    case ReportFileFormat::SpreadsheetXml:
        filter = QStringLiteral("Excel-таблица (XML) (*.xml)");
        break;
    }
    const QString suggested = safeFileName(m_report.name.isEmpty() ? QStringLiteral("Отчёт") : m_report.name) + fileSuffix(format);
    // The dialog's own overwrite question is off because exportTo asks it, once the suffix has
    // been added and the final name is known.
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчёт"), suggested, filter, nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // Only a name without any suffix is completed; a suffix the user typed is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += fileSuffix(format);
    exportTo(format, path);
}

bool ReportPreviewWindow::exportTo(ReportFileFormat format, const QString &path)
{
    if (QFileInfo::exists(path)
        && common::MessageDlgCenter(QStringLiteral("Файл \"%1\" уже существует.\nЗаменить его?").arg(path),
                                    common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No, {},
                                    QMessageBox::No)
               != QMessageBox::Yes)
        return false;
    // Only ReportFileError is turned into a message and false; other exceptions pass to the
    // caller.
    try {
        saveReport(m_report, format, path);
    } catch (const ReportFileError &e) {
        common::MessageDlgCenter(e.message(), common::MsgDlgType::Error, QMessageBox::Ok);
        return false;
    }
    return true;
}

void ReportPreviewWindow::printReport()
{
    // The result can be ignored, since a failure has already been shown and a cancel needs no
    // message.
    printWithDialog(m_report, this);
}

bool ReportPreviewWindow::printOn(QPrinter &printer)
{
    return printShowingErrors(m_report, printer);
}

}  // namespace quorvel::reports
