/*
 * Shows one topology object (server, channel, modem, device or device group) as caption/value rows
 * and carries the edits back to it. fillList turns the object's fields into rows and remembers
 * which field each row came from; prepareCells then uses that map to choose cell editors, and
 * CollectValues uses it to copy the text back into FValues. Edits are detected by comparing the
 * list text with a stored snapshot, and they count as changes only after _PropertiesLoaded is set,
 * when a list first gains focus. The free functions at the end open a stored object, clone it or
 * start a new one, and the session's window list is searched first so that a matching open editor
 * is reused.
 */
#include "topology/gui/ObjectPropsEditor.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/Conversions.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/Utils.h"
#include "common/gui/ColorTabPageControl.h"
#include "common/gui/MessageDlgCenter.h"
#include "common/gui/PanelLook.h"
#include "common/gui/ValueListEditor.h"
#include "topology/DataMod.h"
#include "topology/SelectArchives.h"
#include "topology/TopologyObjects.h"
#include "topology/gui/PickDialogs.h"

namespace quorvel::topology {

std::function<void(TObjectPropsEditorForm &)> TObjectPropsEditorForm::CheckCorrectorTypeAgainstDevices;
std::function<void(void *)> TObjectPropsEditorForm::CheckMasterGridState;
// When this hook is set, BringToFront hands the form to it and skips show, raise and activate, so
// the hook is then responsible for making the form visible.
std::function<void(TObjectPropsEditorForm &)> TObjectPropsEditorForm::PlaceInFrame;

namespace {

constexpr quint32 kPanelColor = 0x0073593Fu;
// These captions double as lookup keys: rows are found by the text in the first column, so each
// one must stay identical to the label the field is displayed with.
const QString kArchivesRow = QStringLiteral("Считываемые архивы");
const QString kStartRow = QStringLiteral("Начало временного окна");
const QString kStopRow = QStringLiteral("Конец временного окна");
const QString kLiveRow = QStringLiteral("Сбор данных включён");
const QString kFrequencyRow = QStringLiteral("Периодичность опроса, [ч]");
const QString kInitRow = QStringLiteral("Настройки интерфейса");

bool isDeviceKind(const QString &kind) { return kind == TOT_DEVICE || kind == TOT_DEVICE_MMS; }

// The comparison ignores case because callers spell table names differently, for example "X_MODEM"
// and "X_Device".
bool sameTable(const TEditableDatabaseObject &obj, const char *table)
{
  return obj.TableName().compare(QLatin1String(table), Qt::CaseInsensitive) == 0;
}

QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

}  // namespace

TObjectPropsEditorForm::TObjectPropsEditorForm(TDataMod &dm, QWidget *parent) : QWidget(parent, Qt::Window), m_dm(dm)
{
  // An accepted close destroys the form, so a pointer obtained from the open, clone or create
  // functions must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("ObjectPropsEditorForm"));
  setWindowTitle(QStringLiteral("Свойства"));
  setMinimumSize(800, 600);
  PageControl1 = new common::TPageControl(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // Builds one tab: a two-column list that takes the spare width and a fixed 190-pixel button
  // panel. The list and the panel are handed back through the reference parameters.
  const auto page = [&](const char *name, const QString &title, common::TValueListEditor *&list, QWidget *&panel) {
    auto *sheet = new QWidget;
    sheet->setObjectName(QLatin1String(name));
    list = new common::TValueListEditor(sheet);
    list->setHorizontalHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    list->horizontalHeader()->setVisible(true);
    list->setColumnWidth(0, 170);
    // Resize, focus and key events of the list reach the form through eventFilter. Without this,
    // column sizing, the start of change tracking and Ctrl+Enter would stop working.
    list->installEventFilter(this);
    panel = new QWidget(sheet);
    panel->setFixedWidth(190);
    auto *row = new QHBoxLayout(sheet);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(list, 1);
    row->addWidget(panel);
    PageControl1->addTab(sheet, title);
    return sheet;
  };
  QWidget *Panel1 = nullptr, *Panel2 = nullptr;
  tsObject = page("tsObject", QStringLiteral("Объект"), vleObject, Panel1);
  tsDeviceAttributes = page("tsDeviceAttributes", QStringLiteral("Атрибуты приборов"), vleDeviceAttributes, Panel2);
  vleObject->setObjectName(QStringLiteral("vleObject"));
  vleDeviceAttributes->setObjectName(QStringLiteral("vleDeviceAttributes"));
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel2->setObjectName(QStringLiteral("Panel2"));

  btnApply = button("btnApply", QStringLiteral("Применить"), Panel1);
  btnSaveAndClose = button("btnSaveAndClose", QStringLiteral("Сохранить и закрыть"), Panel1);
  btnImportCorrector = button("btnImportCorrector", QStringLiteral("Импортировать из БД учёта"), Panel1);
  btnImportCorrector->setToolTip(QStringLiteral("Из БД учёта копируются тип и номер\nкорректора,  название потребителя."));
  btnSelect_from_X_DEVICE = button("btnSelect_from_X_DEVICE", QStringLiteral("Выбрать из приборов АСД"), Panel1);
  btnSelect_from_X_DEVICE->setToolTip(
      QStringLiteral("Из списка АСД (Приборы) копируются тип и номер\nкорректора,  название потребителя."));
  auto *col1 = new QVBoxLayout(Panel1);
  col1->addWidget(btnApply);
  col1->addWidget(btnSaveAndClose);
  col1->addWidget(btnImportCorrector);
  col1->addWidget(btnSelect_from_X_DEVICE);
  col1->addStretch();
  btnApplyToGroup = button("btnApplyToGroup", QStringLiteral("Применить\nк приборам группы"), Panel2);
  auto *col2 = new QVBoxLayout(Panel2);
  col2->addWidget(btnApplyToGroup);
  col2->addStretch();
  // The group button has a two-line caption and therefore gets 50 pixels of height instead of 40.
  for (QPushButton *b : {btnApply, btnSaveAndClose, btnImportCorrector, btnSelect_from_X_DEVICE, btnApplyToGroup})
    b->setMinimumHeight(b == btnApplyToGroup ? 50 : 40);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(StatusBar1);
  resize(800, 600);
  PageControl1->setCurrentWidget(tsObject);

  vleObject->KeyFilter = [this](int row, const QString &, const QString &key) { return keyAccepted(row, key); };
  // Qt reports table rows from 0 while the value list methods count from 1, hence r + 1: a change
  // in table row 0 is handled as list row 1.
  connect(vleObject, &QTableWidget::cellChanged, this, [this](int r, int) { vleObjectStringsChange(r + 1); });
  connect(vleDeviceAttributes, &QTableWidget::cellChanged, this, [this] { _CheckDeviceAttributesChanged(); });
  // The hint is recomputed on each cell move, and an empty string clears it when the selected row
  // cannot be erased.
  connect(vleObject, &QTableWidget::currentCellChanged, this, [this] {
    StatusBar1->showMessage(_IsSelectedSpecialField() ? QStringLiteral("[Ctrl+Enter] - стереть значение") : QString());
  });
  connect(vleObject, &common::TValueListEditor::EditButtonClick, this,
          [this](int row) { vleObjectEditButtonClick(vleObject, row); });
  connect(vleDeviceAttributes, &common::TValueListEditor::EditButtonClick, this,
          [this](int row) { vleObjectEditButtonClick(vleDeviceAttributes, row); });
  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnSaveAndClose, &QPushButton::clicked, this, [this] {
    // An exception counts as "not saved", which leaves the window open with the typed values still
    // in it.
    bool saved = false;
    try {
      saved = _SaveChangedDBObject();
    } catch (const std::exception &) {
      saved = false;
    }
    if (saved) {
      // Cleared before close(), because closeEvent would otherwise ask whether to save an object
      // that has just been saved.
      m_object->IsObjectChanged = false;
      close();
    }
  });
  connect(btnImportCorrector, &QPushButton::clicked, this, [this] { btnImportCorrectorClick(); });
  connect(btnSelect_from_X_DEVICE, &QPushButton::clicked, this, [this] { btnSelect_from_X_DEVICEClick(); });
  connect(btnApplyToGroup, &QPushButton::clicked, this, [this] { btnApplyToGroupClick(); });
  // Registration comes last, once the widgets exist, since other code walks the session's windows
  // and touches their lists and buttons. The destructor undoes it.
  TTopologySession::Instance().Register(this);
}

TObjectPropsEditorForm::~TObjectPropsEditorForm()
{
  // Set first so that the change checks return at once if a signal still arrives while the
  // snapshots and the object are being torn down.
  m_closing = true;
  TTopologySession::Instance().Unregister(this);
  _EditedObjectStrings.clear();
  _EditedDevAttrsStrings.clear();
  m_object.reset();
}

// Takes ownership of the object and gives it a pointer back to this form. The argument must not be
// null, as it is dereferenced straight away.
void TObjectPropsEditorForm::AdoptObject(std::unique_ptr<TEditableDatabaseObject> object)
{
  m_object = std::move(object);
  m_object->SetEditor(this);
}


// The attribute tab makes sense for a device group alone, so it is hidden for other kinds and also
// when there is no object yet.
void TObjectPropsEditorForm::BeforeEdit()
{
  const bool group = m_object && m_object->DBObjectType == TOT_DEVICE_GROUP;
  PageControl1->setTabVisible(PageControl1->indexOf(tsDeviceAttributes), group);
}

// Applies per-kind length limits to rows that must already have been filled, then takes fresh
// snapshots and shows the form.
void TObjectPropsEditorForm::AfterEdit()
{
  const QString &kind = m_object->DBObjectType;
  // Returns false when no row has this caption. Most callers ignore that, but the device branch
  // uses it to try another caption.
  const auto maxLength = [&](const QString &caption, int length) {
    int row = 0;
    if (!vleObject->FindRow(caption, row))
      return false;
    common::TItemProp p = vleObject->ItemProps(row);
    p.MaxLength = length;
    vleObject->SetItemProps(row, p);
    return true;
  };
  // A clone is recognised by the marker in the window title, so the title has to be set before
  // this runs. The serial number is blanked so that the copy does not carry over the number of its
  // source device.
  if (windowTitle().contains(QStringLiteral("{КЛОН ОБЪЕКТА}"), Qt::CaseInsensitive) && isDeviceKind(kind)) {
    if (kind == TOT_DEVICE)
      maxLength(QStringLiteral("RInt2 (для EK/ЭK270/ОРН-ЭK22)"), 2);
    vleObject->SetValues(QStringLiteral("Серийный №"), QString());
  }
  if (kind == TOT_COMM_SERVER) {
    maxLength(QStringLiteral("Название"), 128);
    maxLength(QStringLiteral("Порт"), 5);
  } else if (kind == TOT_COMM_CHANNEL) {
    maxLength(QStringLiteral("Название"), 50);
  } else if (kind == TOT_MODEM) {
    for (const char *c : {"Сброс", "Инициализация", "Набор", "Разрыв", "Командный режим", "Ответ", "Соединение",
                          "Занято", "Отказ", "Занято «А»", "Ошибка", "SMS scan", "SMS indication", "SMS text settings",
                          "SMS format", "SMS delete"})
      maxLength(QString::fromUtf8(c), 128);
  } else if (kind == TOT_DEVICE) {
    // maxLength stands to the left of && so that it runs even when an earlier row was missing;
    // with the operands swapped, one absent row would leave the later ones without a limit. If any
    // of the four was not found, the shorter RInt2 caption is tried as well.
    bool all = maxLength(QStringLiteral("Код доступа"), 8);
    all = maxLength(QStringLiteral("Серийный №"), 12) && all;
    all = maxLength(QStringLiteral("Телефон модема у прибора"), 12) && all;
    all = maxLength(QStringLiteral("RInt2 (для EK/ЭK270/ОРН-ЭK22)"), 2) && all;
    if (!all)
      maxLength(QStringLiteral("RInt2 (для EK270)"), 2);
  }
  // While _PropertiesLoaded is still false, these calls just store the snapshots, so values set
  // during loading are not mistaken for user edits.
  _CheckMainObjectChanged();
  _CheckDeviceAttributesChanged();
  BringToFront();
}

void TObjectPropsEditorForm::BringToFront()
{
  if (PlaceInFrame) {
    PlaceInFrame(*this);
    return;
  }
  show();
  raise();
  activateWindow();
}

// Flattens the list into "caption=value" lines in row order, for instance "Порт=4001", so that a
// whole page can be compared as a single string.
QString TObjectPropsEditorForm::listText(const common::TValueListEditor *list)
{
  QStringList lines;
  for (int r = 1; r <= list->RowCount(); ++r)
    lines << list->Keys(r) + QLatin1Char('=') + list->ValueOfRow(r);
  return lines.join(QLatin1Char('\n'));
}

// Rebuilds one page from the fields whose Tag matches: 0 for the object page, 1 for the group
// attributes. rowFields grows in step with the rows, so rowFields[r - 1] is the field index behind
// list row r; if the page shows fields 0, 2 and 5, row 3 maps to field 5.
void TObjectPropsEditorForm::fillList(common::TValueListEditor *list, std::vector<int> &rowFields, int tag)
{
  TEditableDatabaseObject &obj = *m_object;
  const QString &kind = obj.DBObjectType;
  bool mmsDevice = kind == TOT_DEVICE_MMS;
  // A new channel has no stored device number to judge by, so its layout is taken from the session
  // flag, which must be set before the list is filled.
  bool mmsChannel = kind == TOT_COMM_CHANNEL && obj.DBObjectID == -1 && TTopologySession::Instance().CreatingMMSDetail;
  rowFields.clear();
  // Signals are blocked so that clearing and inserting rows does not run the change handlers
  // against a half-built list.
  list->blockSignals(true);
  list->ClearRows();
  for (int i = 0; i < obj.EditedFieldCount(); ++i) {
    const common::TDatasetField &f = obj.EditedField(i);
    if (f.Tag != tag)
      continue;
    const QString value = common::EnsureVarToStr(obj.DefaultValues().value(i));
    const QString name = f.FieldName.toUpper();
    // The device type text can switch on the MMS layout even when the kind does not. The flag
    // takes effect from this field onward, so the order of the fields decides which of them are
    // filtered.
    if (isDeviceKind(kind) && name == QLatin1String("DEVTYPE") &&
        (value.contains(QLatin1String("FC")) || value.contains(QLatin1String("QSonic"))))
      mmsDevice = true;
    if (kind == TOT_COMM_CHANNEL && name == QLatin1String("DEVNUM") &&
        (value.contains(QLatin1String("FC")) || value.contains(QLatin1String("QSonic"))))
      mmsChannel = true;
    QString caption = f.label();
    if (isDeviceKind(kind) && mmsDevice) {
      // In the MMS layout a device shows just these fields. Those left out get no row, and
      // CollectValues later gives them their default values.
      static const QStringList kept = {"DEVTYPE", "DEVNUM", "CUSTNAME", "TIMESLOTSTART", "TIMESLOTSTOP",
                                       "FREQUENCY", "LIVE_RUS", "INITPARAMS", "RINT2", "READOUTARCHIVES"};
      if (!kept.contains(name))
        continue;
      // The same columns serve a different purpose here: INITPARAMS is shown as the IP address and
      // RINT2 as the port. Later lookups by caption, such as the input masks and the digit filter,
      // see these new labels.
      if (name == QLatin1String("INITPARAMS"))
        caption = QStringLiteral("IP-адрес");
      else if (name == QLatin1String("RINT2"))
        caption = QStringLiteral("Порт");
    }
    if (kind == TOT_COMM_CHANNEL && mmsChannel) {
      // An MMS channel has no rows for modem or mobile operator, and its COMPORT and INITPARAMS
      // columns are relabelled as port and IP address.
      if (name == QLatin1String("MODEMNAME") || name == QLatin1String("MOBILEOPERATORNAME"))
        continue;
      if (name == QLatin1String("COMPORT"))
        caption = QStringLiteral("Порт");
      else if (name == QLatin1String("INITPARAMS"))
        caption = QStringLiteral("IP-адрес");
    }
    list->InsertRow(caption, value);
    rowFields.push_back(i);
  }
  list->blockSignals(false);
  // The layout flags describe the object page, so the second pass, with tag 1, must not overwrite
  // them.
  if (tag == 0) {
    m_mmsDeviceLayout = isDeviceKind(kind) && mmsDevice;
    m_mmsChannelLayout = kind == TOT_COMM_CHANNEL && mmsChannel;
  }
}

void TObjectPropsEditorForm::FillPropertyNamesAndDefaultValues()
{
  if (!m_object)
    throw ETopologyError(QStringLiteral("_ParentDBObject=nil"));
  const QString &kind = m_object->DBObjectType;
  // Importing is offered for a device not yet stored, and picking from existing devices for a new
  // group member; an id of -1 marks both as new.
  btnImportCorrector->setVisible(isDeviceKind(kind) && m_object->DBObjectID == -1);
  btnSelect_from_X_DEVICE->setVisible(kind == TOT_GROUP_DEVICE && m_object->DBObjectID == -1);
  // Dropped before filling so that the new contents do not count as edits; EnterValueLists sets it
  // again once the user enters a list.
  _PropertiesLoaded = false;
  fillList(vleObject, m_objectRows, 0);
  fillList(vleDeviceAttributes, m_attrRows, 1);
}

// Sets the cell editor and the read-only state of each row from the field behind it. rowFields
// must come from the same fill as the rows, and a row without an entry raises an error rather than
// taking another field's settings.
void TObjectPropsEditorForm::prepareCells(common::TValueListEditor *list, const std::vector<int> &rowFields,
                                          bool objectPage)
{
  TEditableDatabaseObject &obj = *m_object;
  for (int r = 1; r <= list->RowCount(); ++r) {
    if (size_t(r - 1) >= rowFields.size())
      throw ETopologyError(QStringLiteral("Field not found in object's dataset"));
    const common::TDatasetField &f = obj.EditedField(rowFields[size_t(r - 1)]);
    common::TItemProp p = list->ItemProps(r);
    if (const TSpeciallyEditedField *rule = obj.FindSpeciallyEditedField(f.FieldName)) {
      p.EditStyle = rule->EditStyle;
      if (rule->EditStyle == esSimple) {
        // A field with the simple style is displayed but cannot be typed into.
        p.ReadOnly = true;
      } else if (rule->EditStyle == esPickList && !rule->PickList.isEmpty()) {
        p.PickList = rule->PickList;
        // A fixed pick list normally forbids free typing. The modem name is the exception: its
        // list offers suggestions, and other names may still be entered.
        p.ReadOnly = !(sameTable(obj, "X_MODEM") && list->Keys(r) == QStringLiteral("Название"));
      } else if (rule->EditStyle == esPickList && !rule->ReferenceTable.isEmpty()) {
        // The choices come from the referenced table at the moment the cells are prepared. If the
        // query yields no result, the list is empty and the cell remains read-only.
        p.PickList = common::GetQuerySingleFieldValuesAsStringList(
                         *m_dm.IBDatabase1,
                         QStringLiteral("select %1 from %2").arg(rule->ReferenceValue, rule->ReferenceTable))
                         .value_or(QStringList());
        p.ReadOnly = true;
      } else if (rule->EditStyle == esEllipsis && rule->PickDialog && objectPage) {
        // The value may come only from the dialog behind the ellipsis button, so typing is locked
        // on the object page.
        p.ReadOnly = true;
      }
    }
    // Key and read-only fields are locked, except DEVNUM of a device that is not yet stored: its
    // number has to be entered once, and after saving it identifies the row.
    if (objectPage && (f.ReadOnly || obj.IsKeyField(f.FieldName))) {
      const bool newDeviceNumber = sameTable(obj, "X_Device") && f.FieldName.compare(QLatin1String("DEVNUM"), Qt::CaseInsensitive) == 0 &&
                                   obj.DBObjectID == -1;
      if (!newDeviceNumber)
        p.ReadOnly = true;
    }
    list->SetItemProps(r, p);
  }
}

void TObjectPropsEditorForm::AssignEvidentOrCustomizableCellProperties()
{
  try {
    if (!m_object)
      throw ETopologyError(QStringLiteral("_ParentDBObject=nil"));
    TEditableDatabaseObject &obj = *m_object;
    const bool group = obj.DBObjectType == TOT_DEVICE_GROUP;
    prepareCells(vleObject, m_objectRows, true);
    if (group)
      prepareCells(vleDeviceAttributes, m_attrRows, false);
    // Masks go to the page where the values are edited: the attribute page for a group, the object
    // page for other kinds.
    common::TValueListEditor *masked = group ? vleDeviceAttributes : vleObject;
    const auto mask = [&](const QString &caption, const char *picture) {
      int row = 0;
      if (!masked->FindRow(caption, row))
        return false;
      common::TItemProp p = masked->ItemProps(row);
      p.EditMask = QLatin1String(picture);
      masked->SetItemProps(row, p);
      return true;
    };
    // The port row has one of two captions, depending on the layout chosen in fillList. The second
    // mask is tried just when the first caption is absent: three digits for a COM port, five for a
    // network port.
    if (sameTable(obj, "X_Channel") && !mask(QStringLiteral("COM-порт"), "999"))
      mask(QStringLiteral("Порт"), "99999");
    if (sameTable(obj, "X_Device") || sameTable(obj, "X_Group")) {
      mask(kFrequencyRow, "9999");
      mask(kStartRow, "90:00");
      mask(kStopRow, "90:00");
    }
    // No kind check is needed here, because the lookup finds nothing unless fillList gave a row
    // this caption.
    mask(QStringLiteral("IP-адрес"), "!099.099.099.099;1;_");
  } catch (const std::exception &e) {
    // The step name is put in front of the message, so the text shown to the user tells at which
    // stage opening the editor failed.
    throw ETopologyError(QStringLiteral("AssignEvidentOrCustomizableCellProperties: ошибка; \"") +
                         QString::fromUtf8(e.what()) + QLatin1Char('"'));
  }
}

// Translates a 1-based list row into a field index. Row 1 gives m_objectRows[0]; row 0 or a row
// past the end gives -1.
int TObjectPropsEditorForm::ObjectRowField(int row) const
{
  return row >= 1 && size_t(row) <= m_objectRows.size() ? m_objectRows[size_t(row - 1)] : -1;
}

// Despite its name, the argument is a field index and not a list row: the search runs over the
// stored indexes.
bool TObjectPropsEditorForm::RowExists(int aRow) const
{
  return std::find(m_objectRows.begin(), m_objectRows.end(), aRow) != m_objectRows.end();
}

// Also takes a field index. Its position in the map plus one is the list row, so an index found at
// position 2 is checked in row 3; a field without a row counts as not read-only.
bool TObjectPropsEditorForm::RowReadOnly(int aRow) const
{
  const auto it = std::find(m_objectRows.begin(), m_objectRows.end(), aRow);
  return it != m_objectRows.end() && vleObject->ItemProps(int(it - m_objectRows.begin()) + 1).ReadOnly;
}

QString TObjectPropsEditorForm::RowValue(const QString &aCaption) const { return vleObject->Values(aCaption); }

// Copies both pages into FValues through the row maps. The lists must not have been refilled
// without their maps, or values would land in the wrong fields.
void TObjectPropsEditorForm::CollectValues()
{
  for (size_t r = 0; r < m_objectRows.size(); ++r)
    m_object->FValues[m_objectRows[r]] = vleObject->ValueOfRow(int(r) + 1);
  for (size_t r = 0; r < m_attrRows.size(); ++r)
    m_object->FValues[m_attrRows[r]] = vleDeviceAttributes->ValueOfRow(int(r) + 1);
  // Fields that have no row on either page, such as those hidden by the MMS layout, take their
  // default instead of keeping a value from an earlier collection.
  for (int i = 0; i < m_object->EditedFieldCount(); ++i)
    if (!RowExists(i) && std::find(m_attrRows.begin(), m_attrRows.end(), i) == m_attrRows.end())
      m_object->FValues[i] = m_object->DefaultValues().value(i);
}

// The snapshots are refreshed before the flag is raised. On first entry this makes the loaded text
// the baseline; in the reverse order, an outdated snapshot would mark an untouched object as
// changed.
void TObjectPropsEditorForm::EnterValueLists()
{
  _CheckMainObjectChanged();
  _CheckDeviceAttributesChanged();
  _PropertiesLoaded = true;
}

void TObjectPropsEditorForm::_CheckMainObjectChanged()
{
  if (m_closing || !m_object)
    return;
  const QString text = listText(vleObject);
  if (text != _EditedObjectStrings.join(QLatin1Char('\n'))) {
    // The snapshot moves along with each difference, so a later call reports just what has changed
    // since. Typing a value and then restoring it still leaves the object marked as changed.
    _EditedObjectStrings = text.split(QLatin1Char('\n'));
    if (_PropertiesLoaded) {
      m_object->IsObjectChanged = true;
      btnApply->setEnabled(true);
      btnSaveAndClose->setEnabled(true);
    }
  }
  int row = 0;
  // The title follows the name while it is being edited. openStored searches open windows by a
  // caption built the same way, so a stale title would hide this editor from that search. New
  // objects have a negative id and keep their own title.
  if (vleObject->FindRow(QStringLiteral("Название"), row) && m_object->DBObjectID >= 0)
    setWindowTitle(TopologyObjectCaption(m_object->DBObjectType, vleObject->ValueOfRow(row), m_object->DBObjectID));
}

// Works like the object page check but with its own snapshot, flag and button, so editing group
// attributes does not mark the group object itself as changed.
void TObjectPropsEditorForm::_CheckDeviceAttributesChanged()
{
  if (m_closing || !m_object)
    return;
  const QString text = listText(vleDeviceAttributes);
  if (text != _EditedDevAttrsStrings.join(QLatin1Char('\n'))) {
    _EditedDevAttrsStrings = text.split(QLatin1Char('\n'));
    if (_PropertiesLoaded) {
      m_object->IsAttributeChanged = true;
      btnApplyToGroup->setEnabled(true);
    }
  }
}

void TObjectPropsEditorForm::vleObjectStringsChange(int changedRow)
{
  // Writing the archives row below emits cellChanged again and re-enters this handler; the guard
  // stops that nested call.
  if (m_inStringsChange)
    return;
  m_inStringsChange = true;
  const TTopologySession &s = TTopologySession::Instance();
  int archives = 0;
  // While an object is being created, choosing another type recalculates the list of archives to
  // read. For stored objects, and during loading, the archives row is left as it is.
  if (_PropertiesLoaded && vleObject->FindRow(kArchivesRow, archives) &&
      vleObject->Keys(changedRow).compare(QStringLiteral("Тип"), Qt::CaseInsensitive) == 0 &&
      (s.CreatingMasterObject || s.CreatingDetailObject || s.CreatingMMSDetail || s.CreatingPlainDetail)) {
    vleObject->SetValueOfRow(archives, ArchiveListForType(m_dm, vleObject->ValueOfRow(changedRow),
                                                          vleObject->ValueOfRow(archives), true));
    ClearArchiveNamesFilter(m_dm);
  }
  m_inStringsChange = false;
  _CheckMainObjectChanged();
}

bool TObjectPropsEditorForm::keyAccepted(int row, const QString &key) const
{
  // Keys that produce no text and Backspace must pass, otherwise the user could not correct a
  // value.
  if (key.isEmpty() || key == QLatin1String("\b"))
    return true;
  const QString caption = vleObject->Keys(row);
  const QChar c = key.at(0);
  const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
  // The filter depends on the caption: "7" is accepted in the serial number and "A" is not, while
  // the access code takes "A" as a hexadecimal digit and refuses "G". A phone number may also
  // contain "+".
  static const QStringList digitsOnly = {QStringLiteral("Серийный №"), QStringLiteral("RInt2 (для EK/ЭK270/ОРН-ЭK22)"),
                                         QStringLiteral("RInt2 (для EK270)"), QStringLiteral("Порт")};
  if (digitsOnly.contains(caption))
    return digit;
  if (caption == QStringLiteral("Телефон модема у прибора"))
    return digit || c == QLatin1Char('+');
  if (caption == QStringLiteral("Код доступа"))
    return digit || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
  return true;
}

// Tells whether Ctrl+Enter may clear the selected row. This covers links to a modem, an operator
// or, for a channel, a device. An empty value gives false, so the hint disappears after erasing;
// with no selection currentRow is -1, which makes row 0 and also gives false.
bool TObjectPropsEditorForm::_IsSelectedSpecialField() const
{
  const int row = vleObject->currentRow() + 1;
  if (row < 1 || !m_object || vleObject->ValueOfRow(row).isEmpty())
    return false;
  const QString &kind = m_object->DBObjectType;
  const QString caption = vleObject->Keys(row);
  if (isDeviceKind(kind))
    return caption == QStringLiteral("Модем") || caption == QStringLiteral("Мобильный оператор");
  if (kind == TOT_COMM_CHANNEL)
    return caption == QStringLiteral("Прибор") || caption == QStringLiteral("Модем") ||
           caption == QStringLiteral("Мобильный оператор");
  return false;
}

void TObjectPropsEditorForm::EraseSelectedSpecialField()
{
  if (_IsSelectedSpecialField())
    vleObject->SetValueOfRow(vleObject->currentRow() + 1, QString());
}

void TObjectPropsEditorForm::showPickedDevice(const QVariant &picked)
{
  // The dialog result is read as type, serial number and customer, in that order. value(i) yields
  // an empty variant for a missing element, so a shorter list blanks the remaining rows instead of
  // failing.
  const QVariantList parts = picked.toList();
  vleObject->SetValues(QStringLiteral("Тип"), parts.value(0).toString());
  vleObject->SetValues(QStringLiteral("Серийный №"), parts.value(1).toString());
  vleObject->SetValues(QStringLiteral("Потребитель"), parts.value(2).toString());
  // Marked explicitly because the button can be pressed before either list has had focus, when the
  // snapshot comparison does not yet record changes.
  m_object->IsObjectChanged = true;
  btnApply->setEnabled(true);
  btnSaveAndClose->setEnabled(true);
}

void TObjectPropsEditorForm::vleObjectEditButtonClick(common::TValueListEditor *list, int row)
{
  // Both lists share this handler, so the row map has to be the one belonging to the list that
  // sent the click.
  const std::vector<int> &rows = list == vleObject ? m_objectRows : m_attrRows;
  const bool archives = list->Keys(row) == kArchivesRow;
  QString fieldName;
  if (archives)
    fieldName = QStringLiteral("READOUTARCHIVES");
  else if (row >= 1 && size_t(row) <= rows.size())
    fieldName = m_object->EditedField(rows[size_t(row - 1)]).FieldName;
  const TSpeciallyEditedField *rule = m_object->FindSpeciallyEditedField(fieldName);
  if (!rule || rule->EditStyle != esEllipsis || !rule->PickDialog)
    return;
  QVariant value;
  if (archives) {
    const QString type = list->Values(QStringLiteral("Тип")), current = list->ValueOfRow(row);
    // The archives dialog needs a device type and a current selection as input; without either of
    // them the click has no effect.
    if (type.isEmpty() || current.isEmpty())
      return;
    value = QVariantList{type, current};
  } else {
    // The variant is both input and output: the dialog receives the MMS flag here and replaces it
    // with the chosen value. A false return means nothing was picked, and the cell stays
    // unchanged.
    value = TTopologySession::Instance().CreatingMMSDetail;
  }
  if (!rule->PickDialog(value))
    return;
  const QVariantList parts = value.toList();
  // A result with two or more parts is shown as type and number: {"EK270", "12345"} becomes "EK270
  // №12345". Other results are written as plain text.
  if (value.metaType().id() == QMetaType::QVariantList && parts.size() >= 2)
    list->SetValueOfRow(row, parts[0].toString() + QStringLiteral(" №") + parts[1].toString());
  else
    list->SetValueOfRow(row, value.toString());
}

void TObjectPropsEditorForm::btnImportCorrectorClick()
{
  QVariant picked;
  if (PickCorrector_From_DEVICES(m_dm, picked, this))
    showPickedDevice(picked);
}

void TObjectPropsEditorForm::btnSelect_from_X_DEVICEClick()
{
  QVariant picked;
  if (PickDevice_From_X_DEVICE(m_dm, picked, this))
    showPickedDevice(picked);
}

// Rewrites both time rows as HH:mm and returns the parsed values. A time that is null is shown as
// 00:00 on the object page but as the mixed marker on the group page, and it is returned as null
// so that the group update skips that column.
std::pair<QVariant, QVariant> TObjectPropsEditorForm::ShowTimeSlotInGoodFormat(common::TValueListEditor *list)
{
  const QVariant start = common::EnsureStrToVarTime(list->Values(kStartRow));
  const QVariant stop = common::EnsureStrToVarTime(list->Values(kStopRow));
  const QString none = list == vleObject ? QStringLiteral("00:00") : kMixedValue;
  const auto shown = [&](const QVariant &t) { return t.isNull() ? none : t.toDateTime().toString(QStringLiteral("HH:mm")); };
  int row = 0;
  if (list->FindRow(kStartRow, row))
    list->SetValueOfRow(row, shown(start));
  if (list->FindRow(kStopRow, row))
    list->SetValueOfRow(row, shown(stop));
  return {start, stop};
}

void TObjectPropsEditorForm::btnApplyClick()
{
  try {
    if (isDeviceKind(m_object->DBObjectType))
      for (const QString &caption : {kStartRow, kStopRow}) {
        int row = 0;
        if (!vleObject->FindRow(caption, row))
          continue;
        const QString text = vleObject->ValueOfRow(row).trimmed();
        QTime time;
        // Times that can be parsed are brought to HH:mm, so 8:05 becomes 08:05. Other text is left
        // as typed for the saving step to deal with.
        if (common::TryStrToTime(text, {}, time))
          vleObject->SetValueOfRow(row, time.toString(QStringLiteral("HH:mm")));
      }
    _SaveChangedDBObject();
  } catch (const std::exception &e) {
    common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
  }
}

// Writes the group attributes into the member devices, then brings the open editors, the scheduler
// and the cached tables into line. Returns false if the user declines, if the input cannot be
// converted or if the database write fails.
bool TObjectPropsEditorForm::btnApplyToGroupClick()
{
  if (common::MessageDlgCenter(QStringLiteral("Записать групповые атрибуты в свойства каждого прибора группы?"),
                               common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No,
                               QStringLiteral("Редактирование группы")) != QMessageBox::Yes)
    return false;
  common::FirebirdDatabase &db = *m_dm.IBDatabase1;
  const QStringList members = CreateGroupDeviceList(db, m_object->DBObjectID).value_or(QStringList());
  if (members.isEmpty())
    common::MessageDlgCenter(QStringLiteral("В группу не включено ни одного прибора"), common::MsgDlgType::Information,
                             QMessageBox::Ok, QStringLiteral("Запись групповых атрибутов"));
  // A null variant means "leave this column as it is". It stands for attributes that differ
  // between the members and were not given a common value.
  QVariant live, frequency, init;
  std::pair<QVariant, QVariant> window;
  try {
    const QString liveText = vleDeviceAttributes->Values(kLiveRow);
    // The displayed words are turned into the stored flags Y and N; any other text, including the
    // mixed marker, becomes null and is not written.
    live = liveText == QStringLiteral("Да")    ? QVariant(QStringLiteral("Y"))
           : liveText == QStringLiteral("Нет") ? QVariant(QStringLiteral("N"))
                                                : QVariant();
    frequency = common::EnsureStrToVarInt(vleDeviceAttributes->Values(kFrequencyRow));
    const QString initText = vleDeviceAttributes->Values(kInitRow);
    init = initText == kMixedValue ? QVariant() : QVariant(initText);
    window = ShowTimeSlotInGoodFormat(vleDeviceAttributes);
  } catch (const std::exception &e) {
    common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Warning, QMessageBox::Ok,
                             QStringLiteral("Проверка корректности ввода"));
    return false;
  }
  const std::pair<const char *, QVariant> columns[] = {{"LIVE", live}, {"FREQUENCY", frequency}, {"INITPARAMS", init},
                                                       {"TIMESLOTSTART", window.first}, {"TIMESLOTSTOP", window.second}};
  try {
    // Work already pending on this connection is committed first, so a rollback below undoes the
    // group update alone.
    if (db.transactionActive())
      db.commit();
    db.startTransaction();
    // One statement runs per device and non-null column: three members and two filled attributes
    // make six updates. They share a transaction, so a failure leaves no device partly updated.
    // The column name comes from the fixed table above, and the values are bound as parameters.
    for (const QString &devnum : members)
      for (const auto &[column, value] : columns)
        if (!value.isNull())
          common::ExecIBQuery(db, QStringLiteral("update X_DEVICE set %1=:p1 where devnum=:p2").arg(QLatin1String(column)),
                              QVariantList{value, devnum.toLongLong()});
    db.commit();
  } catch (const std::exception &e) {
    if (db.transactionActive())
      db.rollback();
    common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Warning, QMessageBox::Ok,
                             QStringLiteral("Запись группового атрибута"));
    return false;
  }
  const QString memberText = members.join(QLatin1Char('\n'));
  // Open device editors would otherwise go on showing the old values. The cast skips session
  // windows of other types, and this form is passed over because it is the source.
  for (TSessionWindow *w : TTopologySession::Instance().Windows()) {
    auto *editor = dynamic_cast<TObjectPropsEditorForm *>(w);
    if (!editor || editor == this || !editor->m_object || !isDeviceKind(editor->m_object->DBObjectType))
      continue;
    if (!memberText.contains(QString::number(editor->m_object->DBObjectID), Qt::CaseInsensitive))
      continue;
    for (const QString &caption : {kLiveRow, kFrequencyRow, kInitRow}) {
      int row = 0;
      if (editor->vleObject->FindRow(caption, row))
        editor->vleObject->SetValueOfRow(row, vleDeviceAttributes->Values(caption));
    }
  }
  const QString liveNow = vleDeviceAttributes->Values(kLiveRow), frequencyNow = vleDeviceAttributes->Values(kFrequencyRow),
                startNow = vleDeviceAttributes->Values(kStartRow), stopNow = vleDeviceAttributes->Values(kStopRow);
  // The scheduler is woken only when a setting that governs polling differs from the last known
  // one. The new values are then remembered, so applying the same attributes twice does not wake
  // it again.
  if (liveNow != m_object->Live || frequencyNow != m_object->Frequency || startNow != m_object->TimeSlotStart ||
      stopNow != m_object->TimeSlotStop) {
    PostMessageWakeUpScheduler();
    m_object->Live = liveNow;
    m_object->Frequency = frequencyNow;
    m_object->TimeSlotStart = startNow;
    m_object->TimeSlotStop = stopNow;
  }
  btnApplyToGroup->setEnabled(false);
  // The current group's id is read before the tables are reopened, because the position is
  // restored by id afterwards. With no current record it is null.
  const QVariant id = m_dm.mtDeviceGroup.RecNo() >= 0 ? m_dm.mtDeviceGroup.Value(m_dm.mtDeviceGroup.RecNo(), QStringLiteral("ID")) : QVariant();
  try {
    m_dm.Reopen(m_dm.mtDeviceGroup);
    // By now the attributes are committed, so a failed refresh is ignored and the method still
    // reports success.
    m_dm.Reopen(m_dm.mtDevices);
  } catch (const std::exception &) {
  }
  TDataMod::Locate(m_dm.mtDeviceGroup, QStringLiteral("ID"), id);
  return true;
}

