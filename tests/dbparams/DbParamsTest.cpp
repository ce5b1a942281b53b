/*
 * Drives the connection parameters window through its widgets and compares what it shows with what
 * ends up in the ini file. The ini is written to a temporary program folder before the form is
 * shown, because showing the form is what loads it. Saved keys are read back from the file with
 * key(), and codes posted to other programs are collected by BusPeer. Where a click raises a
 * message box, its answer is queued in the driver beforehand, and the driver's lists then tell
 * which boxes and windows appeared.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "common/DbConnectTestSupport.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "common/PasswordCipher.h"
#include "dbparams/DbParams.h"
#include "dbparams/gui/DbParamsForm.h"
#include "platform/MessageBus.h"

using namespace quorvel;
using namespace quorvel::testing;
using dbparams::gui::TForm1;

namespace {

const QString kCaption = QStringLiteral("КВОРВЕЛ - Параметры подключения к БД");

// An absent key yields "<missing>", which differs from the expected texts, so an equality check
// fails on a key that was never written.
QString key(const QString &ini, const QString &name, const QString &fallback = "<missing>")
{
    return common::IniFile(ini).readString("DatabaseConnection", name, fallback);
}

// A window of another program on the bus that records the codes posted to it.
struct BusPeer
{
    platform::BusWindow window;
    QList<int> codes;
    BusPeer(const QString &className, const QString &caption) : window(className, caption)
    {
        // The lambda keeps the address of this object, so a BusPeer must not be copied or moved
        // once built. The connection ends with window, its sender.
        QObject::connect(&window, &platform::BusWindow::messageReceived,
                         [this](int code, qint64, qint64) { codes << code; });
    }
};

}  // namespace

class DbParamsTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object per test, so neither the folder nor the driver's
    // records carry over from one test to the next.
    TempAppFolder app;
    ModalDriver driver;
};

TEST_F(DbParamsTest, FirstActivationFillsMissingKeysAndApplySavesTheShownKeysAndNotifies)
{
    // The file exists but lacks the DatabaseConnection section, so activation has to fill in
    // defaults instead of reporting a missing file.
    writeBytes(app.ini(), "[Other]\r\nA=1\r\n");
    {
        // The inner scope destroys this form before the ini is changed below, so the second form
        // starts from the changed file.
        TForm1 form;
        form.show();
        EXPECT_EQ(form.fneQuorvelIni->text(), app.ini());
        EXPECT_EQ(form.quorvelIni(), app.ini());
        // The three shown groups and the hidden ones got their defaults, the passwords enciphered.
        for (const char *name : {"Local", "Server", "ModBus"}) {
            EXPECT_EQ(key(app.ini(), QString(name) + "Login"), "SYSDBA");
            // Decrypting shows that the right password was stored; the inequality that follows
            // shows that it was not stored in plain form.
            EXPECT_EQ(common::DecryptQuorvelServerPassword(key(app.ini(), QString(name) + "Password")),
                      common::defaultDatabasePassword());
            EXPECT_NE(key(app.ini(), QString(name) + "Password"), common::defaultDatabasePassword());
        }
        EXPECT_EQ(key(app.ini(), "LocalDatabase"), common::defaultLocalDatabase());
        EXPECT_EQ(form.Local.database->text(), common::ExcludeLocalhostFromDbName(common::defaultLocalDatabase()));
        // Modbus is edited; MMS is shown and follows the server database, whose error it shares.
        EXPECT_TRUE(form.ModBus.box->isEnabled());
        EXPECT_TRUE(form.ModBus.database->isEnabled() && !form.ModBus.database->isReadOnly());
        EXPECT_FALSE(form.Mms.box->isHidden());
        EXPECT_TRUE(form.Mms.box->isEnabled());
        EXPECT_TRUE(form.Mms.database->isReadOnly());
        EXPECT_TRUE(form.Ririzi.box->isHidden());
    }

    common::WriteIni(app.ini(), "DatabaseConnection", "MMSDatabase", "mms.fdb");
    // The Ririzi group is hidden, so this marker must come through the save below unchanged.
    common::WriteIni(app.ini(), "DatabaseConnection", "RiriziPassword", "kept");
    // Both windows have to be on the bus before the click, because the codes are posted while the
    // form is being applied.
    BusPeer analysis("TQuorvel_DataAnForm", "КВОРВЕЛ - Анализ");
    BusPeer settings("TfrmSettings", "Настройки");
    TForm1 form;
    form.show();
    EXPECT_EQ(form.Mms.database->text(), "mms.fdb");
    // Until this edit the MMS field keeps its own loaded value, "mms.fdb"; the edit overwrites it
    // at once. The MMS password stays independent and is saved separately.
    form.Server.database->setText("127.0.0.1/3050:/srv/Quorvel.fdb");
    EXPECT_EQ(form.Mms.database->text(), "127.0.0.1/3050:/srv/Quorvel.fdb");
    form.Server.password->setText("secret");
    form.ModBus.database->setText("127.0.0.1/3050:/srv/Modbus.fdb");
    form.Mms.password->setText("mmssecret");
    form.btn2->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(key(app.ini(), "ServerDatabase"), "127.0.0.1/3050:/srv/Quorvel.fdb");
    EXPECT_EQ(common::DecryptQuorvelServerPassword(key(app.ini(), "ServerPassword")), "secret");
    EXPECT_EQ(key(app.ini(), "LocalDatabase"), common::defaultLocalDatabase());  // unedited: stored form
    EXPECT_EQ(key(app.ini(), "ModBusDatabase"), "127.0.0.1/3050:/srv/Modbus.fdb");
    EXPECT_EQ(key(app.ini(), "MMSDatabase"), "127.0.0.1/3050:/srv/Quorvel.fdb");
    EXPECT_EQ(common::DecryptQuorvelServerPassword(key(app.ini(), "MMSPassword")), "mmssecret");
    EXPECT_EQ(key(app.ini(), "RiriziPassword"), "kept");
    // Bus messages arrive through the event loop, so the test waits up to ten seconds. Comparing
    // whole lists also rejects an extra code that has arrived by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return analysis.codes == QList<int>{1344} && settings.codes == QList<int>{1128}; },
                                10000));
    EXPECT_EQ(driver.windows, QStringList{});
}

TEST_F(DbParamsTest, ApplyWithoutReceiversEndsTheProgram)
{
    writeBytes(app.ini(), "[DatabaseConnection]\r\n");
    TForm1 form;
    form.show();
    form.btn2->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(driver.windows, QStringList{});
}

TEST_F(DbParamsTest, MissingFileShowsAHintAndRefusesTheSave)
{
    TForm1 form;
    form.show();  // no Quorvel.ini in the program folder: the hint, nothing loaded
    EXPECT_TRUE(form.quorvelIni().isEmpty());
    EXPECT_EQ(form.Local.login->text(), "SYSDBA");
    // click() runs the handler to its end before returning, and a modal box holds it up, so the
    // answer must be queued first.
    driver.then(driver.message());
    form.btn2->click();
    EXPECT_EQ(driver.boxes, QStringList{"Предупреждение|Файл не найден: " + app.ini()});
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(QFile::exists(app.ini()));
}

TEST_F(DbParamsTest, AnotherChosenFileStaysChosenOverLaterActivations)
{
    writeBytes(app.ini(), "[DatabaseConnection]\r\nServerDatabase=first\r\n");
    const QString other = app.dir.filePath("other/Quorvel.ini");
    QDir().mkpath(QFileInfo(other).path());
    writeBytes(other, "[DatabaseConnection]\r\nServerDatabase=second\r\n");
    TForm1 form;
    form.show();
    EXPECT_EQ(form.Server.database->text(), "first");
    form.fneQuorvelIni->setText(other);
    form.LoadCustomDBConnectionDataFromINI();
    EXPECT_EQ(form.Server.database->text(), "second");
    // This edit is not saved yet. If the next activation loaded the file again, the field would go
    // back to "second".
    form.Server.database->setText("edited");
    form.FormActivate();
    EXPECT_EQ(form.fneQuorvelIni->text(), other);
    EXPECT_EQ(form.Server.database->text(), "edited");
    EXPECT_TRUE(form.SaveCustomDBConnectionDataToINI());
    EXPECT_EQ(key(other, "ServerDatabase"), "edited");
    // The save follows the path in the field, so the program folder's own file keeps its first
    // value.
    EXPECT_EQ(key(app.ini(), "ServerDatabase"), "first");
}

TEST_F(DbParamsTest, HelpShowsTheConnectionStringFormat)
{
    TForm1 form;
    const QStringList lines = form.DBInfoForm->lblInfo->text().split('\n');
    EXPECT_EQ(form.DBInfoForm->windowTitle(), "Формат строки подключения БД КВОРВЕЛ");
    EXPECT_EQ(lines[0], "Формат строки подключения к БД КВОРВЕЛ (СУБД Firebird):");
    EXPECT_EQ(lines[2], "\t<строка подключения к БД> ::= [<сервер>[/<порт>]:]<БД>");
    EXPECT_EQ(lines[7], QString(" Примеры ") + QChar('c') + "трок подключения к БД КВОРВЕЛ:");  // a Latin c
    EXPECT_TRUE(lines.last().contains("/38011:"));
}

TEST_F(DbParamsTest, TestButtonsOpenTheDatabaseAsEdited)
{
    const QString file = app.dir.filePath("Quorvel.fdb");
    testsupport::copyTemplateDatabase(file);
    writeBytes(app.ini(), "[DatabaseConnection]\r\n");
    TForm1 form;
    form.show();
    // The path is only typed into the field and never saved, so a success proves that the button
    // tests the widget's text and not the ini.
    form.Local.database->setText(file);
    driver.then(driver.message()).then(driver.message());
    form.Local.test->click();
    form.Local.database->setText(app.dir.filePath("missing.fdb"));
    form.Local.test->click();
    EXPECT_EQ(driver.boxes, (QStringList{kCaption + "|Успешно!", kCaption + "|Ошибка!"}));
}

TEST_F(DbParamsTest, WrongServerPasswordFails)
{
    QUORVEL_REQUIRE_TEST_SERVER(server);
    const QString file = app.dir.filePath("Server.fdb");
    testsupport::copyTemplateDatabase(file);
    const QString name = server->server + ":" + file;
    // The correct password is tried first, so that the failure after it can only come from the
    // changed password and not from the server or the file.
    EXPECT_EQ(common::InterbaseDatabaseExists(name, "SYSDBA", server->password), "OK");
    const QString wrong = common::InterbaseDatabaseExists(name, "SYSDBA", server->password + "x");
    EXPECT_TRUE(wrong.startsWith("Ошибка: ")) << wrong.toStdString();
    // The prefix alone is not enough: some error text has to follow it.
    EXPECT_GT(wrong.size(), QString("Ошибка: ").size());

    writeBytes(app.ini(), "[DatabaseConnection]\r\n");
    TForm1 form;
    form.show();
    form.Server.database->setText(name);
    form.Server.password->setText(server->password + "x");
    driver.then(driver.message());
    form.Server.test->click();
    EXPECT_EQ(driver.boxes, QStringList{kCaption + "|Ошибка!"});
}
