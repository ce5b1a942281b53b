/*
 * Runs the commands on tree nodes (delete, subordinate, drag, search, edit properties) in a real
 * analysis window on a template database. A test usually connects, selects a node, queues its
 * answers in a ModalDriver and then runs the command, because the command blocks in its dialogs
 * until they are answered. Afterwards it compares the tree, through node() and parentOf(), with
 * the database, through count(). Both have to agree, also after a refusal or a failure. The search
 * window is one instance shared by the tests, so each test that uses it sets its text itself.
 */
#include <gtest/gtest.h>

#include "AnalysisWindowFixture.h"
#include "analysis/gui/MMSFrame.h"
#include "analysis/gui/ModBusFrame.h"
#include "analysis/gui/ChangeDevForm.h"
#include "analysis/gui/ColmTune.h"
#include "analysis/gui/CustProps.h"
#include "analysis/gui/DataAnForm.h"
#include "analysis/gui/FindInTree.h"
#include "analysis/gui/Lis200Frame.h"
#include "analysis/gui/VirtProps.h"
#include "comm/Clock.h"
#include "common/ClientDataset.h"
#include "common/DeviceHelpers.h"
#include "common/FirebirdUtils.h"
#include "common/GasTreeHelpers.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "common/ServerLogin.h"
#include "common/gui/GasTreeWidget.h"
#include "common/gui/ValueListEditor.h"
#include "support/ModalDriver.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>

#include <optional>

using namespace quorvel;
using namespace quorvel::analysis;
using namespace quorvel::analysis::gui;
using common::TreeItem;

namespace {

// The analysis window on a template copy: customers "Альфа" (with the sub-customer "Гамма" and an EK280 that
// a virtual device holds), "Бета" (a two-flow EK290 and a TC220), "Дельта" (empty).
class NodeCommands : public testsupport::AnalysisWindowFixture {
protected:
    // The database and the reader's INI file are ready before the window is made. The tests call
    // connect() themselves, so one of them can open the window again with another prompt and
    // connect to a server instead.
    void SetUp() override
    {
        prepareDatabase();
        // Device 22334455 takes two rows, one per flow, so device counts for it are 2 and not 1.
        // Customers start at 10, clear of the service folders, which the delete-all test takes to
        // be numbers up to 3. The audit, virtual device and alarm rows are there to show whether a
        // deletion leaves anything behind.
        execute({"INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (10, 'Альфа', 'ek')",
                 "INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (11, 'Бета', 'ek')",
                 "INSERT INTO CUST (CUSTNUM, NAME, KIND, PARENTCUST) VALUES (12, 'Гамма', 'ek', 10)",
                 "INSERT INTO CUST (CUSTNUM, NAME, KIND) VALUES (13, 'Дельта', 'ek')",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (12345678, 1, 'EK280', 10)",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (22334455, 1, 'EK290', 11)",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (22334455, 2, 'EK290', 11)",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (33445566, 1, 'TC220', 11)",
                 "INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (44556677, 1, 'EK270', 12)",
                 "INSERT INTO AUDIT (DEVNUM, DEVDATE, GLNUM, ARCNUM, ADDR, OLDVAL, NEWVAL, \"LOCK\") VALUES "
                 "(22334455, '02.03.2024 11:00:00', 2, 2, '0010:0311', '1', '2', 8)",
                 "INSERT INTO VIRTUALNODE (ID, CUSTNUM, \"NAME\") VALUES (5, 10, 'Сумма')",
                 "INSERT INTO VIRTNODEDEVS (VIRTNODEID, DEVNUM, FLOWNUM, SUMSIGN) VALUES (5, 12345678, 1, 1)",
                 "INSERT INTO ALARMEK280 (ID, DEVNUM, ALARMCODE) VALUES (1, 12345678, '1')"});
        // No reader holds a device.
        testsupport::writeBytes(app.dir.filePath(QStringLiteral("QuorvelRDS.ini")), "[CONNECT]\nBOOLCONNECT=0\n");
        open(prompt);
    }
    // The window with the connection prompt `p`; the MMS and Modbus databases stay unreachable (every device
    // is shown).
    void open(common::DbConnectPrompt &p)
    {
        // Destroys the former window before the next one is made, since a test may call open() a
        // second time. The frame pointer and the links of custProps belong to the window and are
        // therefore set again below.
        form.reset();
        makeForm(true, &p);
        frame = form->FrameLis200;
        // The frame gets the fixture's own dialog, so a test can fill in its rows and press its
        // buttons directly.
        frame->frmCustomerProps = &custProps;
        custProps.Tree = &form->tree();
        custProps.Database = &session.IBDatabase1;
    }
    // Returns null when nothing matches, which the deletion tests use as proof that a node is
    // gone. Devices are looked up by a part of their text, such as "№ 22334455.1" without the
    // type.
    TreeItem *node(const QString &text)
    {
        return common::FindNodeByTextExactFirst(form->tree(), text);
    }
    // ASSERT_NE returns from this helper only: if the node is missing, the failure is recorded and
    // the old selection remains.
    void select(const QString &text)
    {
        TreeItem *n = node(text);
        ASSERT_NE(n, nullptr) << text.toStdString();
        form->tree().setSelected(n);
    }
    // Reads a single number from any query, so it serves for a column such as CUSTNUM or
    // PARENTCUST as well as for COUNT(*).
    qint64 count(const QString &sql)
    {
        return common::gastreedb::value(session.IBDatabase1, sql, {}, 0).toLongLong();
    }
    // An empty string means either a node on the top level or no such node.
    QString parentOf(const QString &text)
    {
        TreeItem *n = node(text);
        return n && n->parent() ? n->parent()->text() : QString();
    }

    // Points into the current window and does not own the frame; open() replaces it.
    TFrmLis200 *frame = nullptr;
    TfrmCustomerProps custProps;
};

}  // namespace