// Cancel, or a save that fails, ignores the event and keeps the editor open; No drops the edits.
// Acceptance destroys the form, since it is deleted on close.
void TObjectPropsEditorForm::closeEvent(QCloseEvent *event)
{
  if (m_object && m_object->IsObjectChanged) {
    const auto answer = common::MessageDlgCenter(
        QStringLiteral("Сохранить изменённый объект \"") + windowTitle() + QStringLiteral("\"?"),
        common::MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        QStringLiteral("Редактор объекта топологии"));
    if (answer == QMessageBox::Cancel) {
      event->ignore();
      return;
    }
    if (answer == QMessageBox::Yes) {
      bool saved = false;
      try {
        saved = _SaveChangedDBObject();
      } catch (const std::exception &e) {
        common::MessageDlgCenter(QString::fromUtf8(e.what()), common::MsgDlgType::Error, QMessageBox::Ok);
      }
      if (!saved) {
        event->ignore();
        return;
      }
    }
  }
  event->accept();
}

void TObjectPropsEditorForm::keyPressEvent(QKeyEvent *event)
{
  if (event->key() == Qt::Key_Escape) {
    // Escape goes through close(), so unsaved changes raise the same question as closing the
    // window does.
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TObjectPropsEditorForm::eventFilter(QObject *watched, QEvent *event)
{
  if ((watched == vleObject || watched == vleDeviceAttributes) && event->type() == QEvent::Resize) {
    auto *list = static_cast<common::TValueListEditor *>(watched);
    // The caption column takes half the list but never less than 170 pixels: a width of 600 gives
    // 300, and a width of 300 gives 170.
    list->setColumnWidth(0, std::max(170, list->width() / 2));
  }
  // Gaining focus is what starts change tracking, and the event still travels on to the list.
  if ((watched == vleObject || watched == vleDeviceAttributes) && event->type() == QEvent::FocusIn)
    EnterValueLists();
  if (watched == vleObject && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      EraseSelectedSpecialField();
      // Returning true consumes the key, so the list does not also react to Enter.
      return true;
    }
  }
  if ((watched == vleObject || watched == vleDeviceAttributes) && event->type() == QEvent::KeyRelease) {
    _CheckMainObjectChanged();
    StatusBar1->showMessage(_IsSelectedSpecialField() ? QStringLiteral("[Ctrl+Enter] - стереть значение") : QString());
  }
  return QWidget::eventFilter(watched, event);
}

void TObjectPropsEditorForm::showEvent(QShowEvent *event)
{
  common::SetColorTPanel(this, kPanelColor);
  common::DeleteQuorvelRBevelEdges(this);
  QWidget::showEvent(event);
}

// At most one unsaved editor per kind is kept: a matching one is returned with *aFound set to
// true, otherwise a new form is built. The new form is returned without Edit having been called,
// which is left to the caller.
TObjectPropsEditorForm *TObjectPropsEditorForm::CreateOrFindFormOfObjectBeingCreated(TDataMod &dm,
                                                                                     const QString &aDBObjectType,
                                                                                     bool *aFound)
{
  if (aFound)
    *aFound = false;
  for (TSessionWindow *w : TTopologySession::Instance().Windows()) {
    auto *editor = dynamic_cast<TObjectPropsEditorForm *>(w);
    if (!editor)
      continue;
    if (!editor->m_object)
      throw ETopologyError(QStringLiteral("_ParentDBObject=nil"));
    if (editor->m_object->DBObjectType == aDBObjectType && editor->ObjectIsBeingCreated) {
      if (aFound)
        *aFound = true;
      return editor;
    }
  }
  if (aDBObjectType == TOT_UNDEFINED)
    throw ETopologyError(QStringLiteral("aDBObjectType=TOT_UNDEFINED"));
  const TKindTable k = KindTable(dm, aDBObjectType, true);
  if (!k.MemTable)
    throw ETopologyError(QStringLiteral("aDBObjectType=TOT_UNDEFINED"));
  TTopologySession &s = TTopologySession::Instance();
  QString serverName;
  if (aDBObjectType == TOT_COMM_CHANNEL) {
    // A channel belongs to a server, so one must be current in the server table. With no current
    // row sid is -1 and creation stops here; otherwise the server's name feeds the channel's
    // defaults.
    const int row = dm.mtCommServers.RecNo();
    const qint64 sid = row < 0 ? -1 : dm.mtCommServers.Value(row, QStringLiteral("ID")).toLongLong();
    if (sid < 0)
      throw ETopologyError(QStringLiteral("sid<0"));
    serverName = common::GetQueryAloneFieldValue(*dm.IBDatabase1, QStringLiteral("select Name from x_commserver where id=:psid"),
                                                 sid, QVariant())
                     .toString();
  }
  // Until release(), the smart pointers free the form and the object if a later step throws;
  // destroying the form also removes it from the session's window list.
  auto form = std::make_unique<TObjectPropsEditorForm>(dm);
  auto obj = std::make_unique<TEditableDatabaseObject>(dm.IBDatabase1, k.MemTable, k.Table, k.Key, QVariant());
  // An id of -1 marks the object as not yet stored. The button visibility, the DEVNUM lock and the
  // window title all depend on it.
  obj->DBObjectID = -1;
  obj->DBObjectType = aDBObjectType;
  obj->IsObjectChanged = false;
  form->ObjectIsBeingCreated = true;
  form->setWindowTitle(aDBObjectType + QStringLiteral(": ") + NewTopologyObjectCaption(aDBObjectType));
  // Saving stays disabled until an edit is detected, and the change checks enable the buttons
  // again.
  for (QPushButton *b : {form->btnApply, form->btnSaveAndClose, form->btnApplyToGroup})
    b->setEnabled(false);
  obj->AssignDefaultFieldValues(NewObjectDefaults(aDBObjectType, serverName, dm.CurrentDeviceGroupName(), s.CreatingMMSDetail));
  form->AdoptObject(std::move(obj));
  PrepareSpecialFields(*form->m_object);
  return form.release();
}

namespace {

// Common path for editing and cloning a stored row, whose id must be at least 1. It can return
// null, for a group member or for a kind without a table, so callers have to check the result.
TObjectPropsEditorForm *openStored(TDataMod &dm, const QString &aObjType, const QString &aObjName, qint64 aObjID,
                                   bool clone)
{
  if (aObjType.isEmpty())
    throw ETopologyError(QStringLiteral("aObjType=EmptyStr"));
  if (aObjID < 1)
    throw ETopologyError(QStringLiteral("aObjID<1"));
  TTopologySession &s = TTopologySession::Instance();
  s.CurrentObjectName = aObjName;
  if (aObjType == TOT_GROUP_DEVICE) {
    common::MessageDlgCenter(QStringLiteral("Прибору в группе не требуется редактирования."),
                             common::MsgDlgType::Information, QMessageBox::Ok, QStringLiteral("Редактирование группы"));
    return nullptr;
  }
  QString caption = TopologyObjectCaption(aObjType, aObjName, aObjID);
  // The marker keeps a clone's window apart from the ordinary editor of the same object in the
  // caption search below, and AfterEdit relies on it to blank the serial number.
  if (clone)
    caption = QStringLiteral("{КЛОН ОБЪЕКТА} (") + caption + QLatin1Char(')');
  if (TSessionWindow *open = s.FindMDIChildByCaption(caption)) {
    auto *editor = dynamic_cast<TObjectPropsEditorForm *>(open);
    if (!editor)
      throw ETopologyError(QStringLiteral("Форма не является TObjectPropsEditorForm: \"") + caption + QLatin1Char('"'));
    // An object that is already open is brought forward with its current edits; it is not loaded
    // again from the database.
    editor->BringToFront();
    return editor;
  }
  const TKindTable k = KindTable(dm, aObjType, false);
  if (!k.MemTable)
    return nullptr;
  auto form = std::make_unique<TObjectPropsEditorForm>(dm);
  auto obj = std::make_unique<TEditableDatabaseObject>(dm.IBDatabase1, k.MemTable, k.Table, k.Key, aObjID);
  obj->DBObjectType = aObjType;
  obj->AssignDefaultFieldValues(StoredObjectDefaults(dm, *obj, aObjName, aObjID));
  form->AdoptObject(std::move(obj));
  TEditableDatabaseObject &o = *form->_ParentDBObject();
  PrepareSpecialFields(o);
  form->setWindowTitle(caption);
  o.DBObjectID = aObjID;
  o.IsObjectChanged = false;
  for (QPushButton *b : {form->btnApply, form->btnSaveAndClose, form->btnApplyToGroup})
    b->setEnabled(false);
  form->ObjectIsBeingCreated = false;
  // The clone is first loaded under the source's id to obtain its values. For these kinds the id
  // then becomes -1, so the copy is treated as a new object.
  const bool newRow = clone && (aObjType == TOT_DEVICE || aObjType == TOT_DEVICE_MMS || aObjType == TOT_MODEM ||
                                aObjType == TOT_MOBILE_OPERATOR || aObjType == TOT_COMM_SERVER);
  if (newRow) {
    form->ObjectIsBeingCreated = true;
    o.DBObjectID = -1;
  }
  form->PageControl1->setCurrentWidget(form->tsObject);
  // Called last because filling and AfterEdit look at the id, the title and the special field
  // rules, which must be settled by then.
  o.Edit();
  return form.release();
}

}  // namespace

TObjectPropsEditorForm *EditTopologyObject(TDataMod &dm, const QString &aObjType, const QString &aObjName, qint64 aObjID)
{
  return openStored(dm, aObjType, aObjName, aObjID, false);
}

TObjectPropsEditorForm *CloneTopologyObject(TDataMod &dm, const QString &aObjType, const QString &aObjName,
                                            qint64 aObjID)
{
  return openStored(dm, aObjType, aObjName, aObjID, true);
}

// Starts a new object or returns to the unsaved one of the same kind. The grid pointer is updated
// in both cases, since the request may come from a different grid than before.
TObjectPropsEditorForm *CreateTopologyObject(TDataMod &dm, const QString &aObjType, void *aGridForm)
{
  TTopologySession::Instance().CurrentObjectName.clear();
  bool found = false;
  TObjectPropsEditorForm *form = TObjectPropsEditorForm::CreateOrFindFormOfObjectBeingCreated(dm, aObjType, &found);
  form->_ParentDBObject()->GridForm = aGridForm;
  if (found) {  // the unsaved editor keeps what was typed
    form->BringToFront();
    return form;
  }
  try {
    form->_ParentDBObject()->Edit();
  } catch (...) {
    // The form is a raw pointer at this stage, so it has to be deleted here before the exception
    // goes on. Otherwise a half-prepared editor would stay registered and be found by the next
    // request for this kind.
    delete form;
    throw;
  }
  return form;
}

}  // namespace quorvel::topology
