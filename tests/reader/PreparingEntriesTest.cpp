// "Новый прибор" and "Наборы параметров" of the main window over a template database copy: the wizard and
// the set editor prepared before they slide in.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include "QuickReadSupport.h"
#include "analysis/gui/PanelIntegratedDeviceFilter.h"
#include "comm/TestClock.h"
#include "comm/CommClass.h"
#include "common/DbConnectPrompt.h"
#include "common/gui/PanelSliding.h"
#include "common/gui/ValueListEditor.h"
#include "reader/ReaderState.h"
#include "reader/gui/FormReadOut.h"
#include "reader/gui/FrameEditingDevices.h"
#include "reader/gui/ParameterSetFrames.h"
#include "readout/ReadoutContext.h"
#include "support/ModalDriver.h"
#include "support/Screenshots.h"

using namespace quorvel;
using namespace quorvel::reader;
using namespace quorvel::testing;
using analysis::TAllDeviseAndProtocol;
using analysis::TUseFilterInModule;
using M = TAllDeviseAndProtocol;

namespace {

struct EntriesWindow : QuickReadDb {
  EntriesWindow()
  {
    // A real customer before the service folders and one after them: the folders are found by their kind.
    customer(1, QStringLiteral("Альфа"), QStringLiteral("ул. Мира 1"));
    customer(2, QStringLiteral("Неразобранные"), QString(), QStringLiteral("unsorted"));
    customer(3, QStringLiteral("Обработанные"), QString(), QStringLiteral("processed"));
    customer(5, QStringLiteral("Импортированные"), QString(), QStringLiteral("imported"));
    customer(7, QStringLiteral("Бета"), QStringLiteral("ул. Луговая 3"));
    // The settings name this copy: the window keeps it when it becomes active.
    testsupport::writeBytes(app.ini(), "[DatabaseConnection]\r\nLocalDatabase=" + dbFile.toUtf8() + "\r\n");
    testsupport::writeBytes(rdsIni(), "[CONNECT]\r\nCOM=COM3\r\nCOMSPEED=9600\r\nCOMFORMAT=7E1\r\n");
    const char *const sets[][2] = {{"Давления 220", "Lis200220"}, {"Часовой 220", "Lis200220"},
                                   {"Корректор", "Lis200"},       {"Два потока", "Lis200EK290"},
                                   {"Пути", "ModbusQS"},          {"Вычислитель", "ModbusFC"},
                                   {"Регистры EK", "ModbusEK"},   {"Журнал MMS", "MMS"}};
    int id = 0;
    for (const auto &[name, protocol] : sets)
      exec(QStringLiteral("INSERT INTO Group_Param_Name (ID, NAME, PARAMPROTOCOL, PERIOD) VALUES (:p1, :p2, :p3, "
                          "'10:00:00')"),
           {++id, QString::fromUtf8(name), QString::fromUtf8(protocol)});
    form = openReaderWindow(dm, state, ctx, login, prompt, &clock);
    form->show();
    modal.setFallback(modal.message());
  }
  ~EntriesWindow()
  {
    form.reset();
    dm.IBDatabase1.close();
  }
  TFramefrEditingDevices *wizard() const { return qobject_cast<TFramefrEditingDevices *>(form->frames.EditingDevices); }
  common::TPanelSlidingVmdForMouse *panel(const char *name) const { return form->panel(QLatin1String(name)); }
  static QStringList items(const QComboBox *box)
  {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
      out << box->itemText(i);
    return out;
  }
  QStringList storedSets() const
  {
    const common::TValueListEditor *list = form->setEditor()->vledMMSSetOfParameters;
    QStringList out;
    for (int row = 1; row <= list->RowCount(); ++row)
      out << list->Keys(row);
    return out;
  }
  QStringList takeBoxes()
  {
    QStringList b = modal.boxes;
    modal.boxes.clear();
    return b;
  }
  bool entriesEnabled() const
  {
    return panel("pnlsldngvmd110")->isEnabled() && panel("pnlsldngvmdfrmsCreateNewDevice")->isEnabled();
  }

