// A radio group: a captioned box of radio buttons with the chosen item as `currentIndex` (-1: none). The
// dynamic property "item<N>Enabled" (N from 0) enables or disables one item.
#pragma once

#include <QGroupBox>
#include <QList>

class QButtonGroup;
class QRadioButton;

namespace quorvel::common {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
  Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex)
public:
  TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent = nullptr);

  int currentIndex() const;
  // Chooses the item without a click; -1 clears the choice.
  void setCurrentIndex(int index);
  int count() const { return int(m_buttons.size()); }
  QRadioButton *button(int index) const { return m_buttons.value(index); }
  void setItemEnabled(int index, bool enabled);
  // Lays the buttons out in that many columns, filled top to bottom and then left to right.
  void setColumns(int columns);

signals:
  // The user chose an item.
  void clicked(int index);

protected:
  bool event(QEvent *event) override;

private:
  QButtonGroup *m_group;
  QList<QRadioButton *> m_buttons;
};

}  // namespace quorvel::common
