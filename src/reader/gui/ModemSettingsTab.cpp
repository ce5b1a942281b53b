/*
 * Builds the modem page, moves its values between the widgets and the shared settings record, and
 * checks a typed device address. Fill runs the page from the record, then the type list drives the
 * grid: picking a type loads its section, and the button switches between editing and saving it.
 * Every read or write of modem.ops goes through modemOps, which works out the path anew from the
 * place, the operation and the folder in the record. The address check is separate from the widget
 * class and reports through message boxes, a result code and an optional flag.
 */
#include "reader/gui/ModemSettingsTab.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "comm/Settings.h"
#include "common/IniFile.h"
#include "common/gui/RadioGroup.h"
#include "common/gui/MessageDlgCenter.h"
#include "platform/AppFolder.h"
#include "reader/ReaderState.h"
#include "readout/ReaderSettings.h"

namespace quorvel::reader {

TModemSettingsTab::TModemSettingsTab(TModemPlace place, ReaderState &state, comm::TSettings &settings,
                                     QWidget *parent)
    : QWidget(parent), programFolder(platform::appFolder()), m_place(place), m_st(state), m_settings(settings)
{
  auto *grid = new QGridLayout(this);
  auto *phoneBox = new QGroupBox(QStringLiteral(" Настройки модема "), this);
  auto *pl = new QGridLayout(phoneBox);
  cbbPhone = new QComboBox(phoneBox);
  cbbPhone->setObjectName(QStringLiteral("cbbPhone"));
  cbbPhone->setEditable(true);
  // The line edit exists only once the combo box is editable, so setEditable(true) has to come
  // first.
  cbbPhone->lineEdit()->setMaxLength(12);
  pl->addWidget(new QLabel(QStringLiteral("Телефон"), phoneBox), 0, 0);
  pl->addWidget(cbbPhone, 0, 1);
  seSpEditDialNum = new QSpinBox(phoneBox);
  seSpEditDialNum->setObjectName(QStringLiteral("seSpEditDialNum"));
  seSpEditDialNum->setRange(1, 10);
  seSpEditDialInterv = new QSpinBox(phoneBox);
  seSpEditDialInterv->setObjectName(QStringLiteral("seSpEditDialInterv"));
  seSpEditDialInterv->setRange(10, 600);
  pl->addWidget(new QLabel(QStringLiteral("Число повторов набора номера"), phoneBox), 1, 0);
  pl->addWidget(seSpEditDialNum, 1, 1);
  pl->addWidget(new QLabel(QStringLiteral("Интервал между повторами (сек.)"), phoneBox), 2, 0);
  pl->addWidget(seSpEditDialInterv, 2, 1);
  rgGroupPhoneType = new common::TRadioGroup(QStringLiteral(" Способ набора "),
                                             {QStringLiteral("Импульсный"), QStringLiteral("Тональный")}, this);
  rgGroupPhoneType->setObjectName(QStringLiteral("rgGroupPhoneType"));
  auto *local = new QGroupBox(QStringLiteral(" Локальный модем "), this);
  auto *ll = new QVBoxLayout(local);
  cbb1 = new QComboBox(local);
  cbb1->setObjectName(QStringLiteral("cbb1"));
  sgMSettings = new QTableWidget(readout::kModemGridRows, 2, local);
  sgMSettings->setObjectName(QStringLiteral("sgMSettings"));
  sgMSettings->horizontalHeader()->hide();
  sgMSettings->verticalHeader()->hide();
  for (int row = 0; row < readout::kModemGridRows; ++row) {
    auto *caption = new QTableWidgetItem(QString::fromUtf8(readout::ModemGridRows()[size_t(row)].caption));
    // Without the editable flag the caption column stays fixed even when the table's edit triggers
    // are all on.
    caption->setFlags(Qt::ItemIsEnabled);
    sgMSettings->setItem(row, 0, caption);
    // The empty value items must exist from the start, because LoadMSettings and SaveMSettings use
    // item(row, 1) without a null check.
    sgMSettings->setItem(row, 1, new QTableWidgetItem);
  }
  sgMSettings->setColumnWidth(0, 160);
  sgMSettings->setColumnWidth(1, 120);
  // The width is both columns plus 4 pixels, 284 in all; the height shows seven default rows and
  // the rest scroll.
  sgMSettings->setMinimumSize(160 + 120 + 4, sgMSettings->verticalHeader()->defaultSectionSize() * 7 + 4);
  btnEdit = new QPushButton(local);
  btnEdit->setObjectName(place == TModemPlace::OptionsFrame ? QStringLiteral("btn5") : QStringLiteral("btn11"));
  ll->addWidget(cbb1);
  ll->addWidget(sgMSettings);
  ll->addWidget(btnEdit);
  grid->addWidget(phoneBox, 0, 0);
  grid->addWidget(rgGroupPhoneType, 1, 0);
  grid->addWidget(local, 0, 1, 2, 1);
  // Needs the grid, the button and cbb1, so it runs after all three are created; it also gives the
  // button its first caption.
  setGridEditable(false);
  // The activated signal comes only from the user's choice, so Fill can set the index without
  // starting a load and calls cbb1Change itself where it wants one.
  connect(cbb1, &QComboBox::activated, this, [this] { cbb1Change(); });
  connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
  // Until the owner installs a real chooser, every request counts as cancelled and SaveMSettings
  // passes the write error on.
  chooseFile = [](const QString &) { return QString(); };
}

QString TModemSettingsTab::modemOps(TModemFileOp op) const
{
  return ModemOpsFileOf(m_place, op, m_settings.mst_IniFilePath, programFolder);
}

bool TModemSettingsTab::GridEditable() const
{
  // The edit triggers are the only record of the mode; there is no separate flag to keep in step.
  return sgMSettings->editTriggers() != QAbstractItemView::NoEditTriggers;
}

int TModemSettingsTab::PhoneTypeIndex() const
{
  return rgGroupPhoneType->currentIndex();
}

void TModemSettingsTab::setGridEditable(bool editable)
{
  sgMSettings->setEditTriggers(editable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  QPalette pal = sgMSettings->palette();
  // The colours come from the tab's palette, since the table's own palette has already been
  // changed by earlier calls.
  pal.setColor(QPalette::Base, editable ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
  sgMSettings->setPalette(pal);
  btnEdit->setText(editable ? QStringLiteral("Сохранить") : QStringLiteral("Изменить"));
  btnEdit->setToolTip(editable ? QStringLiteral("Сохранить настройки модема")
                               : QStringLiteral("Изменить настройки модема"));
  // The type can't change during editing, so the grid is saved to the section it was loaded from.
  cbb1->setEnabled(!editable);
}

void TModemSettingsTab::Fill()
{
  comm::TSettings &s = m_settings;
  // The wizard settles the folder before anything else, because modemOps below reads it from the
  // record.
  if (m_place == TModemPlace::Wizard)
    s.mst_IniFilePath = ModemIniFolderOf(m_place, TModemFileOp::Fill, s.mst_IniFilePath, programFolder);
  if (s.mst_DialMode.isEmpty())
    s.mst_DialMode = QStringLiteral("T");
  cbbPhone->clear();
  cbbPhone->setEditText(m_place == TModemPlace::ConnectDialog ? s.mar_Phones[0].trimmed() : s.mar_Phones[0]);
  // Only "P" selects pulse; any other stored mode shows as tone.
  rgGroupPhoneType->setCurrentIndex(s.mst_DialMode == QLatin1String("P") ? 0 : 1);
  // In the wizard the values go the other way, from the spin boxes into the record. On untouched
  // boxes that gives their minimums, 1 repeat and 10 seconds. Elsewhere the record fills the
  // boxes, which clamp it to their range: an interval of 700 shows as 600.
  if (m_place == TModemPlace::Wizard) {
    s.min_RepDialNum = seSpEditDialNum->value();
    s.min_DialInterval = seSpEditDialInterv->value();
  } else {
    seSpEditDialNum->setValue(s.min_RepDialNum);
    seSpEditDialInterv->setValue(s.min_DialInterval);
  }
  cbb1->clear();
  cbb1->addItems(readout::ModemTypes(modemOps(TModemFileOp::Fill)));
  QString type = s.mst_ModemType.trimmed();
  if (m_place == TModemPlace::Wizard) {
    if (type.isEmpty())
      type = QStringLiteral("Default");
    // An unknown type gives index -1, which leaves no selection and an empty current text.
    cbb1->setCurrentIndex(cbb1->findText(type));
    cbb1Change();
  } else {
    cbb1->setCurrentIndex(cbb1->findText(type));
  }
  LoadMSettings(cbb1->currentIndex() >= 0 ? cbb1->currentText() : QString());
  // The connect dialog ends on "Default" whatever type is stored; mst_ModemType itself is not
  // changed.
  if (m_place == TModemPlace::ConnectDialog) {
    cbb1->setCurrentIndex(cbb1->findText(QStringLiteral("Default")));
    cbb1Change();
  }
}

void TModemSettingsTab::cbb1Change()
{
  LoadMSettings(cbb1->currentText());
  // Also unlocks the type list and sets the button back to its edit caption.
  setGridEditable(false);
}

void TModemSettingsTab::btnEditClick()
{
  if (GridEditable()) {
    // If saving throws, the next line is not reached, so the grid stays editable and keeps what
    // the user typed.
    SaveMSettings(cbb1->currentText());
    setGridEditable(false);
  } else {
    setGridEditable(true);
  }
}

void TModemSettingsTab::LoadMSettings(const QString &pst_Modem)
{
  const auto values = readout::ReadModemGrid(modemOps(TModemFileOp::Load), pst_Modem);
  for (int row = 0; row < readout::kModemGridRows; ++row)
    sgMSettings->item(row, 1)->setText(values[size_t(row)]);
}

void TModemSettingsTab::SaveMSettings(const QString &pst_Modem)
{
  std::array<QString, readout::kModemGridRows> values;
  for (int row = 0; row < readout::kModemGridRows; ++row)
    values[size_t(row)] = sgMSettings->item(row, 1)->text();
  try {
    readout::WriteModemGrid(modemOps(TModemFileOp::Save), pst_Modem, values);
  } catch (const common::IniError &) {
    // Only the options frame can recover by asking for the file; the other places pass the error
    // to the caller.
    if (m_place != TModemPlace::OptionsFrame)
      throw;
    const QString chosen = chooseFile(QStringLiteral("Укажите расположение файла с настройками модемов modem.ops!"));
    if (chosen.isEmpty())
      throw;
    // Keeps the folder part only: "C:/ops/modem.ops" becomes "C:/ops/". The retry below resolves
    // the path again with it, and a second failure goes to the caller with the new folder kept.
    m_settings.mst_IniFilePath = QString(chosen).remove(QStringLiteral("modem.ops"));
    readout::WriteModemGrid(modemOps(TModemFileOp::Save), pst_Modem, values);
  }
  // Reached only after a successful write, so a failed or cancelled save does not set the flag.
  m_st.lbo_ModemStgChnged = true;
}

int CheckStringList(QLineEdit *p_Edit, bool *pageAdvance)
{
  const QString address = p_Edit->text();
  const QString quoted = QLatin1Char('"') + address + QLatin1Char('"');
  // Zero and the negative codes have their own cases below; a positive value is the 1-based
  // position of a bad character.
  const int check = CheckCipher(address, kDeviceAddressLength);
  const QString lineBreak = QStringLiteral("\n\r");
  bool advance = false;
  int result = 0;
  switch (check) {
  case 0:
    common::MessageDlgCenter(QStringLiteral("Введите адрес в поле редактирования!"), common::MsgDlgType::Warning,
                             QMessageBox::Ok);
    p_Edit->setFocus();
    p_Edit->setSelection(0, 1);
    break;
  case -3:
    result = -3;
    if (common::MessageDlgCenter(QStringLiteral("Количество символов в адресе ") + quoted +
                                     QStringLiteral(" меньше допустимого!") + lineBreak +
                                     QStringLiteral("Добавить символы?"),
                                 common::MsgDlgType::Warning, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      // Pads on the left and selects the added zeros: with a length of 12, "12345678" becomes
      // "000012345678" with the first four selected. The result stays -3, so only pageAdvance
      // shows that the address was completed.
      const int added = kDeviceAddressLength - int(address.size());
      p_Edit->setText(QString(added, QLatin1Char('0')) + address);
      p_Edit->setFocus();
      p_Edit->setSelection(0, added);
      advance = true;
    } else {
      p_Edit->setFocus();
      p_Edit->deselect();
    }
    break;
  case -2:
    result = -2;
    advance = true;
    break;
  case -1:
    result = -1;
    common::MessageDlgCenter(QStringLiteral("Количество символов в адресе ") + quoted +
                                 QStringLiteral(" больше допустимого.") + lineBreak +
                                 QStringLiteral("Произведите редактирование адреса."),
                             common::MsgDlgType::Warning, QMessageBox::Ok);
    p_Edit->setFocus();
    // Selects just the surplus: for 14 characters, the two from index 12 on.
    p_Edit->setSelection(kDeviceAddressLength, int(address.size()) - kDeviceAddressLength);
    break;
  default:
    common::MessageDlgCenter(QStringLiteral("Недопустимый символ!"), common::MsgDlgType::Warning, QMessageBox::Ok);
    p_Edit->setFocus();
    // Position 5 selects the character at index 4. The result stays 0, the same as for an empty
    // field.
    p_Edit->setSelection(check - 1, 1);
    break;
  }
  if (pageAdvance)
    *pageAdvance = advance;
  return result;
}

int AddStringList(QLineEdit *p_Edit, TModemPlace place, bool *pageAdvance)
{
  // Outside the wizard the caller's pageAdvance is not passed on and keeps its old value.
  const int result = CheckStringList(p_Edit, place == TModemPlace::Wizard ? pageAdvance : nullptr);
  if (result == -2 && place != TModemPlace::Wizard)
    common::MessageDlgCenter(QStringLiteral("Прибор с адресом \"") + p_Edit->text() + QStringLiteral("\" корректен!"),
                             common::MsgDlgType::Warning, QMessageBox::Ok);
  return result;
}

}  // namespace quorvel::reader