TEST_F(NodeCommands, DeletingIsRefusedWhileAReaderMayHoldADevice)
{
    connect();
    select(QStringLiteral("Дельта"));
    // An absent file, a file without the key and the value 1 all block deletion. Only an explicit
    // BOOLCONNECT=0, as SetUp writes it, lets the other tests delete. The empty array stands for
    // the absent file.
    for (const QByteArray &rds : {QByteArray(), QByteArray("[CONNECT]\n"), QByteArray("[CONNECT]\nBOOLCONNECT=1\n")}) {
        QFile::remove(app.dir.filePath(QStringLiteral("QuorvelRDS.ini")));
        if (!rds.isEmpty())
            testsupport::writeBytes(app.dir.filePath(QStringLiteral("QuorvelRDS.ini")), rds);
        for (const char *command : {"actNodeDelete", "actNodeDeleteAll"}) {
            testsupport::ModalDriver modal;
            // The answer is queued before the command runs, since the command does not return
            // while its box is open.
            modal.then(modal.message());
            // Handler() returns the callable for an action name, and the second pair of
            // parentheses runs it.
            frame->Handler(QLatin1String(command))();
            ASSERT_EQ(modal.boxes.size(), 1) << command;
            // A recorded box reads "title|text", so comparing the end checks the text without its
            // title.
            EXPECT_TRUE(modal.boxes.front().endsWith(QStringLiteral("Нельзя удалить прибор в процессе считывания!")));
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE CUSTNUM = 13")), 1);
    EXPECT_NE(node(QStringLiteral("Дельта")), nullptr);
}

TEST_F(NodeCommands, DeletingAFlowDeletesTheWholeDeviceAndAMemberOfAVirtualDeviceStays)
{
    connect();
    // A flow of the EK290: two questions, then both flows and every row of the number are gone.
    select(QStringLiteral("№ 22334455.1"));
    {
        testsupport::ModalDriver modal;
        // The first Yes answers the general question, the second agrees to delete the whole device
        // instead of one flow.
        modal.then(modal.message(QMessageBox::Yes)).then(modal.message(QMessageBox::Yes));
        frame->actNodeDeleteExecute();
        ASSERT_EQ(modal.boxes.size(), 2);
        EXPECT_TRUE(modal.boxes[1].contains(QStringLiteral("Поток 1 корректора № 22334455 нельзя удалить отдельно.\r"
                                                             "Удалить из БД корректор № 22334455 целиком?\"")));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 22334455")), 0);
    // The audit row belongs to the device number, so it has to go together with the two flow rows.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM AUDIT WHERE DEVNUM = 22334455")), 0);
    EXPECT_EQ(node(QStringLiteral("№ 22334455")), nullptr);
    // The selection moves on to the remaining device of the same customer, and the delete action
    // stays usable for it.
    EXPECT_EQ(form->tree().selected(), node(QStringLiteral("№ 33445566")));
    EXPECT_TRUE(form->action(QStringLiteral("actNodeDelete"))->isEnabled());

    // The EK280 in the virtual device: the refusal, nothing changes.
    select(QStringLiteral("№ 12345678"));
    {
        testsupport::ModalDriver modal;
        // Yes to the question, then a plain close of the refusal, which comes only after the user
        // has agreed.
        modal.then(modal.message(QMessageBox::Yes)).then(modal.message());
        frame->actNodeDeleteExecute();
        ASSERT_EQ(modal.boxes.size(), 2);
        EXPECT_TRUE(modal.boxes[1].endsWith(
            QStringLiteral("Корректор № 12345678 нельзя удалить,\rпока он включен в виртуальный прибор!")));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 12345678")), 1);
    EXPECT_NE(node(QStringLiteral("№ 12345678")), nullptr);
}

TEST_F(NodeCommands, ACustomerGoesWithItsSubordinatesOrNotAtAll)
{
    connect();
    // A device below "Альфа" cannot be deleted: the database refuses it, and nothing of "Альфа" goes.
    common::ExecIBQueryInTransaction(session.IBDatabase1, QStringLiteral("CREATE EXCEPTION KEEP_DEVICE 'kept'"));
    // The exception has to exist before this trigger can name it. The trigger fails the deletion
    // of one device, which lies below the customer to be deleted, so the failure comes from inside
    // the operation.
    common::ExecIBQueryInTransaction(
        session.IBDatabase1,
        QStringLiteral("CREATE TRIGGER KEEP_44556677 FOR DEVICES BEFORE DELETE AS BEGIN "
                       "IF (OLD.DEVNUM = 44556677) THEN EXCEPTION KEEP_DEVICE; END"));
    form->DataAnaliz_Quorvel_Tree(false);
    select(QStringLiteral("Гамма"));
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::Yes));
        // The database error leaves the command as an exception. The checks after it show that the
        // customer row is still there and that the device still hangs below its customer in the
        // tree.
        EXPECT_ANY_THROW(frame->actNodeDeleteExecute());
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE CUSTNUM = 12")), 1);
    EXPECT_EQ(parentOf(QStringLiteral("№ 44556677")), QStringLiteral("Гамма"));

    // With the trigger gone the same command on the same node goes through, so the earlier failure
    // was due to the trigger alone.
    common::ExecIBQueryInTransaction(session.IBDatabase1, QStringLiteral("DROP TRIGGER KEEP_44556677"));
    select(QStringLiteral("Гамма"));
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::Yes));
        frame->actNodeDeleteExecute();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE CUSTNUM = 12")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 44556677")), 0);
    EXPECT_EQ(node(QStringLiteral("Гамма")), nullptr);

    // "Удалить подчинённые" on a customer without children asks nothing.
    select(QStringLiteral("Дельта"));
    {
        testsupport::ModalDriver modal;
        frame->actNodeClearExecute();
        EXPECT_TRUE(modal.boxes.empty());
    }
    // On "Бета" it removes both devices in one go and keeps the customer selected.
    select(QStringLiteral("Бета"));
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::Yes));
        // Windows that appear after the one expected question are left alone instead of being
        // answered.
        modal.setFallback([](QWidget *) {});
        frame->actNodeClearExecute();
    }
    // Covers three rows: two flows of 22334455 and one of 33445566.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE CUSTNUM = 11")), 0);
    EXPECT_EQ(form->tree().selected(), node(QStringLiteral("Бета")));
    EXPECT_FALSE(form->tree().selected()->hasChildren());
}

TEST_F(NodeCommands, DeleteAllKeepsTheServiceFoldersAndLeavesNoDanglingRows)
{
    connect();
    {
        testsupport::ModalDriver modal;
        // One Yes is enough for the whole database.
        modal.then(modal.message(QMessageBox::Yes));
        frame->actNodeDeleteAllExecute();
        EXPECT_TRUE(modal.boxes.front().contains(
            QStringLiteral("Удаляемые данные невозможно восстановить!\rУдалить из БД все объекты и данные учёта?")));
    }
    // Equal counts mean that no customer numbered above 3 is left. The next check is needed
    // because the two counts would also be equal in an empty table.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST")), count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE CUSTNUM <= 3")));
    EXPECT_GE(count(QStringLiteral("SELECT COUNT(*) FROM CUST")), 1);
    // Not just the devices: rows that refer to them must go too, or they would point at numbers
    // that no longer exist.
    for (const char *table : {"DEVICES", "AUDIT", "VIRTUALNODE", "VIRTNODEDEVS", "ALARMEK280"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)), 0) << table;
    EXPECT_EQ(node(QStringLiteral("Альфа")), nullptr);
}

TEST_F(NodeCommands, RefusalsOfTheSubordinationCommands)
{
    connect();
    // One refusal: the node to select, the action to run and the text the message must end with.
    struct Case {
        const char *selected;
        const char *action;
        QString message;
    };
    const Case cases[] = {
        {"Альфа", "actNodeSubordinateToTopLevel",
         QStringLiteral("Нельзя поднять узел на верхний уровень, если он уже на верхнем уровне. Или если выбранный "
                        "узел является служебной папкой, узлом прибора.")},
        {"№ 33445566", "actNodeSubordinateToTopLevel",
         QStringLiteral("Нельзя поднять узел на верхний уровень, если он уже на верхнем уровне. Или если выбранный "
                        "узел является служебной папкой, узлом прибора.")},
        {"Дельта", "actNodeSubordinateToNew", QStringLiteral("Не выбран узел прибора.")},
    };
    // Each case has its own driver, so the recorded boxes start empty and exactly one is expected.
    for (const Case &c : cases) {
        select(QString::fromUtf8(c.selected));
        testsupport::ModalDriver modal;
        modal.then(modal.message());
        frame->Handler(QLatin1String(c.action))();
        ASSERT_EQ(modal.boxes.size(), 1) << c.selected;
        EXPECT_TRUE(modal.boxes.front().endsWith(c.message)) << c.selected;
    }
    // "Гамма" goes to the top level, in tree and database.
    select(QStringLiteral("Гамма"));
    // "Гамма" is the one customer seeded below another, so it is the one that can be raised.
    frame->actNodeSubordinateToTopLevelExecute();
    EXPECT_EQ(parentOf(QStringLiteral("Гамма")), QString());
    // A top-level customer is stored with parent -1. A null value would come out of count() as 0,
    // so this proves that -1 was really written.
    EXPECT_EQ(count(QStringLiteral("SELECT PARENTCUST FROM CUST WHERE CUSTNUM = 12")), -1);
}

