#include "analysis/gui/ChangeDevForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/gui/ValueListEditor.h"

namespace quorvel::analysis::gui {

namespace {

common::TValueListEditor *pageList(QWidget *page, const QString &name, const QStringList &keys)
{
  auto *list = new common::TValueListEditor(page);
  list->setObjectName(name);
  for (const QString &key : keys)
    list->InsertRow(key, QString());
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(list);
  return list;
}

}  // namespace

TChangeDevForm::TChangeDevForm(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("ChangeDevForm"));
  setWindowTitle(QStringLiteral("Свойства прибора"));
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto page = [this](const char *name, const QString &caption) {
    auto *w = new QWidget(PageControl1);
    w->setObjectName(QLatin1String(name));
    PageControl1->addTab(w, caption);
    return w;
  };
  tsCorrector = page("tsCorrector", QStringLiteral("Корректор"));
  tsComplex = page("tsComplex", QStringLiteral("Комплекс"));
  tsMeter = page("tsMeter", QStringLiteral("Счётчик"));
  tsLists = page("tsLists", QStringLiteral("Списки"));
  vleDeviceInfo = pageList(
      tsCorrector, QStringLiteral("vleDeviceInfo"),
      {"Тип", "Номер", "Межповерочный интервал [лет]", "Дата поверки", "Версия ПО", "Место установки",
       "Номер телефона", "Ответственный за прибор", "Дата замены батарей", "Файл инициализации",
       "Начало дня (приборное)", "Начало дня (программное)", "Номер канала рабочих кубов", "Номер канала стандартных кубов",
       "Номер канала давления", "Номер канала температуры", "Акт. ед. изм. давления", "Акт. ед. изм. температуры",
       "Акт. ед. изм. раб. кубов", "Акт. ед. изм. станд. кубов", "Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"});
  vleComplexInfo = pageList(tsComplex, QStringLiteral("vleComplexInfo"),
                            {"Номер участка", "Номер договора", "Тип (марка)", "Заводской номер",
                             "Межповерочный интервал [лет]", "Дата поверки", "Телеметрия"});
  vleCounterInfo = pageList(tsMeter, QStringLiteral("vleCounterInfo"),
                            {"Тип (марка)", "Заводской номер", "Межповерочный интервал [лет]", "Дата поверки"});
  auto *listsLayout = new QVBoxLayout(tsLists);
  listsLayout->setContentsMargins(2, 2, 2, 2);

  BApply = new QPushButton(QStringLiteral("Применить"), this);
  BApply->setObjectName(QStringLiteral("BApply"));
  BCancel = new QPushButton(QStringLiteral("Отмена"), this);
  BCancel->setObjectName(QStringLiteral("BCancel"));
  connect(BApply, &QPushButton::clicked, this, [this] {
    if (onApply)
      onApply();
    else
      accept();
  });
  connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BApply);
  buttons->addWidget(BCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);
  resize(620, 560);
}

void TChangeDevForm::setPageVisible(QWidget *page, bool visible)
{
  PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
}

bool TChangeDevForm::isPageVisible(QWidget *page) const
{
  return PageControl1->isTabVisible(PageControl1->indexOf(page));
}

void TChangeDevForm::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  if (onShow)
    onShow();
}

}  // namespace quorvel::analysis::gui
