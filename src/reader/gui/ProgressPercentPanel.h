// The small borderless panel over a read-out page's progress bar that paints the bar's progress as a whole
// percentage in white. One class; the six placements of the LIS-200, Modbus and MMS pages are kinds.
#pragma once

#include <QWidget>

#include <functional>

class QProgressBar;

namespace quorvel::reader {

class TMyProgressBarPanel : public QWidget {
  Q_OBJECT
public:
  enum class Kind { Lis200Param, Lis200Arc, ModbusParam, ModbusArc, MMSParam, MMSArc };

  // `page`: the archive sub-page the panel sits on; `bar`: the bar it reads.
  TMyProgressBarPanel(Kind kind, QProgressBar *bar, QWidget *page);

  Kind kind() const { return m_kind; }
  // Added to the LIS-200 archive panel's value: the read-out's start offset.
  void setOffsetSource(std::function<int()> offset) { m_offset = std::move(offset); }
  // The text painted now.
  QString text() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Kind m_kind;
  QProgressBar *m_bar;
  std::function<int()> m_offset;
};

}  // namespace quorvel::reader