TEST_F(NodeCommands, ADroppedNodeIsStoredOnYesAndUndoneOnNo)
{
    connect();
    common::GasTreeView &tree = form->tree();
    // Repeats what a drag does: the node is moved in the tree first, and the handler is told
    // afterwards. The handler must therefore either store the new place or move the node back.
    auto drop = [&](const QString &text, const QString &onto, QMessageBox::StandardButton answer) {
        TreeItem *moved = node(text);
        // Has to be read before the move, because afterwards parent() gives the target.
        TreeItem *oldParent = moved->parent();
        TreeItem *target = node(onto);
        // Work goes on with the pointer that MoveNode returns, not with the one looked up before.
        moved = common::MoveNode(moved, &tree, target);
        testsupport::ModalDriver modal;
        modal.then(modal.message(answer));
        frame->Quorvel_Tree_NodeDropped(moved, oldParent, target);
        return modal.boxes;
    };
    // Refused: the database keeps the EK290 under "Бета" and the tree shows it there again.
    const QStringList texts = drop(QStringLiteral("№ 22334455.1"), QStringLiteral("Дельта"), QMessageBox::No);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front().endsWith(QStringLiteral("Подчинить узел  к узлу «Дельта»?")));
    EXPECT_EQ(parentOf(QStringLiteral("№ 22334455.1")), QStringLiteral("Бета"));
    // Both flow rows still carry customer 11, so the refusal wrote nothing.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 22334455 AND CUSTNUM = 11")), 2);
    EXPECT_TRUE(frame->bDraGNDroped);
    // Accepted: both flows move, in tree and database.
    drop(QStringLiteral("№ 22334455.1"), QStringLiteral("Дельта"), QMessageBox::Yes);
    // Only flow 1 was dropped, yet both rows changed: flows of one device always share a customer
    // here.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 22334455 AND CUSTNUM = 13")), 2);
    EXPECT_EQ(parentOf(QStringLiteral("№ 22334455.1")), QStringLiteral("Дельта"));
    EXPECT_EQ(parentOf(QStringLiteral("№ 22334455.2")), QStringLiteral("Дельта"));
    // A customer dropped on another customer.
    drop(QStringLiteral("Дельта"), QStringLiteral("Бета"), QMessageBox::Yes);
    // For a customer the new place is written to PARENTCUST of its own row, while for a device it
    // is CUSTNUM.
    EXPECT_EQ(count(QStringLiteral("SELECT PARENTCUST FROM CUST WHERE CUSTNUM = 13")), 11);
    EXPECT_EQ(parentOf(QStringLiteral("Дельта")), QStringLiteral("Бета"));
}

TEST_F(NodeCommands, AnOperatorOnTheServerChangesNothing)
{
    // Needs a running Firebird server, so it is skipped unless the environment names one.
    const QString server = qEnvironmentVariable("QUORVEL_TEST_FB_SERVER");
    if (server.isEmpty())
        GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
    // A separate copy, so the changed user table does not touch the fixture's own file. The server
    // opens the path itself, so the temporary folder must be reachable for it.
    const QString file = app.dir.filePath(QStringLiteral("Server.fdb"));
    QFile::copy(dbFile, file);
    const QString name = server + QLatin1Char(':') + file;
    const QString sysdba = qEnvironmentVariable("QUORVEL_TEST_FB_PASSWORD");
    {
        // The block limits this administrator connection to preparing the user table, before the
        // window connects.
        common::FirebirdDatabase admin;
        ASSERT_TRUE(common::OpenInterbaseDatabase(admin, name, QStringLiteral("SYSDBA"), sysdba));
        // Leaves "operator" as the only user the login can find.
        common::ExecIBQueryInTransaction(admin, QStringLiteral("DELETE FROM USERS"));
        common::ExecIBQueryInTransaction(admin, QStringLiteral("INSERT INTO USERS (USERNAME, ENCWORD) VALUES (:p1, :p2)"),
                                         QVariantList{QStringLiteral("operator"),
                                                      common::EncryptQuorvelServerPassword(QStringLiteral("operpw1"))});
    }
    // The window takes the server, the login and the password from these settings. The password
    // has to be stored encrypted, as in the user table.
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerDatabase"), name);
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerLogin"), QStringLiteral("SYSDBA"));
    common::Quorvel_INIWrite(QStringLiteral("DatabaseConnection"), QStringLiteral("ServerPassword"),
                             common::EncryptQuorvelServerPassword(sysdba));
    // Answers the password question without a window; the rest of the prompt keeps its headless
    // behaviour.
    struct PasswordPrompt : common::HeadlessDbConnectPrompt {
        std::optional<QString> askServerPassword(common::FirebirdDatabase &) override { return QStringLiteral("operpw1"); }
    } login;
    open(login);
    form->ConnectToDatabase(common::kStorageServerFB, true);
    // The settings name SYSDBA as the database login, yet the session user is the operator whose
    // password was typed. The refusals below depend on that user.
    ASSERT_EQ(session.Login.CurrentSequrityUser, QStringLiteral("operator"));

    select(QStringLiteral("Дельта"));
    // Every command must stop at the access message. The reader check cannot be the cause, since
    // SetUp wrote BOOLCONNECT=0, and the text is compared as well.
    for (const char *action : {"actNodeDelete", "actNodeDeleteAll", "actNodeClear", "actNodeCreateCust"}) {
        testsupport::ModalDriver modal;
        modal.then(modal.message());
        frame->Handler(QLatin1String(action))();
        ASSERT_EQ(modal.boxes.size(), 1);
        EXPECT_TRUE(modal.boxes.front().contains(QStringLiteral("права доступа администратора серверной БД.")));
    }
    // A drop: asked, refused by the access check, undone.
    TreeItem *moved = common::MoveNode(node(QStringLiteral("№ 33445566")), &form->tree(), node(QStringLiteral("Дельта")));
    {
        testsupport::ModalDriver modal;
        // The question comes first and the access check only after the Yes, hence two boxes. The
        // node was already moved by then and has to go back.
        modal.then(modal.message(QMessageBox::Yes)).then(modal.message());
        frame->Quorvel_Tree_NodeDropped(moved, node(QStringLiteral("Бета")), node(QStringLiteral("Дельта")));
        EXPECT_EQ(modal.boxes.size(), 2);
    }
    EXPECT_EQ(parentOf(QStringLiteral("№ 33445566")), QStringLiteral("Бета"));
    // Equal counts mean that no customer outside the seeded numbers was added, for instance by
    // actNodeCreateCust.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST")), count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE CUSTNUM IN (1, 2, 3, 10, 11, 12, 13)")));
    EXPECT_EQ(count(QStringLiteral("SELECT CUSTNUM FROM DEVICES WHERE DEVNUM = 33445566")), 11);
}

// ---- The customer properties dialog.

