// The read-out's views on widgets.
#pragma once

#include <QComboBox>

#include "readout/ReadoutViews.h"

namespace quorvel::readout {

// A drop-down log list, newest line on top and selected.
class ComboLogList : public LogList {
public:
  explicit ComboLogList(QComboBox *box) : m_box(box) {}
  void insertTop(const QString &message) override
  {
    m_box->insertItem(0, message);
    m_box->setCurrentIndex(0);
  }

private:
  QComboBox *m_box;
};

}  // namespace quorvel::readout