  ReaderState state;
  readout::ReadoutContext ctx;
  common::LoginState login;
  common::HeadlessDbConnectPrompt prompt;
  quorvel::testing::TestClock clock{0};  // slides and pauses cost no real time
  TDM dm;
  testsupport::ModalDriver modal;
  std::unique_ptr<TFormReadOut> form;
};

}  // namespace

// The first choice prepares a fresh device; a second one while the wizard is open changes nothing; after
// the flags are cleared (Back) it prepares again only when the number box is empty. Each opening is a step.
TEST(PreparingEntries, NewDeviceWizardPreparedOnceAndAgainOnlyWhenEmpty)
{
  EntriesWindow w;
  TFramefrEditingDevices *wizard = w.wizard();
  ASSERT_NE(wizard, nullptr);
  const int stepsBefore = w.form->jumpbackNumber;
  w.form->pnlsldngvmd110Click();
  EXPECT_EQ(w.form->openForm, w.panel("pnlsldngvmdfrmsNewDevice"));
  EXPECT_TRUE(w.state.arrBOpenFrame[1]);
  EXPECT_EQ(w.form->JumpBack[size_t(stepsBefore)].data(), w.panel("pnlsldngvmdfrmsNewDevice"));
  EXPECT_TRUE(w.ctx.bPropertyOrNewDevice);
  EXPECT_EQ(EntriesWindow::items(wizard->cbbTip).mid(0, 9),
            QStringList({"TC220", "EK260", "EK270", "EK280", "EK290", "TK220", "ОРН-TK12", "ОРН-ЭK22", "ЭK270"}));
  EXPECT_EQ(wizard->cbbTip->currentText(), "ЭK270");
  EXPECT_EQ(EntriesWindow::items(wizard->cbbUzel), QStringList({"Нет", "Новый потребитель", "Альфа", "Бета"}));
  EXPECT_EQ(wizard->cbbUzel->currentIndex(), 0);
  EXPECT_FALSE(wizard->edtFIO->isEnabled());
  EXPECT_EQ(wizard->cbbPortRS->currentText(), "COM3");
  EXPECT_EQ(wizard->cbbSpeedModem->currentText(), "9600");
  EXPECT_TRUE(wizard->rb7E1MB->isChecked());
  EXPECT_TRUE(w.entriesEnabled());
  EXPECT_TRUE(w.takeBoxes().isEmpty());

  // The user begins a device; the entry again keeps it as it is.
  wizard->edtNumberPrib->setText("12345678");
  wizard->cbbTip->setCurrentText("EK290");
  wizard->cbbUzel->setCurrentIndex(3);
  w.form->pnlsldngvmd110Click();
  EXPECT_EQ(w.form->openForm, w.panel("pnlsldngvmdfrmsNewDevice"));
  EXPECT_EQ(wizard->cbbUzel->currentText(), "Бета");

  // Back clears the flags: the begun device stays, the ports are read again.
  testsupport::writeBytes(w.rdsIni(), "[CONNECT]\r\nCOM=COM2\r\n");
  w.state.clearOpenFrameFlags();
  w.form->pnlsldngvmd110Click();
  EXPECT_EQ(wizard->cbbTip->currentText(), "EK290");
  EXPECT_EQ(wizard->cbbUzel->currentText(), "Бета");
  EXPECT_EQ(wizard->cbbPortOptica->currentText(), "COM2");

  // With the number box empty the device is prepared afresh, and a table with only the service folders
  // leaves just the two fixed choices.
  w.exec(QStringLiteral("DELETE FROM Cust WHERE Kind = 'ek'"));
  wizard->edtNumberPrib->clear();
  w.state.clearOpenFrameFlags();
  w.form->pnlsldngvmd110Click();
  EXPECT_EQ(wizard->cbbTip->currentText(), "ЭK270");
  EXPECT_EQ(EntriesWindow::items(wizard->cbbUzel), QStringList({"Нет", "Новый потребитель"}));
  EXPECT_TRUE(w.entriesEnabled());
}