TEST_F(NodeCommands, CustomerDialogNamesAreUniqueAndTheRightCustomerIsRenamed)
{
    // Creates a customer under a name already in use, then edits it twice. The names share the
    // prefix "Бета", so a search by name could hit the wrong row, and the checks watch both
    // customers.
    connect();
    common::TValueListEditor *v = custProps.vleCustProps;
    // A new customer named like another.
    {
        testsupport::ModalDriver modal;
        // Runs while the dialog is open inside the command: it fills in the rows as a user would
        // and closes it with OK.
        modal.then([&](QWidget *) {
            v->SetValues(CustRow::Name, QStringLiteral("Бета"));
            v->SetValues(CustRow::Address, QStringLiteral("ул. *Звёздная*"));
            custProps.btnOK->click();
        });
        frame->actNodeCreateCustExecute();
    }
    const QString unique = common::EnsureUniqueCustName(session.IBDatabase1, QStringLiteral("Бета"), -2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE NAME STARTING WITH 'Бета'")), 2);
    ASSERT_NE(form->tree().selected(), nullptr);
    const QString created = form->tree().selected()->text();
    // The taken name was not refused but extended: it still begins with "Бета" and differs from
    // it.
    EXPECT_NE(created, QStringLiteral("Бета"));
    EXPECT_TRUE(created.startsWith(QStringLiteral("Бета")));
    Q_UNUSED(unique);
    // The asterisks arrive unchanged, since the restriction on that character concerns the name
    // only.
    EXPECT_EQ(common::gastreedb::value(session.IBDatabase1,
                                       QStringLiteral("SELECT ADRESS FROM CUST WHERE NAME = :p1"), {created})
                  .toString(),
              QStringLiteral("ул. *Звёздная*"));

    // "Бет" is contained in both names: the customer edited is the one selected, found by its number.
    select(created);
    {
        testsupport::ModalDriver modal;
        modal.then([&](QWidget *) {
            EXPECT_EQ(v->Values(CustRow::Name), created);
            // Saving a customer under its present name must not count as a clash with itself, or
            // each save would change the name.
            v->SetValues(CustRow::Name, created);  // its own name stays
            custProps.btnOK->click();
        });
        frame->actNodePropertiesExecute();
    }
    EXPECT_NE(node(created), nullptr);
    EXPECT_NE(node(QStringLiteral("Бета")), nullptr);
    select(created);
    {
        testsupport::ModalDriver modal;
        modal.then([&](QWidget *) {
            // Renaming to a name that another customer holds also yields an extended one:
            // afterwards there is one exact "Альфа" but two names that start with it.
            v->SetValues(CustRow::Name, QStringLiteral("Альфа"));
            custProps.btnOK->click();
        });
        frame->actNodePropertiesExecute();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE NAME = 'Альфа'")), 1);
    // The original "Бета" kept its name, so the edit reached the selected customer and not the one
    // with the similar name.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE NAME = 'Бета'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CUST WHERE NAME STARTING WITH 'Альфа'")), 2);

    // A blank name: the message, the dialog stays open until cancelled.
    {
        testsupport::ModalDriver modal;
        modal.then([&](QWidget *) {
            v->SetValues(CustRow::Name, QStringLiteral("   "));
            // The click is put off until this handler has returned. The message it raises then
            // becomes the next window for the driver to answer.
            QTimer::singleShot(0, custProps.btnOK, &QPushButton::click);
        });
        modal.then(modal.message());
        // After the message is closed the dialog is active again, which shows that the refused OK
        // did not close it.
        modal.then([&](QWidget *w) {
            EXPECT_EQ(w, &custProps);
            custProps.btnCancel->click();
        });
        custProps.CustNumber = -1;
        EXPECT_EQ(custProps.exec(), QDialog::Rejected);
        ASSERT_GE(modal.boxes.size(), 1);
        EXPECT_TRUE(modal.boxes.front().endsWith(QStringLiteral("\"Название организации\" не должно быть пуcтым!")));
    }
}

TEST(CustomerDialog, AnAsteriskIsRefusedInTheNameOnlyAndTheLengthsAreLimited)
{
    // The dialog is used without tree or database, since its row rules are already in place after
    // construction.
    TfrmCustomerProps dialog;
    common::TValueListEditor *v = dialog.vleCustProps;
    ASSERT_TRUE(v->KeyFilter);
    int nameRow = -1, addressRow = -1;
    ASSERT_TRUE(v->FindRow(CustRow::Name, nameRow));
    ASSERT_TRUE(v->FindRow(CustRow::Address, addressRow));
    // The filter returns true when a key may be typed. The same asterisk passes in the address row
    // and is stopped in the name row.
    EXPECT_TRUE(v->KeyFilter(addressRow, QString(), QStringLiteral("*")));
    EXPECT_TRUE(v->KeyFilter(nameRow, QString(), QStringLiteral("a")));
    EXPECT_FALSE(v->KeyFilter(nameRow, QString(), QStringLiteral("*")));
    EXPECT_EQ(v->ItemProps(nameRow).MaxLength, 76);
    EXPECT_EQ(v->ItemProps(addressRow).MaxLength, 300);
}

// ---- The visible-columns dialog.

TEST(ColumnsTuneForm, OffersFieldsOfTagZeroAndHidesWhatIsUnticked)
{
    // Three fields for three cases: "A" is offered and visible, "B" is left out because of its
    // tag, "C" is offered but hidden.
    common::ClientDataset data;
    data.AddField(QStringLiteral("A"), common::TFieldType::String).DisplayLabel = QStringLiteral("Первое");
    data.AddField(QStringLiteral("B"), common::TFieldType::String).Tag = 1;
    data.AddField(QStringLiteral("C"), common::TFieldType::String).Visible = false;
    TColumnsTuneForm form;
    form.Fill(&data);
    ASSERT_EQ(form.ColumnsCheckListBox->count(), 2);
    EXPECT_EQ(form.ColumnsCheckListBox->item(0)->text(), QStringLiteral("Первое"));
    // The tick starts out from the field's visibility, so the hidden "C" is not ticked.
    EXPECT_EQ(form.ColumnsCheckListBox->item(1)->checkState(), Qt::Unchecked);
    // Links list rows to fields. Because "B" is skipped, list row 1 is "C", which is field 2 of
    // the dataset.
    EXPECT_EQ(form.TheFieldList, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // Each change of a tick acts on the dataset at once, without an OK.
    for (int i = 0; i < 2; ++i)
        form.ColumnsCheckListBox->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(data.fieldVisible(0));
    EXPECT_TRUE(data.fieldVisible(1));  // not offered: left as it was
    EXPECT_FALSE(data.fieldVisible(2));
    form.ColumnsCheckListBox->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(data.fieldVisible(2));
}

// ---- The search window.

TEST_F(NodeCommands, SearchWindowRefillsOnceAfterTypingAndFindsTheNode)
{
    // The search window keeps its state between tests, so the target, the title and the text are
    // set first, and refills are counted from the value found here and not from zero.
    connect();
    TFindInTreeOrGridForm &find = FindInTreeOrGridForm();
    find.SetTargetTree(&form->tree());
    find.setWindowTitle(QStringLiteral("Найти объект"));
    find.leNode->clear();
    const int before = find.RefillCount();
    // Three changes in quick succession, as in typing. They only leave the timer running, and no
    // refill has happened yet.
    for (const char *text : {"2", "22", "223"})
        find.leNode->setText(QLatin1String(text));
    EXPECT_TRUE(find.ChangeTimer->isActive());
    EXPECT_EQ(find.RefillCount(), before);
    // Stops the timer and calls its handler directly, so the test does not depend on the interval.
    find.ChangeTimer->stop();
    find.ChangeTimerTimer();
    // The refill need not have happened when the handler returns, so the test waits for the
    // counter, for at most 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find.RefillCount() > before; }, 20000));
    EXPECT_EQ(find.RefillCount(), before + 1);
    // Both flows with their customer; the first match is chosen.
    ASSERT_NE(find.ChosenNode(), nullptr);
    EXPECT_TRUE(find.ChosenNode()->text().contains(QStringLiteral("№ 22334455")));
    // Three nodes: the customer "Бета" and the two flows found below it.
    EXPECT_EQ(find.ResultTree().count(), 3);
    const QStringList status = find.StatusText().split(u'|');
    ASSERT_EQ(status.size(), 4);
    // The third part of the status is the size of the whole tree, not of the result.
    EXPECT_EQ(status[2].toInt(), form->tree().count());
    EXPECT_EQ(status[0], status[1]);

    // Enter picks it: the node becomes selected in the tree.
    testsupport::ModalDriver modal;
    modal.then([&](QWidget *w) {
        EXPECT_EQ(w, &find);
        // Typing begins only once the window is enabled.
        QTest::qWaitFor([&find] { return find.isEnabled(); }, 10000);
        find.leNode->setText(QStringLiteral("33445566"));
        find.ChangeTimer->stop();
        // Refills immediately, so that Enter acts on the result for the new text.
        find.WMRefilter();
        QTest::keyClick(find.leNode, Qt::Key_Return);
    });
    // Blocks until the window closes, so the handler above has to be queued beforehand.
    SelectNodeSwiftly(&session.IBDatabase1, &form->tree());
    EXPECT_EQ(form->tree().selected(), node(QStringLiteral("№ 33445566")));
}

TEST_F(NodeCommands, SearchWindowSubordinatesToACustomerOnly)
{
    connect();
    TFindInTreeOrGridForm &find = FindInTreeOrGridForm();
    // Makes a handler that searches, marks a result node and presses Enter. The texts are captured
    // by value, because the handler runs after choose() has returned and its parameters are gone.
    auto choose = [&](const QString &search, const QString &pick) {
        return [&find, search, pick](QWidget *) {
            QTest::qWaitFor([&find] { return find.isEnabled(); }, 10000);
            find.leNode->setText(search);
            find.ChangeTimer->stop();
            find.WMRefilter();
            // Walks through all results without stopping, so the last node that contains the text
            // ends up selected.
            for (TreeItem *n : find.ResultTree().allNodes())
                if (n->text().contains(pick))
                    find.SelectResultNode(n);
            QTest::keyClick(find.leNode, Qt::Key_Return);
        };
    };
    // "*" in subordination mode: the whole tree without the unsorted folder.
    {
        testsupport::ModalDriver modal;
        modal.then([&](QWidget *) {
            QTest::qWaitFor([&find] { return find.isEnabled(); }, 10000);
            find.leNode->setText(QStringLiteral("*"));
            find.ChangeTimer->stop();
            find.WMRefilter();
            // The unsorted folder is no valid target, so it must be missing even when everything
            // is asked for.
            for (TreeItem *n : find.ResultTree().allNodes())
                EXPECT_FALSE(common::IsServiceFolder(n) && n->text().contains(QStringLiteral("Неразобранные")));
            EXPECT_GT(find.ResultTree().count(), 6);
            // Enter with an empty list keeps the window open; Esc closes it.
            find.leNode->setText(QStringLiteral("нет такого"));
            find.ChangeTimer->stop();
            find.WMRefilter();
            QTest::keyClick(find.leNode, Qt::Key_Return);
            EXPECT_TRUE(find.isVisible());
            QTest::keyClick(find.leNode, Qt::Key_Escape);
        });
        select(QStringLiteral("№ 33445566"));
        // Leaving with Esc returns false, as do the refusals below; true means that the node was
        // moved.
        EXPECT_FALSE(SubordinateNodeSwiftly(&session.IBDatabase1, &form->tree(), node(QStringLiteral("№ 33445566")), {}));
    }
    // The node's own customer: refused; a device chosen: refused.
    for (const auto &[pick, message] : {std::pair{QStringLiteral("Бета"), QStringLiteral("Узел уже подчинён этому потребителю")},
                                        std::pair{QStringLiteral("№ 12345678"), QStringLiteral("Узел возможно подчинить только потребителю")}}) {
        testsupport::ModalDriver modal;
        // The refusal appears after Enter, so its answer is queued behind the choice.
        modal.then(choose(pick, pick)).then(modal.message());
        select(QStringLiteral("№ 33445566"));
        EXPECT_FALSE(SubordinateNodeSwiftly(&session.IBDatabase1, &form->tree(), node(QStringLiteral("№ 33445566")), {}));
        ASSERT_EQ(modal.boxes.size(), 1);
        EXPECT_TRUE(modal.boxes.front().endsWith(message));
        EXPECT_EQ(parentOf(QStringLiteral("№ 33445566")), QStringLiteral("Бета"));
    }
    // One flow of the EK290 moves its sibling too, in tree and database.
    {
        testsupport::ModalDriver modal;
        modal.then(choose(QStringLiteral("Дельта"), QStringLiteral("Дельта")));
        select(QStringLiteral("№ 22334455.2"));
        // Flow 2 is passed in, and the checks look at flow 1 too: in the database the customer
        // must be the same for both rows.
        EXPECT_TRUE(SubordinateNodeSwiftly(&session.IBDatabase1, &form->tree(), node(QStringLiteral("№ 22334455.2")), {}));
    }
    EXPECT_EQ(parentOf(QStringLiteral("№ 22334455.1")), QStringLiteral("Дельта"));
    EXPECT_EQ(parentOf(QStringLiteral("№ 22334455.2")), QStringLiteral("Дельта"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 22334455 AND CUSTNUM = 13")), 2);
}

// Run by hand under xvfb-run with QUORVEL_SCREENSHOTS set: the search window in subordination mode.
TEST_F(NodeCommands, DISABLED_SearchWindowScreenshot)
{
    // The folder for the picture comes from the environment. The DISABLED_ prefix keeps GoogleTest
    // from running this test unless disabled tests are asked for.
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    ASSERT_FALSE(dir.isEmpty());
    connect();
    TFindInTreeOrGridForm &find = FindInTreeOrGridForm();
    testsupport::ModalDriver modal;
    modal.then([&](QWidget *) {
        QTest::qWaitFor([&find] { return find.isEnabled(); }, 10000);
        find.leNode->setText(QStringLiteral("а"));
        find.ChangeTimer->stop();
        find.WMRefilter();
        // Gives the window time to paint before it is captured.
        QTest::qWait(200);
        find.grab().save(dir + QStringLiteral("/find-subordinate.png"));
        QTest::keyClick(find.leNode, Qt::Key_Escape);
    });
    select(QStringLiteral("№ 33445566"));
    SubordinateNodeSwiftly(&session.IBDatabase1, &form->tree(), node(QStringLiteral("№ 33445566")), {100, 100});
}

// ---- Deleting the selected device (message 1324) and the discrete-input descriptions.

TEST_F(NodeCommands, DeletingTheSelectedDevice)
{
    // Takes one command through its outcomes in turn: no device, refusal, No, Yes and a virtual
    // device. The order matters, since the virtual device must still exist when its member is
    // refused.
    connect();
    // No device selected.
    select(QStringLiteral("Дельта"));
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message());
        frame->DeleteSelectedDevice();
        // A customer is selected, so nothing is asked and only the error appears.
        EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("Ошибка|Выберите прибор!")});
    }
    // A member of the virtual device: asked, then refused.
    select(QStringLiteral("№ 12345678"));
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::Yes)).then(modal.message());
        frame->DeleteSelectedDevice();
        // The member is refused after the Yes, as with actNodeDelete, but under this command's own
        // titles.
        ASSERT_EQ(modal.boxes.size(), 2);
        EXPECT_EQ(modal.boxes[0], QStringLiteral("Удаление прибора|Удалить прибор \"EK280 № 12345678\"?"));
        EXPECT_EQ(modal.boxes[1], QStringLiteral("Ошибка удаления прибора|Корректор № 12345678 нельзя удалить,\r"
                                                 "пока он включен в виртуальный прибор!"));
    }
    EXPECT_NE(node(QStringLiteral("№ 12345678")), nullptr);
    // No: nothing changes.
    select(QStringLiteral("№ 22334455.2"));
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::No));
        frame->DeleteSelectedDevice();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 22334455")), 2);
    // Yes on flow 2: both flows and every row go; the next node is selected.
    {
        // Works on the selection left by the refused attempt, flow 2 of the same device.
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::Yes));
        frame->DeleteSelectedDevice();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 22334455")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM AUDIT WHERE DEVNUM = 22334455")), 0);
    EXPECT_EQ(node(QStringLiteral("№ 22334455")), nullptr);
    ASSERT_NE(form->tree().selected(), nullptr);
    // Flow 2 was followed by this device in the tree, so the selection does not end up empty.
    EXPECT_TRUE(form->tree().selected()->text().contains(QStringLiteral("33445566")));
    // The virtual device: only its own rows go.
    select(QStringLiteral("Сумма"));
    {
        testsupport::ModalDriver modal;
        modal.then(modal.message(QMessageBox::Yes));
        frame->DeleteSelectedDevice();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VIRTUALNODE")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VIRTNODEDEVS")), 0);
    // The member itself stays in the database: deleting a virtual device removes its row and its
    // list of members, not the devices.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DEVICES WHERE DEVNUM = 12345678")), 1);
    EXPECT_EQ(node(QStringLiteral("Сумма")), nullptr);
}

