// The read-out's views over widgets: a combo box as the log list (newest line on top) and a progress bar.
#pragma once

#include "readout/ReadoutViews.h"

#include <QComboBox>
#include <QProgressBar>

namespace quorvel::readout {

class ComboLog : public LogList {
public:
  explicit ComboLog(QComboBox *box) : m_box(box) {}
  void insertTop(const QString &message) override
  {
    m_box->insertItem(0, message);
    m_box->setCurrentIndex(0);
  }

private:
  QComboBox *m_box;
};

class BarView : public ProgressView {
public:
  explicit BarView(QProgressBar *bar) : m_bar(bar) {}
  void setMaximum(int max) override { m_bar->setMaximum(max); }
  int maximum() const override { return m_bar->maximum(); }
  void setPosition(int pos) override { m_bar->setValue(qBound(m_bar->minimum(), pos, m_bar->maximum())); }
  int position() const override { return m_bar->value(); }

private:
  QProgressBar *m_bar;
};

}  // namespace quorvel::readout
