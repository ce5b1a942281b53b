/*
 * Builds a grid of key/value lists with two combos and three buttons, and writes what the lists
 * hold to an ini file. The combos act as pickers: a recognised choice is copied into
 * lstConnectInterface, and saving reads that list rather than the combos. Both save buttons end in
 * saveTo and differ in the target file and the spelling of the address key. Row numbers tie the
 * constructor to saveTo, so the key order given to the lists has to match the table there. Object
 * names matter too, because CurrentList finds its list by name.
 */
#include "reader/gui/FrameEditingConnectionOptions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "comm/ComPortMap.h"
#include "common/IniFile.h"
#include "common/QuorvelIni.h"
#include "common/gui/ValueListEditor.h"
#include "platform/AppFolder.h"
#include "reader/EditableObjects.h"
#include "reader/ReaderState.h"
#include "reader/gui/EditableObjectSteps.h"
#include "reader/gui/ReaderEditing.h"

namespace quorvel::reader {

using common::TValueListEditor;

namespace {

// Creates a named list with one row per key, in the given order; saveTo addresses the rows by that
// order, counting from 1. Values are paired by position, and QStringList::value yields an empty
// string past the end, so a list without values gets blank cells.
TValueListEditor *valueList(const QString &name, const QStringList &keys, QWidget *parent,
                            const QStringList &values = {})
{
  auto *list = Named(new TValueListEditor(parent), name);
  for (int i = 0; i < keys.size(); ++i)
    list->InsertRow(keys[i], values.value(i));
  return list;
}

}  // namespace

TFrameEditingConnectionOptions::TFrameEditingConnectionOptions(TReaderEditing &editing, QWidget *owner)
    : TReaderFrame(QStringLiteral("TFrameEditingConnectionOptions"), QStringLiteral("FrameEditingConnectionOptions"),
                   owner),
      TEditorFrameCore(editing, TEditorFrame::ConnectionOptions)
{
  auto *outer = new QGridLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pnlEditingConnectionOptions = new QFrame(this);
  pnlEditingConnectionOptions->setObjectName(QStringLiteral("pnlEditingConnectionOptions"));
  outer->addWidget(pnlEditingConnectionOptions, 0, 0);
  QWidget *p = pnlEditingConnectionOptions;
  auto *grid = new QGridLayout(p);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(10);

  lstConnectInterface = valueList(QStringLiteral("lstConnectInterface"),
                                  {QStringLiteral("Физический"), QStringLiteral("Протокол")}, p,
                                  {QStringLiteral("RS232"), QStringLiteral("Lis200")});
  lstConnectEnebleInt = valueList(QStringLiteral("lstConnectEnebleInt"),
                                  {"Оптический", "RS232", "RS485", "LAN", "WAN"}, p);
  lstConnectEnebleProt = valueList(QStringLiteral("lstConnectEnebleProt"), {"Lis200", "MMS", "MODBUS"}, p);
  // The two lists of available interfaces and protocols are for display; without this their cells
  // could be edited although saveTo does not store them.
  for (TValueListEditor *info : {lstConnectEnebleInt, lstConnectEnebleProt})
    info->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vleConnectLis200 = valueList(QStringLiteral("vleConnectLis200"),
                               {"Номер COM порта", "Скорость", "Формат", "Использовать модем",
                                "Использовать адрес  RS485", "Адрес на шине RS485"},
                               p);
  vleConnectModbus = valueList(QStringLiteral("vleConnectModbus"),
                               {"Тип интерфйса", "Номер COM порта", "Скорость", "Формат", "IP-адрес", "IP-порт",
                                "Адрес на шине"},
                               p);
  vleConnectMMS = valueList(QStringLiteral("vleConnectMMS"), {"IP-адрес", "IP-порт"}, p);
  vleConnectModem = valueList(QStringLiteral("vleConnectModem"), {}, p);

  cbbInterface = new QComboBox(p);
  cbbInterface->setObjectName(QStringLiteral("cbbInterface"));
  cbbInterface->setEditable(true);
  cbbInterface->addItems({"RS-232", "RS-485", "Оптическое соед.", "Модем", "MMS-Соединение", "TCP-Соединение"});
  // No entry is preselected, and the change handlers are connected further down, so filling the
  // combos here leaves the RS232 and Lis200 defaults of lstConnectInterface untouched.
  cbbInterface->setCurrentIndex(-1);
  cbbProtocol = new QComboBox(p);
  cbbProtocol->setObjectName(QStringLiteral("cbbProtocol"));
  cbbProtocol->setEditable(true);
  cbbProtocol->addItems({"Modbus", "Lis-200", "MMS"});
  cbbProtocol->setCurrentIndex(-1);
  btnSaveConnection = new QPushButton(QStringLiteral("Сохранить"), p);
  btnSaveConnection->setObjectName(QStringLiteral("btnSaveConnection"));
  btnSaveConnectionTemplate = new QPushButton(QStringLiteral("Сохранить шаблон"), p);
  btnSaveConnectionTemplate->setObjectName(QStringLiteral("btnSaveConnectionTemplate"));
  btnConnectMMS = new QPushButton(QStringLiteral("MMS"), p);
  btnConnectMMS->setObjectName(QStringLiteral("btnConnectMMS"));

  grid->addWidget(BoldLabel(QStringLiteral("Интерфейс и протокол"), p), 0, 0);
  grid->addWidget(lstConnectInterface, 1, 0);
  grid->addWidget(cbbInterface, 2, 0);
  grid->addWidget(cbbProtocol, 3, 0);
  grid->addWidget(BoldLabel(QStringLiteral("Доступные интерфейсы и протоколы"), p), 4, 0);
  grid->addWidget(lstConnectEnebleInt, 5, 0);
  grid->addWidget(lstConnectEnebleProt, 6, 0);
  grid->addWidget(BoldLabel(QStringLiteral("Lis200"), p), 0, 1);
  grid->addWidget(vleConnectLis200, 1, 1, 3, 1);
  grid->addWidget(BoldLabel(QStringLiteral("MODBUS"), p), 4, 1);
  grid->addWidget(vleConnectModbus, 5, 1, 2, 1);
  grid->addWidget(BoldLabel(QStringLiteral("MMS"), p), 0, 2);
  grid->addWidget(vleConnectMMS, 1, 2, 3, 1);
  grid->addWidget(BoldLabel(QStringLiteral("Модем"), p), 4, 2);
  grid->addWidget(vleConnectModem, 5, 2, 2, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnConnectMMS);
  buttons->addStretch(1);
  buttons->addWidget(btnSaveConnectionTemplate);
  buttons->addWidget(btnSaveConnection);
  grid->addLayout(buttons, 7, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);

  connect(btnSaveConnection, &QPushButton::clicked, this, [this] { btnSaveConnectionClick(); });
  connect(btnSaveConnectionTemplate, &QPushButton::clicked, this, [this] { btnSaveConnectionTemplateClick(); });
  connect(btnConnectMMS, &QPushButton::clicked, this, [this] { btnConnectMMSClick(); });
  connect(cbbInterface, &QComboBox::currentTextChanged, this, [this] { cbbInterfaceChange(); });
  connect(cbbProtocol, &QComboBox::currentTextChanged, this, [this] { cbbProtocolChange(); });
}

TFrameEditingConnectionOptions::~TFrameEditingConnectionOptions() = default;

// Writes the lists to the given ini file through one table of section, key, list and row. The
// address key is a parameter because Quorvel.ini and the template spell it differently; it serves
// both the MMS and the Modbus section.
void TFrameEditingConnectionOptions::saveTo(const QString &file, const QString &addressKey)
{
  const auto cell = [](const TValueListEditor *list, int row) { return list->ValueOfRow(row); };
  struct Key {
    const char *section;
    QString key;
    const TValueListEditor *list;
    int row;
  };
  // Rows count from 1 in the order of the constructor's key lists. For Modbus, row 5 is the IP
  // address and row 6 the port, so the entry with addressKey and 5 stores the fifth line of
  // vleConnectModbus. Inserting a key in the constructor means renumbering the rows after it here.
  const Key keys[] = {
      {"MMS", addressKey, vleConnectMMS, 1},
      {"MMS", QStringLiteral("IP-порт"), vleConnectMMS, 2},
      {"LIS-200", QStringLiteral("COM-порт"), vleConnectLis200, 1},
      {"LIS-200", QStringLiteral("Speed"), vleConnectLis200, 2},
      {"LIS-200", QStringLiteral("Format"), vleConnectLis200, 3},
      {"LIS-200", QStringLiteral("UseModem"), vleConnectLis200, 4},
      {"LIS-200", QStringLiteral("UseAddrRS485"), vleConnectLis200, 5},
      {"LIS-200", QStringLiteral("AddrRS485"), vleConnectLis200, 6},
      {"Modbus", QStringLiteral("ТипИнт"), vleConnectModbus, 1},
      {"Modbus", QStringLiteral("COM-порт"), vleConnectModbus, 2},
      {"Modbus", QStringLiteral("Speed"), vleConnectModbus, 3},
      {"Modbus", QStringLiteral("Format"), vleConnectModbus, 4},
      {"Modbus", addressKey, vleConnectModbus, 5},
      {"Modbus", QStringLiteral("IP-порт"), vleConnectModbus, 6},
      {"Modbus", QStringLiteral("AddrBus"), vleConnectModbus, 7},
      {"Interfase", QStringLiteral("Interface"), lstConnectInterface, 1},
      {"Interfase", QStringLiteral("Protokol"), lstConnectInterface, 2},
  };
  // All keys are set inside a single update call, on one document, instead of opening the file for
  // each key.
  common::IniFile(file).update([&](common::IniDocument &doc) {
    for (const Key &k : keys)
      doc.setValue(QLatin1String(k.section), k.key, cell(k.list, k.row));
  });
}

void TFrameEditingConnectionOptions::btnSaveConnectionClick()
{
  saveTo(common::QuorvelIniFile(), QStringLiteral("IP-адресс"));
}

void TFrameEditingConnectionOptions::btnSaveConnectionTemplateClick()
{
  saveTo(platform::appFolder() + TemplateFileName(), QStringLiteral("IP-адрес"));
}

// Creates the shared editor frame on first use and keeps it in m_editing, so later clicks show the
// same instance. The new frame gets this frame's panel as its owner.
void TFrameEditingConnectionOptions::btnConnectMMSClick()
{
  if (!m_editing.FrameEditingConnectionOptions) {
    auto *frame = new TFrameEditingConnectionOptions(m_editing, pnlEditingConnectionOptions);
    m_editing.FrameEditingConnectionOptions = frame;
  }
  m_editing.FrameEditingConnectionOptions->show();
  pnlEditingConnectionOptions->show();
}

// Runs on each text change, typing included, because the combo is editable. Text that matches no
// entry is ignored: "RS-23" leaves row 1 as it was, while "RS-232" is written to it.
void TFrameEditingConnectionOptions::cbbInterfaceChange()
{
  const QString text = cbbInterface->currentText();
  if (cbbInterface->findText(text, Qt::MatchExactly) >= 0)
    lstConnectInterface->SetValueOfRow(1, text);
}

void TFrameEditingConnectionOptions::cbbProtocolChange()
{
  const QString text = cbbProtocol->currentText();
  // These names repeat the entries of cbbProtocol, so a protocol added to the combo needs adding
  // here before it reaches row 2 and the saved file.
  if (text == QLatin1String("Lis-200") || text == QLatin1String("Modbus") || text == QLatin1String("MMS"))
    lstConnectInterface->SetValueOfRow(2, text);
}

void TFrameEditingConnectionOptions::CreatePortSettings(QString &text) const
{
  reader::CreatePortSettings(text, comm::readComPortMap(common::QuorvelIniFile()));
}

void TFrameEditingConnectionOptions::GetObjectTypeTable(QString &kind)
{
  ConnectionOptionsObjectTypeTable(m_editing.st, kind);
}

// The kind of table gives an object name, and the list is looked up among the children by that
// name; renaming a list in the constructor breaks the lookup. The result is null when no name
// belongs to the kind or no child carries it, so callers must test it.
TValueListEditor *TFrameEditingConnectionOptions::CurrentList() const
{
  const QString name = ValueListOfKind(TEditorFrame::ConnectionOptions, tipTable());
  return name.isEmpty() ? nullptr : findChild<TValueListEditor *>(name);
}

}  // namespace quorvel::reader
