/*
 * Builds the window for the acquisition settings and moves their values between the ini file and a
 * two-column list. Load fills the list and keeps the gap-patching value it read; Apply collects
 * the rows, has them checked, saves them together with that kept value, and then updates the
 * autorun entry. Load has to run before Apply, because Apply writes to rows 5 and 6 and passes the
 * remembered value on. A second tab, hidden until a shortcut reveals it, runs two database resets
 * that do not depend on the list.
 */
#include "topology/gui/SysParamsForm.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ValueListEditor.h"
#include "platform/Autorun.h"
#include "topology/SysParams.h"
#include "topology/TopologyRefs.h"
#include "topology/gui/TopologyWindows.h"

namespace quorvel::topology {

namespace {

const QString kApplyCaption = QStringLiteral("Применение системных параметров");

// The object name is converted as Latin-1, so it must stay plain ASCII, while the caption arrives
// as a QString and may be Cyrillic.
QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setMinimumHeight(30);
  return b;
}

}  // namespace

TSystemParamsForm::TSystemParamsForm(common::FirebirdDatabase &db, QWidget *parent) : QWidget(parent), m_db(db)
{
  // Closing destroys the form, so code that keeps a reference to it must use a QPointer and create
  // a new form once that is null.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("SystemParamsForm"));
  setWindowTitle(QStringLiteral("Параметры системы сбора данных"));
  resize(760, 330);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // Created without a parent; addTab below hands the page to the tab widget, which then owns it.
  auto *general = new QWidget;
  general->setObjectName(QStringLiteral("tsGeneral"));
  vleSysParams = new common::TValueListEditor(general);
  vleSysParams->setObjectName(QStringLiteral("vleSysParams"));
  vleSysParams->setHorizontalHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
  vleSysParams->horizontalHeader()->setVisible(true);
  vleSysParams->setColumnWidth(0, 420);
  vleSysParams->horizontalHeader()->setStretchLastSection(true);
  auto *generalLayout = new QVBoxLayout(general);
  generalLayout->setContentsMargins(0, 0, 0, 0);
  generalLayout->addWidget(vleSysParams);
  PageControl1->addTab(general, QStringLiteral("Общие"));
  m_extraTab = new QWidget;
  m_extraTab->setObjectName(QStringLiteral("tsExtra"));
  btnResetSilence = button(QStringLiteral("Обнулить счётчики молчания"), "btnResetSilence", m_extraTab);
  btnResetPatching = button(QStringLiteral("Сбросить границы латанных дырок"), "btnResetPatching", m_extraTab);
  auto *extraLayout = new QVBoxLayout(m_extraTab);
  extraLayout->addWidget(btnResetSilence);
  extraLayout->addWidget(btnResetPatching);
  extraLayout->addStretch();
  PageControl1->addTab(m_extraTab, QStringLiteral("Дополнительно"));
  // Index 1 is the second page added, so this must follow both addTab calls and change with their
  // order.
  PageControl1->setTabVisible(1, false);
  PageControl1->setCurrentIndex(0);

  auto *right = new QWidget(this);
  right->setObjectName(QStringLiteral("pnlButtons"));
  btnApply = button(QStringLiteral("Применить"), "btnApply", right);
  btnCancel = button(QStringLiteral("Отмена"), "btnCancel", right);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->addWidget(btnApply);
  rightLayout->addWidget(btnCancel);
  rightLayout->addStretch();
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(right);

  auto *developer = new QAction(this);
  developer->setObjectName(QStringLiteral("actDeveloperGUI"));
  developer->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_D));
  // The shortcut responds while the keyboard focus is in this form or one of its children.
  developer->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(developer);
  connect(developer, &QAction::triggered, this, [this] { ToggleDeveloperTab(); });
  connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
  // Cancel leaves the window open and drops the edits by reading the stored values again.
  connect(btnCancel, &QPushButton::clicked, this, [this] { Load(); });
  connect(btnResetSilence, &QPushButton::clicked, this, [this] { ResetSilenceCounters(); });
  connect(btnResetPatching, &QPushButton::clicked, this, [this] { ResetPatchingBounds(); });
}