// A running read-out refuses the new device and leaves the panels as they were.
TEST(PreparingEntries, NoNewDeviceDuringAReadOut)
{
  EntriesWindow w;
  common::TPanelSlidingVmdForMouse *before = w.form->openForm;
  comm::TCommClass connection(w.ctx, nullptr, QStringLiteral("Lis200"));
  w.state.CommClass = &connection;
  w.form->pnlsldngvmd110Click();
  w.state.CommClass = nullptr;
  EXPECT_EQ(w.takeBoxes(), QStringList{"Предупреждение|Нельзя добавить прибор в процессе считывания!"});
  EXPECT_EQ(w.form->openForm, before);
  EXPECT_FALSE(w.state.arrBOpenFrame[1]);
  EXPECT_TRUE(w.entriesEnabled());
}

// A customer list that cannot be read is told; the entry can be chosen again at once.
TEST(PreparingEntries, AnUnreadableCustomerListIsTold)
{
  EntriesWindow w;
  w.dm.IBDatabase1.close();
  w.form->pnlsldngvmd110Click();
  const QStringList boxes = w.takeBoxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.first().startsWith("Ошибка|")) << boxes.first().toStdString();
  EXPECT_FALSE(w.state.arrBOpenFrame[1]);
  EXPECT_TRUE(w.entriesEnabled());
}

// The filter's choice decides the editor's title and the stored sets listed, by protocol and family.
TEST(PreparingEntries, SetEditorListsTheSetsOfTheChosenFamily)
{
  struct Case {
    QList<M> chosen;
    bool barRaised;
    QString nameQS;
    QString title;
    QStringList sets;
  };
  const QList<Case> cases = {
      {{M::apLis200, M::adTC220}, true, {}, "Доступные параметры Lis200 ОРН-TK12, ТК220, ТС220",
       {"Давления 220", "Часовой 220"}},
      {{M::apLis200, M::adEK270, M::adEK290}, true, {}, "Доступные параметры Lis200 EK290", {"Два потока"}},
      {{M::apLis200, M::adEK270}, true, {}, "Доступные параметры Lis200 ЭК270, ЕК260, ЕК270, ЕК280", {"Корректор"}},
      {{M::apModbus, M::adFC1}, true, {}, "Доступные параметры Modbus FC1", {"Вычислитель"}},
      // Lowered bar: the caption of the expanded QSonic panel decides whatever the filter says.
      {{M::apModbus, M::adFC1}, false, "QSonic 7 № 100204", "Доступные параметры Modbus Qsonic", {"Пути"}},
      {{M::apModbus, M::adEK280}, true, {}, "Доступные параметры Modbus ЭК270, ЕК260, ЕК270, ЕК280", {"Регистры EK"}},
      {{M::apMMS, M::adQSonic}, true, {}, "Доступные параметры MMS", {"Журнал MMS"}},
  };
  EntriesWindow w;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    analysis::TSetOfAll set;
    for (M m : c.chosen)
      set.include(m);
    w.form->pnlntgrtdvcfltr1->setUseFilterInModule(TUseFilterInModule::ufDataSetsReadout);
    w.form->pnlntgrtdvcfltr1->setVisibleDevAndProt(set);
    w.state.bStatusBarUP = c.barRaised;
    w.state.nameQS = c.nameQS;
    w.state.clearOpenFrameFlags();
    const int step = w.form->jumpbackNumber;
    const bool wasOpen = w.form->openForm == w.panel("pnlsldngvmdfrmsNewNaborParam");
    w.form->pnlsldngvmd17Click();
    EXPECT_TRUE(w.takeBoxes().isEmpty());
    EXPECT_EQ(w.form->setEditor()->lbl3->text(), c.title);
    EXPECT_EQ(w.storedSets(), c.sets);
    EXPECT_EQ(w.form->openForm, w.panel("pnlsldngvmdfrmsNewNaborParam"));
    EXPECT_EQ(w.form->setEditor()->parentWidget(), w.panel("pnlsldngvmdfrmsNewNaborParam"));
    if (!wasOpen)
      EXPECT_EQ(w.form->JumpBack[size_t(step)].data(), w.panel("pnlsldngvmdfrmsNewNaborParam"));
    EXPECT_TRUE(w.state.arrBOpenFrame[4]);
    EXPECT_TRUE(w.panel("pnlsldngvmd17")->isEnabled());
  }
  // Chosen again while the editor is open: nothing is prepared anew.
  w.form->setEditor()->lbl3->clear();
  w.form->pnlsldngvmd17Click();
  EXPECT_TRUE(w.form->setEditor()->lbl3->text().isEmpty());
}

