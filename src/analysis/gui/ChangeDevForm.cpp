/*
 * Builds a modal-style property dialog that shows one device on three tabs of key/value rows and
 * writes the edited rows back. The constructor lays out tabs, lists and buttons; FormCreate then
 * adds the hidden memos and the file dialog and sets the editing rules of the rows. On showing,
 * FormShow reads the device selected in Tree and FillLVE puts its fields into the lists.
 * BApplyClick takes the opposite path: rows into a copy of the device, the copy into Database,
 * then into the tree's device. Rows are addressed by their caption text, so the captions act as
 * keys shared by all these steps. The onShow and onApply callbacks, when set, replace the built-in
 * handlers.
 */
#include "analysis/gui/ChangeDevForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/gui/ValueListEditor.h"

namespace quorvel::analysis::gui {

namespace {

// Fills the page with one list whose rows start with empty values and stand in the order of
// `keys`. The page is the parent of both list and layout, so Qt deletes them along with it.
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
  // The pages are added without hiding any; their visibility is changed later through
  // setPageVisible, which looks a page up by its widget and so does not depend on the tab order
  // here.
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
  // The lists page gets its layout here while still empty, because FormCreate adds the two memos
  // through tsLists->layout(), which would be null otherwise.
  auto *listsLayout = new QVBoxLayout(tsLists);
  listsLayout->setContentsMargins(2, 2, 2, 2);