TEST_F(NodeCommands, DiscreteInputDescriptionsAreStoredForBothFlows)
{
    connect();
    select(QStringLiteral("№ 22334455.1"));
    // Brings up the page with the inputs before its editors are filled in.
    frame->pgcDevice->setCurrentWidget(frame->tsInputChannels);
    // One text exactly at the limit of 64 characters and one above it, to show where cutting
    // begins.
    const QString long64(64, QChar(u'Д')), long70(70, QChar(u'Е'));
    // Each input gets an "on" text, but only input 2 gets an "off" text, so empty descriptions are
    // saved as well.
    for (int i = 1; i <= 6; ++i) {
        frame->vleAttenOn->SetValues(QStringLiteral("Вход DE%1").arg(i), i == 1 ? long64 : QStringLiteral("вкл %1").arg(i));
        frame->vleAttenOff->SetValues(QStringLiteral("Вход DE%1").arg(i), i == 2 ? long70 : QString());
    }
    frame->btnSaveDeDiscript->click();
    // Looks up one description by its alarm code, without padding blanks, and takes no flow
    // number: the rows belong to the device.
    auto stored = [&](const char *code) {
        return common::gastreedb::value(session.IBDatabase1,
                                        QStringLiteral("SELECT ALARMDESCRIPT FROM ALARMEK280 WHERE DEVNUM = 22334455 AND "
                                                       "ALARMCODE = :p1"),
                                        {QLatin1String(code)})
            .toString()
            .trimmed();
    };
    // Six inputs with two states each give 12 rows. The empty texts have rows too, and there is no
    // second set for the other flow.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ALARMEK280 WHERE DEVNUM = 22334455")), 12);
    // The "on" text of input 1 is stored in full at 64 characters, whereas the 70 characters
    // checked below come back as the first 64.
    EXPECT_EQ(stored("0x0701"), long64);
    EXPECT_EQ(stored("0x070A"), QStringLiteral("вкл 6"));
    EXPECT_EQ(stored("0x2702"), long70.left(64));
    EXPECT_EQ(stored("0x2709"), QString());
    // The other flow shows the texts without a reread; a second save updates.
    EXPECT_EQ(common::GasDevice(node(QStringLiteral("№ 22334455.2")))->DEOn[5], QStringLiteral("вкл 6"));
    frame->vleAttenOn->SetValues(QStringLiteral("Вход DE6"), QStringLiteral("другое"));
    frame->btnSaveDeDiscript->click();
    // Still 12 rows: the second save replaced the texts instead of adding rows.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ALARMEK280 WHERE DEVNUM = 22334455")), 12);
    EXPECT_EQ(stored("0x070A"), QStringLiteral("другое"));
}