// With the device filter raised the entry asks to switch: No leaves the filter and opens nothing, Yes
// switches it to the set filter in place and runs the entry again.
TEST(PreparingEntries, DeviceFilterAsksToSwitchToTheSetFilter)
{
  EntriesWindow w;
  auto *f = w.form->pnlntgrtdvcfltr1;
  w.form->pnlDeviceFilterClick();
  EXPECT_TRUE(QTest::qWaitFor([f] { return !f->IsSliding(); }, 20000));
  common::TPanelSlidingVmdForMouse *before = w.form->openForm;
  const QString question = "Предупреждение|Выбран фильтр приборов! Выбрать фильтр наборов?";

  w.modal.then(w.modal.message(QMessageBox::No));
  w.form->pnlsldngvmd17Click();
  EXPECT_EQ(w.takeBoxes(), QStringList{question});
  EXPECT_EQ(f->UseFilterInModule(), TUseFilterInModule::ufDataReadout);
  EXPECT_EQ(w.form->openForm, before);
  EXPECT_FALSE(w.state.arrBOpenFrame[4]);

  w.modal.then(w.modal.message(QMessageBox::Yes));
  w.form->pnlsldngvmd17Click();
  const QStringList boxes = w.takeBoxes();
  ASSERT_FALSE(boxes.isEmpty());
  EXPECT_EQ(boxes.first(), question);
  EXPECT_EQ(boxes.mid(1), QStringList{"Предупреждение|Необходимо выбрать тип прибора и протокол набора!\r"
                                      "Выберите прибор."});
  EXPECT_EQ(f->UseFilterInModule(), TUseFilterInModule::ufDataSetsReadout);
  EXPECT_FALSE(f->VisibleResetFilter()->isVisibleTo(f));
  EXPECT_TRUE(w.form->filterShown());
  const auto colour = [&](const char *entry) {
    return w.panel(entry)->findChild<QLabel *>()->palette().color(QPalette::WindowText);
  };
  EXPECT_EQ(colour("pnlFilterSets"), QColor(Qt::darkGreen));
  EXPECT_NE(colour("pnlDeviceFilter"), QColor(Qt::darkGreen));
  EXPECT_EQ(w.form->openForm, before);
  EXPECT_TRUE(w.panel("pnlsldngvmd17")->isEnabled());
}

// Run by hand under xvfb-run with QUORVEL_SCREENSHOTS set: the wizard and the set editor as the entries
// open them, kept in the screenshots folder.
TEST(PreparingEntries, DISABLED_Screenshots)
{
  ASSERT_FALSE(qEnvironmentVariable("QUORVEL_SCREENSHOTS").isEmpty());
  EntriesWindow w;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get(), 30000));
  w.form->pnlsldngvmd110Click();
  QTest::qWait(1500);
  ASSERT_TRUE(testsupport::saveGrab(*w.form, "reader-new-device-entry.png"));
  analysis::TSetOfAll set;
  set.include(M::apLis200);
  set.include(M::adTC220);
  w.form->pnlntgrtdvcfltr1->setVisibleDevAndProt(set);
  w.state.clearOpenFrameFlags();
  w.form->pnlsldngvmd17Click();
  QTest::qWait(1500);
  ASSERT_TRUE(testsupport::saveGrab(*w.form, "reader-set-editor-entry.png"));
}
