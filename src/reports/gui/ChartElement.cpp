/*
 * Draws a chart through an off-screen graphics scene that is kept between paints, so later calls
 * only resize the chart and render it again.
 */
#include "reports/gui/ChartElement.h"

#include <QChart>
#include <QGraphicsScene>
#include <QPaintDevice>
#include <QPainter>

namespace quorvel::reports {

QtChartPainter::QtChartPainter(std::function<void(QChart &)> setup) : m_setup(std::move(setup)) {}

QtChartPainter::~QtChartPainter() = default;

void QtChartPainter::paint(QPainter &painter, const QRectF &target) const
{
    if (!m_scene) {
        m_scene = std::make_unique<QGraphicsScene>();
        m_chart = new QChart();
        m_chart->setAnimationOptions(QChart::NoAnimation);
        m_chart->setBackgroundRoundness(0);
        m_chart->setFont(QFont(kReportFontFamily, 8));
        m_chart->setTitleFont(QFont(kReportFontFamily, 9, QFont::Bold));
        if (m_setup)
            m_setup(*m_chart);
        // The scene takes ownership of the chart here, so m_chart is a plain pointer that stays
        // valid as long as m_scene.
        m_scene->addItem(m_chart);
    }
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiX() : 96.0;
    // A target 1200 dots wide at 600 dpi gives a 192-unit layout.
    const QSizeF logical = target.size() * (96.0 / deviceDpi);
    if (m_chart->size() != logical)
        m_chart->resize(logical);
    m_scene->setSceneRect(QRectF(QPointF(0, 0), logical));
    m_scene->render(&painter, target, QRectF(QPointF(0, 0), logical), Qt::IgnoreAspectRatio);
}

}  // namespace quorvel::reports