// ---- The virtual device editor.

TEST_F(NodeCommands, VirtualDeviceEditorCreatesAndLoads)
{
    connect();
    // A TC-90 of the same customer, which the menu check below expects not to be offered.
    common::ExecIBQueryInTransaction(
        session.IBDatabase1, QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (55667788, 1, 'TC-90', 11)"));
    TVirtPropsForm editor(form.get());
    editor.Database = &session.IBDatabase1;
    editor.Tree = &form->tree();
    // Reads the popup anew at each call, so it shows what is offered at that moment.
    auto menu = [&] {
        QStringList items;
        for (QAction *a : editor.AddPopup->actions())
            items << a->text();
        return items;
    };
    testsupport::ModalDriver modal;
    // The steps run outside the driver's handler, so the message boxes they open are answered too.
    modal.then([&](QWidget *) { QTimer::singleShot(0, &editor, [&] {
        // What a new virtual device starts with, before anything is entered.
        EXPECT_EQ(editor.MainValueListEditor->Values(QStringLiteral("Наименование")), QStringLiteral("НОВЫЙ ВИРТУАЛЬНЫЙ ПРИБОР"));
        EXPECT_EQ(editor.MainValueListEditor->Values(QStringLiteral("Начало дня (программное)")), QStringLiteral("00:00"));
        EXPECT_EQ(menu(), (QStringList{QStringLiteral("22334455.1"), QStringLiteral("22334455.2"), QStringLiteral("33445566"),
                                       QStringLiteral("Добавить все")}));
        // Without a member there is nothing to save, so OK follows the list: off at first, on
        // after the first device, off again once the list is cleared.
        EXPECT_FALSE(editor.OKBtn->isEnabled());
        editor.pmiAddDeviceClick(QStringLiteral("22334455.1"));
        EXPECT_TRUE(editor.OKBtn->isEnabled());
        editor.pmiAddDeviceClick(QStringLiteral("22334455.1"));  // message 1
        // Adding all is refused when even one of them is already a member, so the list is emptied
        // before the next attempt.
        editor.pmiAddDeviceClick(QStringLiteral("Добавить все"));  // message 2
        editor.DelAllActionExecute();
        EXPECT_FALSE(editor.OKBtn->isEnabled());
        EXPECT_FALSE(editor.DelButton->isEnabled());
        editor.pmiAddDeviceClick(QStringLiteral("Добавить все"));
        ASSERT_EQ(editor.DevicesListView->topLevelItemCount(), 3);
        // The sign command acts on the current row, so the row has to be chosen first. Row 1 is
        // 22334455.2 and row 2 is 33445566.
        editor.DevicesListView->setCurrentItem(editor.DevicesListView->topLevelItem(1));
        editor.aoIgnoreClick(QStringLiteral("Вычитание"));
        editor.DevicesListView->setCurrentItem(editor.DevicesListView->topLevelItem(2));
        editor.aoIgnoreClick(QStringLiteral("Не учитывать"));
        // No valid time of day: the save stops with a message and the editor stays open, so the
        // entry can be corrected.
        editor.MainValueListEditor->SetValues(QStringLiteral("Начало дня (программное)"), QStringLiteral("25:00"));
        editor.OKBtnClick();  // message 3
        EXPECT_TRUE(editor.isVisible());
        editor.MainValueListEditor->SetValues(QStringLiteral("Начало дня (программное)"), QStringLiteral("10:00"));
        editor.MainValueListEditor->SetValues(QStringLiteral("Наименование"), QStringLiteral("Сумма"));
        editor.OKBtnClick();
    }); });
    // Only the message boxes: the dialog itself becomes the active window again between them.
    modal.setFallback([&modal](QWidget *w) {
        // Other windows are ignored, above all the editor itself, which becomes active again after
        // each message.
        if (qobject_cast<QMessageBox *>(w))
            modal.message()(w);
    });
    // Runs the editor and returns when it closes, so the steps and the fallback have to be set up
    // before. The -1 asks for a new virtual device.
    EXPECT_EQ(editor.Execute(node(QStringLiteral("Бета")), -1), QDialog::Accepted);
    ASSERT_EQ(modal.boxes.size(), 3);
    EXPECT_TRUE(modal.boxes[0].endsWith(QStringLiteral("Прибор в виртуальный узел может входить только один раз!")));
    EXPECT_TRUE(modal.boxes[1].endsWith(QStringLiteral("только один раз!\rПо крайней мере один из приборов уже входит в "
                                                       "виртуальный узел!")));
    EXPECT_EQ(modal.boxes[2], QStringLiteral("Ошибка ввода|Неправильное время: '25:00'\rВведите время в формате \"ЧЧ:ММ\"!"));

    const int id = editor.VirtualNodeID;
    ASSERT_GT(id, 0);
    const auto row = common::gastreedb::rows(session.IBDatabase1, QStringLiteral("SELECT * FROM VIRTUALNODE WHERE ID = :p1"), {id});
    ASSERT_EQ(row.size(), 1u);
    const QString name = row.front().value(QStringLiteral("NAME")).toString();
    // A virtual device named "Сумма" was seeded, so the new one gets an extended name.
    EXPECT_NE(name, QStringLiteral("Сумма"));
    EXPECT_TRUE(name.startsWith(QStringLiteral("Сумма")));
    EXPECT_EQ(row.front().value(QStringLiteral("CUSTNUM")).toInt(), 11);
    EXPECT_EQ(row.front().value(QStringLiteral("UNITP")).toString().trimmed(), QStringLiteral("бар"));
    EXPECT_EQ(row.front().value(QStringLiteral("UNITT")).toString().trimmed(), QStringLiteral("C"));
    EXPECT_EQ(row.front().value(QStringLiteral("UNITV")).toString().trimmed(), QStringLiteral("m3"));
    EXPECT_EQ(row.front().value(QStringLiteral("DAYBOUNDPR")).toDateTime().time(), QTime(10, 0));
    // Three members, but one with sign 1 and one with -1: the ignored device is kept in the list
    // under another value.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VIRTNODEDEVS WHERE VIRTNODEID = %1 AND SUMSIGN = 1").arg(id)), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VIRTNODEDEVS WHERE VIRTNODEID = %1 AND SUMSIGN = -1").arg(id)), 1);
    // The menu shows this device without a flow, yet it is stored with flow 1.
    EXPECT_EQ(count(QStringLiteral("SELECT FLOWNUM FROM VIRTNODEDEVS WHERE VIRTNODEID = %1 AND DEVNUM = 33445566").arg(id)), 1);
    TreeItem *created = form->tree().selected();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->text(), name);
    EXPECT_EQ(created->parent(), node(QStringLiteral("Бета")));
    EXPECT_EQ(created->imageIndex(), common::GasIcon::Virtual);

    // Reads the saved device back, which shows that all three signs survive the way through the
    // database.
    editor.LoadVirtProperties(id);
    EXPECT_EQ(editor.DeviceListText,
              QStringLiteral("22334455.1 (Сложение), 22334455.2 (Вычитание), 33445566.1 (Не учитывать)"));
}

