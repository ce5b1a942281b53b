// The scheduler's link against the real central router on loopback, with a communication-manager client
// played by a test peer.

#include "SchedulerTestSupport.h"

#include "RouterPeer.h"
#include "acquisition/manager/CentralRouter.h"
#include "acquisition/protocol/StructuredLog.h"

using namespace quorvel;
using namespace quorvel::acquisition;
using namespace quorvel::testsupport;

namespace {

class SchedulerWithRouter : public SchedulerFixture {
protected:
  void SetUp() override
  {
    SchedulerFixture::SetUp();
    router.LocalAddress = "127.0.0.1";
    ASSERT_TRUE(router.Activate(0, QHostAddress::LocalHost));
  }
  bool registered(const char *name) const
  {
    for (const QString &agent : router.ListBox1.stringList())
      if (agent.contains(QLatin1String(name)))
        return true;
    return false;
  }

  TStructuredLog routerLog;
  TCentralRouter router{&routerLog, false, clock};
};

}  // namespace

TEST_F(SchedulerWithRouter, ChannelQuestionGrantAndRefusalThroughTheRouter)
{
  addRouterRow(router.ServerPort());
  ASSERT_TRUE(link->OpenTheGateway());
  ASSERT_TRUE(QTest::qWaitFor([&] { return registered(Quorvel_Scheduler); }, kPeerWaitMs));

  RouterPeer client(Quorvel_Connect_CenterCl);
  ASSERT_TRUE(client.connectTo(router.ServerPort()));
  client.send(Quorvel_Ev_Cl_Connect_Center_Connect, router.rMessAbonentCenterSRV_SRV.RMessAbonent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return registered(Quorvel_Connect_CenterCl); }, kPeerWaitMs));

  // 4113 reaches the client; its grant comes back to the scheduler as the worker's channel.
  st->SetPermissionToLaunch(false);
  link->CheckFreeChannel();
  auto ask = client.waitFor(Quorvel_Ev_Scheduler_Ask_Free_Channel);
  ASSERT_TRUE(ask);
  client.send(Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree, ask->MessSender, "TCP/IP|0|10.0.0.5:4001||");
  ASSERT_TRUE(QTest::qWaitFor([&] { return st->PermissionToLaunch(); }, kPeerWaitMs));
  EXPECT_EQ(st->Channel().FsPortType, "TCP/IP");
  EXPECT_EQ(st->Channel().FiChannelComPort, 4001);

  // The next question is refused by the only client: the router tells the scheduler no channel is free.
  link->AskNextChannel();
  ask = client.waitFor(Quorvel_Ev_Scheduler_Ask_Free_Channel);
  ASSERT_TRUE(ask);
  client.send(Quorvel_Ev_Cl_Connect_Center_NotFreeCh, ask->MessSender);
  TReaderError error;
  ASSERT_TRUE(QTest::qWaitFor([&] { return st->TakeReaderError(error); }, kPeerWaitMs));
  EXPECT_EQ(error.FErrorCode, Quorvel_Ev_Scheduler_NotFreeCh);
  EXPECT_FALSE(st->PermissionToLaunch());

  // Leaving: the router forgets the scheduler.
  link->MainFormCloseHook(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !registered(Quorvel_Scheduler); }, kPeerWaitMs));
}
