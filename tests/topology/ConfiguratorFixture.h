#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "common/DbConnectTestSupport.h"
#include "common/FirebirdUtils.h"
#include "platform/MessageBus.h"
#include "topology/TopologyRefs.h"
#include "topology/gui/TopologyMainForm.h"

namespace quorvel::topology {

// The configurator on the loopback server: a server database copied from the template with an
// administrator and an operator, the program folder's Quorvel.ini, a scheduler window on the bus counting
// wake-ups, and autostart entries in a folder of the test's own.
class ConfiguratorTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    const std::optional<testing::TestServer> server = testing::testServer();
    if (!server) {
      if (qEnvironmentVariable("CI") == QLatin1String("true"))
        FAIL() << "QUORVEL_TEST_FB_SERVER is not set";
      GTEST_SKIP() << "QUORVEL_TEST_FB_SERVER not set";
    }
    const QString name = folder.useServerDatabase(*server);
    ASSERT_TRUE(common::OpenInterbaseDatabase(admin, name, "SYSDBA", server->password));
    testing::setUsers(admin, {{"QuorvelADMIN", "adminpw1"}, {"operator", "operpw1"}});
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(autostart.path()));
    TTopologySession::Instance() = TTopologySession();
    spy = std::make_unique<QSignalSpy>(&scheduler, &platform::BusWindow::messageReceived);
    driver.setFallback([this](QWidget *w) {  // an unexpected window is recorded and closed
      if (auto *box = qobject_cast<QMessageBox *>(w)) {
        driver.boxes << "unexpected|" + box->text();
        QMetaObject::invokeMethod(box->buttons().first(), &QAbstractButton::click, Qt::QueuedConnection);
      } else {
        driver.boxes << QString("unexpected|") + w->metaObject()->className();
        QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
      }
    });
  }
  void TearDown() override
  {
    form.reset();
    qunsetenv("XDG_CONFIG_HOME");
  }

  // Starts the main window and logs in; the exit code of a refused start lands in exitCode.
  bool start(const QString &password, const std::vector<testsupport::ModalDriver::Handler> &after = {})
  {
    driver.then(testsupport::ModalDriver::login(password));
    for (const auto &handler : after)
      driver.then(handler);
    form = std::make_unique<TMainForm>();
    form->EndProgram = [this](int code) { exitCode = code; };
    return form->actFileConnectToDB();
  }
  void sql(const QString &text, const QVariant &params = {})
  {
    ASSERT_TRUE(common::ExecIBQueryInTransaction(admin, text, params)) << text.toStdString();
  }
  QVariant value(const QString &text, const QVariant &params = {})
  {
    common::Restart_Transaction(admin);
    return common::GetQueryAloneFieldValue(admin, text, params, QVariant());
  }
  int wakes()
  {
    QTest::qWait(400);
    return int(spy->count());
  }

  testing::ProgramFolder folder;
  QTemporaryDir autostart;
  common::FirebirdDatabase admin;
  platform::BusWindow scheduler{kSchedulerWindowClass, "Планировщик"};
  std::unique_ptr<QSignalSpy> spy;
  testsupport::ModalDriver driver;
  std::unique_ptr<TMainForm> form;
  int exitCode = -1;
};

}  // namespace quorvel::topology