// The day start reads as a time of day however it is written: with seconds, without leading zeros, with blanks
// around; a text that is no time of day keeps the editor open with the time error.
TEST_F(NodeCommands, VirtualDeviceDayStartTakesAnyWrittenTime)
{
    connect();
    TVirtPropsForm editor(form.get());
    editor.Database = &session.IBDatabase1;
    editor.Tree = &form->tree();
    // An invalid QTime marks an entry that must be refused. "7:5" passes as 07:05, while "9" has
    // no minutes and "10:0x" ends in a letter.
    const struct {
        const char *typed;
        QTime stored;  // invalid: refused
    } cases[] = {{"09:30:15", QTime(9, 30, 15)}, {"7:5", QTime(7, 5)}, {" 10:00 ", QTime(10, 0)},
                 {"25:00", QTime()},             {"9", QTime()},      {"10:0x", QTime()}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case has its own name, so the query below finds only the row of that case.
        const QString name = QStringLiteral("Сумма %1").arg(++n);
        testsupport::ModalDriver modal;
        modal.then([&](QWidget *) { QTimer::singleShot(0, &editor, [&] {
            // At least one member is needed, otherwise OK would be disabled and the time would not
            // be the deciding point.
            editor.pmiAddDeviceClick(QStringLiteral("22334455.1"));
            editor.MainValueListEditor->SetValues(QStringLiteral("Наименование"), name);
            editor.MainValueListEditor->SetValues(QStringLiteral("Начало дня (программное)"), QString::fromLatin1(c.typed));
            editor.OKBtnClick();
            // A refused save leaves the editor open. Closing it here lets Execute() return with
            // Rejected.
            if (editor.isVisible())
                editor.reject();
        }); });
        modal.setFallback([&modal](QWidget *w) {
            if (qobject_cast<QMessageBox *>(w))
                modal.message()(w);
        });
        const int result = editor.Execute(node(QStringLiteral("Бета")), -1);
        const auto rows = common::gastreedb::rows(
            session.IBDatabase1, QStringLiteral("SELECT DAYBOUNDPR FROM VIRTUALNODE WHERE NAME = :p1"), {name});
        if (c.stored.isValid()) {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(modal.boxes.isEmpty()) << modal.boxes.join(u'\n').toStdString();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows.front().value(0).toDateTime().time(), c.stored);
        } else {
            EXPECT_EQ(result, QDialog::Rejected);
            // The message quotes the entry without surrounding blanks, hence trimmed().
            EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("Ошибка ввода|Неправильное время: '") +
                                               QString::fromLatin1(c.typed).trimmed() +
                                               QStringLiteral("'\rВведите время в формате \"ЧЧ:ММ\"!")});
            EXPECT_TRUE(rows.empty());
        }
    }
}

