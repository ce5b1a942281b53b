/*
 * Keeps radio buttons in one exclusive group whose ids equal their positions in m_buttons, so one
 * index serves the choice, the enabling and the clicked signal. The constructor stacks the buttons
 * in a grid, which setColumns can refill without touching ids or the choice. The event handler
 * turns dynamic property changes into setItemEnabled calls.
 */
#include "common/gui/RadioGroup.h"

#include <QButtonGroup>
#include <QDynamicPropertyChangeEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QGridLayout>

namespace quorvel::common {

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this))
{
  auto *layout = new QGridLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);
  for (int i = 0; i < items.size(); ++i) {
    auto *b = new QRadioButton(items[i], this);
    m_group->addButton(b, i);
    m_buttons << b;
    layout->addWidget(b, i, 0);
  }
  connect(m_group, &QButtonGroup::idClicked, this, &TRadioGroup::clicked);
}

int TRadioGroup::currentIndex() const
{
  return m_group->checkedId();
}

void TRadioGroup::setCurrentIndex(int index)
{
  // An index outside the list, -1 included, yields null here and falls through to clearing the
  // choice.
  if (QRadioButton *b = m_buttons.value(index)) {
    b->setChecked(true);
    return;
  }
  if (QAbstractButton *checked = m_group->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for a
    // moment.
    m_group->setExclusive(false);
    checked->setChecked(false);
    m_group->setExclusive(true);
  }
}

void TRadioGroup::setItemEnabled(int index, bool enabled)
{
  if (QRadioButton *b = m_buttons.value(index))
    b->setEnabled(enabled);
}

void TRadioGroup::setColumns(int columns)
{
  auto *grid = static_cast<QGridLayout *>(layout());
  // Rounds up, with columns below 1 taken as 1: 5 buttons in 2 columns give (5 + 1) / 2 = 3 rows,
  // and button 3 lands in row 0, column 1.
  const int rows = (int(m_buttons.size()) + qMax(1, columns) - 1) / qMax(1, columns);
  for (QRadioButton *b : m_buttons)
    grid->removeWidget(b);
  for (int i = 0; i < m_buttons.size(); ++i)
    grid->addWidget(m_buttons[i], i % rows, i / rows);
}

bool TRadioGroup::event(QEvent *event)
{
  if (event->type() == QEvent::DynamicPropertyChange) {
    static const QRegularExpression re(QStringLiteral("^item(\\d+)Enabled$"));
    const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
    const auto m = re.match(QString::fromLatin1(name));
    if (m.hasMatch())
      setItemEnabled(m.captured(1).toInt(), property(name.constData()).toBool());
  }
  return QGroupBox::event(event);
}

}  // namespace quorvel::common