void TSystemParamsForm::Load()
{
  // Load also serves the Cancel button, so the old rows go first; otherwise each reload would add
  // a second set.
  vleSysParams->ClearRows();
  // Values and row descriptions are paired by index, so LoadSysParams must return a value for each
  // entry of SysParamRows, in the same order.
  const QStringList values = LoadSysParams();
  const QList<TSysParamRow> &rows = SysParamRows();
  for (int i = 0; i < rows.size(); ++i)
    vleSysParams->InsertRow(rows[i].Caption, values[i]);
  // Index 4 is the gap-patching switch, shown in list row 5 because the list numbers its rows from
  // 1. Apply passes this value to SaveSysParams for comparison.
  FOldPatchingValue = values[4];
}

bool TSystemParamsForm::Apply()
{
  QStringList values;
  // List rows count from 1 and the collected values from 0, so row 6 becomes values[5].
  for (int r = 1; r <= vleSysParams->RowCount(); ++r)
    values << vleSysParams->ValueOfRow(r);
  if (const std::optional<TSysParamRefusal> refusal = CheckSysParams(values)) {
    TopologyMessage(refusal->Text, kApplyCaption, refusal->Information ? QMessageBox::Information : QMessageBox::NoIcon);
    return false;
  }
  bool patchingChanged = false;
  // Only IniError is turned into a message here; any other exception leaves Apply. A failed save
  // returns false before the scheduler or the autorun entry is touched.
  try {
    patchingChanged = SaveSysParams(values, FOldPatchingValue);
  } catch (const common::IniError &e) {
    TopologyMessage(common::SettingsNotSavedText(e.message()), kApplyCaption, QMessageBox::Warning);
    return false;
  }
  if (patchingChanged)
    PostMessageWakeUpScheduler();
  // Puts the two switch values back into their rows, with the same shift by one: values[4] to row
  // 5, values[5] to row 6.
  vleSysParams->SetValueOfRow(5, values[4]);
  vleSysParams->SetValueOfRow(6, values[5]);
  QString status;
  // Autorun is switched on for exactly "ON" and off for any other text. The settings are already
  // saved by now, so a failure here gives a warning and Apply still returns true.
  if (!platform::TrySetAutorunValue(Quorvel_LIVREN_STARTER_ALIAS, LivrenStarterCommand(),
                                    values[5] == QLatin1String("ON"), status))
    common::MessageDlgCenter(QStringLiteral("Ошибка TrySetAutorunValue(Quorvel_TOPOLOGY_MASTER...: ") + status,
                             common::MsgDlgType::Warning, QMessageBox::Ok);
  return true;
}

void TSystemParamsForm::ResetSilenceCounters()
{
  try {
    // The namespace qualifier is needed: inside the class the plain name finds this member, which
    // takes no argument, and hides the free function.
    topology::ResetSilenceCounters(m_db);
  } catch (const std::exception &e) {
    common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Warning, QMessageBox::Ok,
                             QStringLiteral("Ошибка при обнулении счётчика молчания у всех приборов"));
    return;
  }
  common::MessageDlgCenter(kSilenceResetText, common::MsgDlgType::Information, QMessageBox::Ok,
                           QStringLiteral("Счётчики молчания"));
}

void TSystemParamsForm::ResetPatchingBounds()
{
  try {
    // Qualified for the same reason as in ResetSilenceCounters. On an exception the warning is
    // shown and the return skips the success message.
    topology::ResetPatchingBounds(m_db);
  } catch (const std::exception &e) {
    common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Warning, QMessageBox::Ok,
                             QStringLiteral("Сброс латания"));
    return;
  }
  common::MessageDlgCenter(kPatchingResetText, common::MsgDlgType::Information, QMessageBox::Ok,
                           QStringLiteral("Сброс латания"));
}

void TSystemParamsForm::ToggleDeveloperTab()
{
  PageControl1->setTabVisible(1, !PageControl1->isTabVisible(1));
}

void TSystemParamsForm::showEvent(QShowEvent *event)
{
  // A window can be shown many times, so the flag limits the recolouring to the first show, when
  // the child widgets from the constructor already exist.
  if (!m_coloured) {
    common::SetColorTPanel(this, kTopologyPanelColor);
    common::DeleteQuorvelRBevelEdges(this);
    m_coloured = true;
  }
  QWidget::showEvent(event);
}

}  // namespace quorvel::topology