// ---- The device properties dialog.

TEST_F(NodeCommands, DevicePropertiesConvertEveryRowBeforeAnythingChanges)
{
    // The same device is saved three times with different entries, and the expected values build
    // on each other.
    connect();
    TChangeDevForm dialog(form.get());
    dialog.Tree = &form->tree();
    dialog.Database = &session.IBDatabase1;
    // Called by hand before the rows are looked up below.
    dialog.FormCreate();
    // The properties command uses the dialog set here, which gives the test access to its editors.
    frame->ChangeDevForm = &dialog;
    common::TValueListEditor *dev = dialog.vleDeviceInfo, *cx = dialog.vleComplexInfo;
    // Key filters of the phone and lower-bound rows.
    int phone = 0, low = 0;
    ASSERT_TRUE(dev->FindRow(QStringLiteral("Номер телефона"), phone));
    ASSERT_TRUE(dev->FindRow(QStringLiteral("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"), low));
    // The lower bound takes digits, the comma and the backspace, but not the point. The phone row
    // refuses letters and the comma.
    for (const auto &[row, key, taken] : {std::tuple{phone, "5", true}, {phone, "a", false}, {phone, ",", false},
                                          {low, "7", true}, {low, ",", true}, {low, ".", false}, {low, "\b", true}})
        EXPECT_EQ(dev->KeyFilter(row, QString(), QString::fromLatin1(key)), taken) << row << key;

    select(QStringLiteral("№ 22334455.1"));
    // Entered texts and what the database must hold after the attempt, whether it succeeded or
    // not.
    struct Case {
        const char *low, *interval;
        QVariant storedLow, storedInterval;
        bool accepted;
    };
    const Case cases[] = {{"1.5", "???", 1.5, QVariant(), true},
                          {"1,5", "3", 1.5, 3, true},
                          {"2", "x1", 1.5, 3, false}};
    for (const Case &c : cases) {
        testsupport::ModalDriver modal;
        modal.then([&](QWidget *) { QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Свойства прибора - EK290 № 22334455.1"));
            EXPECT_EQ(dialog.PageControl1->currentWidget(), dialog.tsCorrector);
            dev->SetValues(QStringLiteral("Ниж. гр-ца час. потребл. (прогр.) [м3/ч]"), QLatin1String(c.low));
            cx->SetValues(QStringLiteral("Межповерочный интервал [лет]"), QLatin1String(c.interval));
            dialog.BApply->click();
            // Still open means that the save was refused, and the dialog must be closed for the
            // command to return.
            if (dialog.isVisible())
                dialog.BCancel->click();
        }); });
        // Only the message boxes: the dialog itself becomes the active window again between them.
    modal.setFallback([&modal](QWidget *w) {
        // The dialog becomes active again after a message and must not be taken for another box.
        if (qobject_cast<QMessageBox *>(w))
            modal.message()(w);
    });
        frame->actNodePropertiesExecute();
        if (!c.accepted) {
            ASSERT_EQ(modal.boxes.size(), 1) << c.interval;
            EXPECT_TRUE(modal.boxes.front().endsWith(QStringLiteral("Неправильное целое: 'x1'")));
        }
        const auto row = common::gastreedb::rows(
            session.IBDatabase1, QStringLiteral("SELECT FLOWLOWBOUNDPR, COMPLCI FROM DEVICES WHERE DEVNUM = 22334455 AND FLOWNUM = 1"));
        ASSERT_EQ(row.size(), 1u);
        EXPECT_DOUBLE_EQ(row.front().value(0).toDouble(), c.storedLow.toDouble()) << c.low;
        // Checked separately, because a null interval would otherwise read as 0.
        EXPECT_EQ(row.front().value(1).isNull(), c.storedInterval.isNull()) << c.interval;
        if (!c.storedInterval.isNull())
            EXPECT_EQ(row.front().value(1).toInt(), c.storedInterval.toInt());
        // The device object follows the database: unchanged after the refused save.
        EXPECT_DOUBLE_EQ(common::GasDevice(node(QStringLiteral("№ 22334455.1")))->FlowLowBoundPr.toDouble(), c.storedLow.toDouble());
    }
    // The bound belongs to a single flow: saving flow 1 three times left flow 2 without a value.
    EXPECT_TRUE(common::gastreedb::value(session.IBDatabase1,
                                         QStringLiteral("SELECT FLOWLOWBOUNDPR FROM DEVICES WHERE DEVNUM = 22334455 AND FLOWNUM = 2"))
                    .isNull());

    // A QSonic's pages.
    common::ExecIBQueryInTransaction(
        session.IBDatabase1, QStringLiteral("INSERT INTO DEVICES (DEVNUM, FLOWNUM, TYPE, CUSTNUM) VALUES (7001, 1, 'QSonic', 13)"));
    // The device was inserted directly into the database, so the tree is loaded again to get a
    // node for it.
    form->DataAnaliz_Quorvel_Tree(false);
    select(QStringLiteral("QSonic № 7001"));
    testsupport::ModalDriver modal;
    modal.then([&](QWidget *) {
        EXPECT_EQ(dialog.PageControl1->tabText(dialog.PageControl1->indexOf(dialog.tsMeter)), QStringLiteral("Расходомер"));
        EXPECT_EQ(dialog.PageControl1->tabText(dialog.PageControl1->indexOf(dialog.tsCorrector)),
                  QStringLiteral("Корректор\\Вычислитель"));
        // The close is queued, so this handler finishes before the dialog goes away.
        QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
    });
    frame->actNodePropertiesExecute();
}

// Run by hand under xvfb-run with QUORVEL_SCREENSHOTS set: the virtual device editor and the device properties.
TEST_F(NodeCommands, DISABLED_DialogScreenshots)
{
    // Target folder for both pictures; the test fails at once when the variable is not set.
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    ASSERT_FALSE(dir.isEmpty());
    connect();
    TVirtPropsForm editor(form.get());
    editor.Database = &session.IBDatabase1;
    editor.Tree = &form->tree();
    {
        testsupport::ModalDriver modal;
        modal.then([&](QWidget *) { QTimer::singleShot(0, &editor, [&] {
            editor.pmiAddDeviceClick(QStringLiteral("Добавить все"));
            QTest::qWait(300);
            editor.grab().save(dir + QStringLiteral("/virtual-device.png"));
            // Closes without saving, so the virtual device is only shown and never stored.
            editor.reject();
        }); });
        editor.Execute(node(QStringLiteral("Бета")), -1);
    }
    TChangeDevForm dialog(form.get());
    dialog.Tree = &form->tree();
    dialog.Database = &session.IBDatabase1;
    dialog.FormCreate();
    select(QStringLiteral("№ 22334455.1"));
    testsupport::ModalDriver modal;
    modal.then([&](QWidget *) {
        QTest::qWait(300);
        dialog.grab().save(dir + QStringLiteral("/device-properties.png"));
        QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
    });
    // Opens the dialog directly, not through the properties command, and returns once the queued
    // reject has run.
    dialog.exec();
}
