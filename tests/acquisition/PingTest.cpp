// Ping of a PC and the small helpers of the communication manager.

#include "acquisition/manager/Ping.h"
#include "common/FirebirdDatabase.h"
#include "common/FirebirdUtils.h"
#include "common/PasswordCipher.h"
#include "common/QuorvelIni.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <netdb.h>

using namespace quorvel::acquisition;
using quorvel::testsupport::TempAppFolder;

// Checks PingHost, two small conversion helpers and the test for the server administrator.
// PingHost answers with a state in text form and puts a system code in its status argument. The
// administrator check opens a real test database and asks for the password through a prompt
// object, which PasswordPrompt replaces so that no window is needed.
TEST(PingHost, States)
{
    // Starts at a value no check expects, so the 0 below proves that PingHost writes the status
    // even when it has neither name nor address to try.
    int status = -7;
    EXPECT_EQ(PingHost("", "", status), "2");
    EXPECT_EQ(status, 0);

    EXPECT_EQ(PingHost("no-such-host.invalid", "", status), "3");
    // Which code comes back for an unknown name depends on the resolver and the network, so any of
    // the three will do.
    EXPECT_TRUE(status == EAI_NONAME || status == EAI_AGAIN || status == EAI_FAIL) << status;
    EXPECT_FALSE(SystemErrorText(status).isEmpty());

    EXPECT_EQ(PingHost("", "127.0.0.1", status), "0");
    // The status still held the resolver's code from the call before; success has to set it back
    // to 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PingHost("localhost", "", status), "0");
}

TEST(RusCharToBit, Values)
{
    // A null value and an empty text both give an empty bit rather than "0", so "not set" stays
    // apart from "no".
    const struct
    {
        QVariant value;
        const char *bit;
    } cases[] = {{QVariant(), ""}, {QString(), ""}, {"N", "0"}, {"Y", "1"}, {"Yes", "1"}, {"No", "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(RusCharToBit(c.value), c.bit) << c.value.toString().toStdString();
    // Case and leading spaces count: "y" and " Y" are refused although "Y" is accepted.
    for (const char *bad : {"no", "y", "X", " Y"}) {
        try {
            RusCharToBit(QString(bad));
            // Reached only if nothing was thrown; the loop still goes on to the other values.
            ADD_FAILURE() << bad;
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "RusCharToBit: неверный аргумент!");
        }
    }
}

TEST(LastErrorText, ReportsTheThreadsLastCode)
{
    // Set right before the check, since any library call in between may change errno.
    errno = ENOENT;
    EXPECT_TRUE(LastErrorText().startsWith(QString::number(ENOENT) + ":WinErr:")) << LastErrorText().toStdString();
}

namespace {

// Answers the login window with a fixed password, counting the windows.
class PasswordPrompt : public quorvel::common::HeadlessDbConnectPrompt
{
public:
    // An empty optional stands for a cancelled login window.
    explicit PasswordPrompt(std::optional<QString> password) : m_password(std::move(password)) {}
    std::optional<QString> askServerPassword(quorvel::common::FirebirdDatabase &) override
    {
        ++asked;
        return m_password;
    }
    int asked = 0;

private:
    std::optional<QString> m_password;
};

}  // namespace

class ServerAdministrator : public quorvel::testsupport::DatabaseTest
{
protected:
    TempAppFolder program;
};

TEST_F(ServerAdministrator, OnlyTheAdministratorPasses)
{
    quorvel::common::Quorvel_INIWrite("DatabaseConnection", "ServerDatabase", dbPath());
    QSqlQuery q(db());
    // Leaves only the two users added below, so no row from the template can match a password.
    ASSERT_TRUE(q.exec("DELETE FROM USERS")) << q.lastError().text().toStdString();
    for (const auto &[name, word] : {std::pair{"QuorvelADMIN", "adminpw1"}, std::pair{"OPERATOR", "operpw1"}})
        ASSERT_TRUE(q.exec(QString("INSERT INTO USERS (USERNAME, ENCWORD) VALUES ('%1', '%2')")
                               .arg(name, quorvel::common::EncryptQuorvelServerPassword(word))))
            << q.lastError().text().toStdString();

    const struct
    {
        // The operator's password is valid for a user of the database but must still not pass as
        // the administrator's.
        std::optional<QString> password;
        bool admin;
    } cases[] = {{QString("adminpw1"), true}, {QString("operpw1"), false}, {std::nullopt, false}};
    for (const auto &c : cases) {
        PasswordPrompt prompt(c.password);
        EXPECT_EQ(IsServerAdministrator(dbPath(), prompt), c.admin) << c.password.value_or("cancel").toStdString();
        // Shows that the answer came by way of the prompt; how often it may ask again is left
        // open.
        EXPECT_GE(prompt.asked, 1);
    }
    // The right password is at hand here, so the refusal can only come from the missing database,
    // and it must come before anybody is asked.
    PasswordPrompt prompt(QString("adminpw1"));
    EXPECT_FALSE(IsServerAdministrator(tempPath("missing/none.fdb"), prompt));
    EXPECT_EQ(prompt.asked, 0);
}
