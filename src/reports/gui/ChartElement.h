#pragma once

#include "reports/ReportLayout.h"

#include <QSizeF>

#include <functional>
#include <memory>

class QChart;
class QGraphicsScene;

namespace quorvel::reports {

// A Qt chart drawn into a report rectangle. The chart is built once, by `setup`, on first paint; it is laid
// out at 96 dots per inch for the rectangle's size and scaled to the device, so a PDF gets vector lines.
// GUI thread only.
class QtChartPainter : public ChartPainter
{
public:
    explicit QtChartPainter(std::function<void(QChart &)> setup);
    ~QtChartPainter() override;
    void paint(QPainter &painter, const QRectF &target) const override;

private:
    std::function<void(QChart &)> m_setup;
    mutable std::unique_ptr<QGraphicsScene> m_scene;
    mutable QChart *m_chart = nullptr;
};

}  // namespace quorvel::reports