  BApply = new QPushButton(QStringLiteral("Применить"), this);
  BApply->setObjectName(QStringLiteral("BApply"));
  BCancel = new QPushButton(QStringLiteral("Отмена"), this);
  BCancel->setObjectName(QStringLiteral("BCancel"));
  // The callback is tested at click time, so it can be set after construction. A callback takes
  // over the whole step, including closing the dialog: here accept() is reached through
  // BApplyClick.
  connect(BApply, &QPushButton::clicked, this, [this] {
    if (onApply)
      onApply();
    else
      BApplyClick();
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

// A hidden page stays in the tab widget with its index and contents, so its lists can still be
// filled and read. Hiding the current tab makes Qt switch to another one, which is why callers
// choose the current page after setting visibility.
void TChangeDevForm::setPageVisible(QWidget *page, bool visible)
{
  PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
}

bool TChangeDevForm::isPageVisible(QWidget *page) const
{
  return PageControl1->isTabVisible(PageControl1->indexOf(page));
}

// The base class handles the event first; then onShow runs instead of FormShow, not in addition to
// it, so a callback has to fill the lists itself.
void TChangeDevForm::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  if (onShow)
    onShow();
  else
    FormShow();
}

}  // namespace quorvel::analysis::gui

// ---- The analysis program's own handlers.

#include "analysis/AnalizUtils.h"
#include "common/GasTree.h"
#include "common/GasTreeDb.h"
#include "common/Conversions.h"
#include "common/QuorvelIni.h"
#include "common/Utils.h"
#include "common/gui/MessageDlgCenter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace quorvel::analysis::gui {

namespace {

// These captions are lookup keys as well as visible text. BApplyClick spells the same captions out
// as literals, so a change here has to be repeated there, or the row is no longer found under its
// key.
const QString kPhoneRow = QStringLiteral("Номер телефона");
const QString kLowBoundRow = QStringLiteral("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]");
const QString kIniRow = QStringLiteral("Файл инициализации");
const QString kDayStartRow = QStringLiteral("Начало дня (программное)");

// Accepts a variant holding a plain date or a date with time and drops the time part. 5 March 2024
// at 14:30 gives "05.03.2024"; a null, invalid or unconvertible value gives an empty string.
QString dateText(const QVariant &v)
{
  if (v.isNull() || !v.isValid())
    return QString();
  const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
  return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString plain(const QVariant &v)
{
  return v.isNull() || !v.isValid() ? QString() : v.toString();
}

// Sets the editing rules of the row named `key`, appending the row with an empty value if the list
// lacks it. The call can therefore be repeated without doubling rows, and an existing row keeps
// its value.
void setRule(common::TValueListEditor *list, const QString &key, int maxLength, const QString &mask = {},
             const QStringList &pick = {}, bool readOnly = false, bool ellipsis = false)
{
  int row = 0;
  if (!list->FindRow(key, row))
    row = list->InsertRow(key, QString());
  common::TItemProp p;
  p.MaxLength = maxLength;
  p.EditMask = mask;
  p.PickList = pick;
  p.ReadOnly = readOnly;
  // The ellipsis button takes precedence over a pick list. A pick list without entries falls back
  // to plain text editing, so a row tied to an empty memo can still be typed into.
  p.EditStyle = ellipsis ? common::esEllipsis : (pick.isEmpty() ? common::esSimple : common::esPickList);
  list->SetItemProps(row, p);
}

// One entry per non-blank line with outer spaces removed: "A", an empty line and " B " give the
// two entries "A" and "B".
QStringList lines(const QPlainTextEdit *memo)
{
  QStringList out;
  for (const QString &l : memo->toPlainText().split(u'\n'))
    if (!l.trimmed().isEmpty())
      out << l.trimmed();
  return out;
}

}  // namespace

void TChangeDevForm::FormCreate()
{
  // The memos, the file dialog and the signal connection are made on the first call and kept.
  // Without this test a second call would add further memos to the page and run the ellipsis
  // handler twice per click. The steps after the block are repeated on each call.
  if (!ComplexListMemo) {
    ComplexListMemo = new QPlainTextEdit(tsLists);
    ComplexListMemo->setObjectName(QStringLiteral("ComplexListMemo"));
    CounterListMemo = new QPlainTextEdit(tsLists);
    CounterListMemo->setObjectName(QStringLiteral("CounterListMemo"));
    tsLists->layout()->addWidget(ComplexListMemo);
    tsLists->layout()->addWidget(CounterListMemo);
    INIFileDialog = new QFileDialog(this, QStringLiteral("Укажите файл инициализации"));
    INIFileDialog->setDefaultSuffix(QStringLiteral("ini"));
    INIFileDialog->setNameFilter(QStringLiteral("Файл инициализации Quorvel (*.ini)"));
    INIFileDialog->setFileMode(QFileDialog::ExistingFile);
    connect(vleDeviceInfo, &common::TValueListEditor::EditButtonClick, this,
            [this](int row) { vleDeviceInfoEditButtonClick(row); });
    // Keys that may not go into a row cancel its edit.
    vleDeviceInfo->KeyFilter = [this](int row, const QString &, const QString &key) {
      const QString k = vleDeviceInfo->Keys(row);
      const QChar c = key.at(0);
      // Character 8 is the backspace; it has to pass the filter or typed digits could not be
      // deleted.
      if (k == kPhoneRow)
        return c.isDigit() || c == QChar(8);
      // The comma passes as the decimal separator, so "12,5" can be typed, while a point, a minus
      // sign or a letter is cancelled.
      if (k == kLowBoundRow)
        return c.isDigit() || c == QChar(8) || c == u',';
      return true;
    };
  }
  BApply->setText(QStringLiteral("ОК"));
  INIFileDialog->setDirectory(common::Quorvel_INIRead(QStringLiteral("Directories"), QStringLiteral("INIDir"), QString()));
  // The corrector rows of this dialog.
  vleDeviceInfo->ClearRows();
  // The corrector list has just been emptied, so these calls append its rows in this order, and
  // constructor rows not named here, such as the type and number, do not return. The other two
  // lists were not cleared: there the calls find the constructor's rows and change their rules.
  setRule(vleDeviceInfo, QStringLiteral("Межповерочный интервал [лет]"), 0, QStringLiteral("90"));
  setRule(vleDeviceInfo, QStringLiteral("Дата поверки"), 0, QStringLiteral("00.00.0000"));
  setRule(vleDeviceInfo, QStringLiteral("Место установки"), 50);
  setRule(vleDeviceInfo, kPhoneRow, 50);
  setRule(vleDeviceInfo, QStringLiteral("Ответственный за прибор"), 50);
  setRule(vleDeviceInfo, QStringLiteral("Дата замены батарей"), 0, QStringLiteral("00.00.0000"));
  // Read-only with an ellipsis button: the path is not typed but comes from the file dialog in
  // vleDeviceInfoEditButtonClick.
  setRule(vleDeviceInfo, kIniRow, 50, {}, {}, true, true);
  setRule(vleDeviceInfo, kDayStartRow, 0, QStringLiteral("90:00"));
  setRule(vleDeviceInfo, kLowBoundRow, 16);
  setRule(vleComplexInfo, QStringLiteral("Номер участка"), 0, QStringLiteral("90"));
  setRule(vleComplexInfo, QStringLiteral("Номер договора"), 30);
  // The pick list is a snapshot of the memo's text at this moment. Text put into the memo later
  // reaches the row on the next FormCreate call.
  setRule(vleComplexInfo, QStringLiteral("Тип (марка)"), 20, {}, lines(ComplexListMemo));
  setRule(vleComplexInfo, QStringLiteral("Заводской номер"), 18);
  setRule(vleComplexInfo, QStringLiteral("Межповерочный интервал [лет]"), 0, QStringLiteral("90"));
  setRule(vleComplexInfo, QStringLiteral("Дата поверки"), 0, QStringLiteral("00.00.0000"));
  setRule(vleComplexInfo, QStringLiteral("Телеметрия"), 200);
  setRule(vleCounterInfo, QStringLiteral("Тип (марка)"), 20, {}, lines(CounterListMemo));
  setRule(vleCounterInfo, QStringLiteral("Заводской номер"), 18);
  setRule(vleCounterInfo, QStringLiteral("Межповерочный интервал [лет]"), 0, QStringLiteral("90"));
  setRule(vleCounterInfo, QStringLiteral("Дата поверки"), 0, QStringLiteral("00.00.0000"));
  for (common::TValueListEditor *list : {vleDeviceInfo, vleComplexInfo, vleCounterInfo})
    list->resizeColumnToContents(0);
  setPageVisible(tsLists, false);
  PageControl1->setCurrentWidget(tsComplex);
}

// The chosen path goes into the row alone; the device receives it when the dialog is applied.
// Cancelling the file dialog leaves the row as it was.
void TChangeDevForm::vleDeviceInfoEditButtonClick(int row)
{
  if (!INIFileDialog || vleDeviceInfo->Keys(row) != kIniRow)
    return;
  if (INIFileDialog->exec() == QDialog::Accepted && !INIFileDialog->selectedFiles().isEmpty())
    vleDeviceInfo->SetValueOfRow(row, INIFileDialog->selectedFiles().front());
}

void TChangeDevForm::FormShow()
{
  common::TGasDevice *device = Tree ? SelectedDevice(*Tree) : nullptr;
  try {
    setWindowTitle(QStringLiteral("Свойства прибора - ") + (device ? device->TreeNode()->text() : QString()));
    // Page visibility is reset on each showing, so pages hidden in between come back, while the
    // lists page stays hidden.
    setPageVisible(tsComplex, true);
    setPageVisible(tsMeter, true);
    setPageVisible(tsCorrector, true);
    setPageVisible(tsLists, false);
    int row = 0;
    if (!vleDeviceInfo->FindRow(kDayStartRow, row))
      vleDeviceInfo->InsertRow(kDayStartRow, QString());
    if (device)
      FillLVE(*device);
    PageControl1->setCurrentWidget(tsCorrector);
    // Two device types, compared exactly and with case, rename the meter and corrector tabs. "FC1"
    // gives "Расходомер" and "Корректор\Вычислитель"; other types, or no selected device, give
    // "Счетчик" and "Корректор".
    const bool flowMeter = device && (device->DevType == QLatin1String("QSonic") || device->DevType == QLatin1String("FC1"));
    PageControl1->setTabText(PageControl1->indexOf(tsMeter), flowMeter ? QStringLiteral("Расходомер") : QStringLiteral("Счетчик"));
    PageControl1->setTabText(PageControl1->indexOf(tsCorrector),
                             flowMeter ? QStringLiteral("Корректор\\Вычислитель") : QStringLiteral("Корректор"));
  } catch (const std::exception &) {
  }
}

// Counterpart of BApplyClick: a field shown here is read back there under the same key and list,
// so the two have to be changed together. A failure midway is reported here and does not reach
// FormShow; the rows after it keep their former values.
void TChangeDevForm::FillLVE(const common::TGasDevice &d)
{
  try {
    vleComplexInfo->SetValues(QStringLiteral("Номер участка"), plain(d.AreaNum));
    vleComplexInfo->SetValues(QStringLiteral("Номер договора"), d.ContractNum);
    vleComplexInfo->SetValues(QStringLiteral("Тип (марка)"), d.ComplType);
    vleComplexInfo->SetValues(QStringLiteral("Заводской номер"), d.ComplNum);
    vleComplexInfo->SetValues(QStringLiteral("Межповерочный интервал [лет]"), plain(d.ComplCI));
    vleComplexInfo->SetValues(QStringLiteral("Дата поверки"), dateText(d.ComplAttest));
    vleComplexInfo->SetValues(QStringLiteral("Телеметрия"), d.Telemetry);
    vleCounterInfo->SetValues(QStringLiteral("Тип (марка)"), d.MeterType);
    vleCounterInfo->SetValues(QStringLiteral("Заводской номер"), d.MeterNum);
    vleCounterInfo->SetValues(QStringLiteral("Межповерочный интервал [лет]"), plain(d.MeterCI));
    vleCounterInfo->SetValues(QStringLiteral("Дата поверки"), dateText(d.MeterAttest));
    vleDeviceInfo->SetValues(QStringLiteral("Межповерочный интервал [лет]"), plain(d.DeviceCI));
    vleDeviceInfo->SetValues(QStringLiteral("Дата поверки"), dateText(d.Attestation));
    vleDeviceInfo->SetValues(QStringLiteral("Место установки"), d.Address);
    vleDeviceInfo->SetValues(kPhoneRow, d.Phone);
    vleDeviceInfo->SetValues(QStringLiteral("Ответственный за прибор"), d.Contact);
    vleDeviceInfo->SetValues(QStringLiteral("Дата замены батарей"), dateText(d.BatRep));
    vleDeviceInfo->SetValues(kIniRow, d.INIFile);
    // A missing day start shows as an empty row; otherwise the time of day alone is shown, so a
    // stored date with 10:00:00 becomes "10:00".
    vleDeviceInfo->SetValues(kDayStartRow, d.DayBoundPr.isNull() ? QString()
                                                                 : d.DayBoundPr.toDateTime().time().toString(QStringLiteral("hh:mm")));
    vleDeviceInfo->SetValues(kLowBoundRow, d.FlowLowBoundPr.isNull() ? QString() : QString::number(d.FlowLowBoundPr.toDouble()));
  } catch (const std::exception &e) {
    common::ShowMessagePos(QString::fromUtf8(e.what()));
  }
}

// Works on the device selected at the time of the click. Without a device or a database it returns
// at once and the dialog stays open.
void TChangeDevForm::BApplyClick()
{
  common::TGasDevice *d = Tree ? SelectedDevice(*Tree) : nullptr;
  if (!d || !Database)
    return;
  // One reader per list is needed because the lists share captions: "Дата поверки" exists in all
  // three and means a different field in each.
  auto dv = [this](const char *key) { return vleDeviceInfo->Values(QString::fromUtf8(key)); };
  auto cv = [this](const char *key) { return vleComplexInfo->Values(QString::fromUtf8(key)); };
  auto mv = [this](const char *key) { return vleCounterInfo->Values(QString::fromUtf8(key)); };
  // Every row is read into a copy first: a value that does not convert changes nothing.
  common::TGasDevice updated = *d;
  try {
    // The copy already carries the fields that have no row in the dialog, so they go through the
    // store and the final assignment unchanged.
    updated.AreaNum = common::EnsureStrToVarInt(cv("Номер участка"));
    updated.ContractNum = cv("Номер договора");
    updated.ComplType = cv("Тип (марка)");
    updated.ComplNum = cv("Заводской номер");
    updated.ComplCI = common::EnsureStrToVarInt(cv("Межповерочный интервал [лет]"));
    updated.ComplAttest = common::EnsureStrToVarDate(cv("Дата поверки"));
    updated.Telemetry = cv("Телеметрия");
    updated.MeterType = mv("Тип (марка)");
    updated.MeterNum = mv("Заводской номер");
    updated.MeterCI = common::EnsureStrToVarInt(mv("Межповерочный интервал [лет]"));
    updated.MeterAttest = common::EnsureStrToVarDate(mv("Дата поверки"));
    updated.DeviceCI = common::EnsureStrToVarInt(dv("Межповерочный интервал [лет]"));
    updated.Attestation = common::EnsureStrToVarDate(dv("Дата поверки"));
    updated.Address = dv("Место установки");
    updated.Phone = dv("Номер телефона");
    updated.Contact = dv("Ответственный за прибор");
    updated.BatRep = common::EnsureStrToVarDate(dv("Дата замены батарей"));
    updated.INIFile = dv("Файл инициализации");
    updated.DayBoundPr = common::TimeOfDayDateTime(common::EnsureStrToTime(dv("Начало дня (программное)")));
    updated.FlowLowBoundPr = common::EnsureStrToVarFloat(dv("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"));
  } catch (const std::exception &e) {
    common::ShowMessagePos(QString::fromUtf8(e.what()));
    return;
  }
  // The database is written before the device in memory. If storing throws, the tree's device
  // keeps its old values and the dialog stays open with the user's input for another try.
  try {
    if (!common::gastreedb::anyRow(*Database, QStringLiteral("SELECT FIRST 1 1 FROM Devices WHERE DevNum = :p1"),
                                   {d->DevNum}))
      common::ShowMessagePos(QStringLiteral("Не найден прибор: %1").arg(d->DevNum));
    common::StoreDeviceProperties(*Database, updated);
  } catch (const std::exception &e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  *d = updated;
  // Closes with the accepted result once the tree's device holds the new values, so code that
  // waited for the dialog can read them straight away.
  accept();
}

}  // namespace quorvel::analysis::gui
