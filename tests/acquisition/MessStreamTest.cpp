// Stream framing over real loopback connections, and a framer fed broken and hostile bytes.

#include "acquisition/protocol/MessCodes.h"
#include "acquisition/protocol/MessStream.h"

#include "common/Win1251.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace quorvel::acquisition;

namespace {

constexpr int kWaitMs = 5000;  // generous: the machine may be busy

// A connected pair over 127.0.0.1: the client writes, the server side reads through a framer.
struct LoopbackPair {
  QTcpServer server;
  QTcpSocket client;
  QTcpSocket *accepted = nullptr;
  std::unique_ptr<TMessSocketReader> reader;
  std::unique_ptr<QSignalSpy> frames;
  QStringList log;

  bool open()
  {
    if (!server.listen(QHostAddress::LocalHost))
      return false;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!client.waitForConnected(kWaitMs) || !server.waitForNewConnection(kWaitMs))
      return false;
    accepted = server.nextPendingConnection();
    reader = std::make_unique<TMessSocketReader>(accepted, [this](const QString &line) { log << line; });
    frames = std::make_unique<QSignalSpy>(reader.get(), &TMessSocketReader::frameReceived);
    return true;
  }
  void send(const QByteArray &bytes)
  {
    client.write(bytes);
    client.waitForBytesWritten(kWaitMs);
  }
  // Waits until `count` frames arrived, then a little longer for any that should not.
  bool waitFrames(int count)
  {
    const bool ok = QTest::qWaitFor([&] { return frames->count() >= count; }, kWaitMs);
    QTest::qWait(200);
    return ok && frames->count() == count;
  }
  QString frame(int i) const { return frames->at(i).at(0).toString(); }
};

TMessQuorvel message(int code, const QString &body)
{
  TMessQuorvel m;
  m.MessSenderName = QStringLiteral("Quorveleader_12345");
  m.GetMessQuorvelSender();
  MakeMessQuorvelReceiver(QLatin1String(Quorvel_Scheduler), QString(), QStringLiteral("127.0.0.1"),
                          QStringLiteral("46000"), m);
  m.MessCode = EvIntToStr(code);
  m.MessNote = EvDecoder(code);
  m.MessBody = body;
  return m;
}

QByteArray bytesOf(int code, const QString &body)
{
  TMessQuorvel m = message(code, body);
  return MessFrameBytes(m);
}

}  // namespace

TEST(MessStream, TwoFramesInOneWriteGiveTwoMessages)
{
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  pair.send(bytesOf(Quorveleader_Start, QString()) + bytesOf(Quorveleader_ApplyParam, QStringLiteral("a=1")));
  ASSERT_TRUE(pair.waitFrames(2));
  TMessQuorvel first, second;
  first.SetMessQuorvelComplete(pair.frame(0));
  EXPECT_EQ(first.MessSenderName, QStringLiteral("Quorveleader_12345"));
  second.SetMessQuorvelComplete(pair.frame(1));
  EXPECT_EQ(first.MessCode, QStringLiteral("7101"));
  EXPECT_EQ(second.MessCode, QStringLiteral("7103"));
  EXPECT_EQ(second.MessBody, QStringLiteral("a=1"));
  EXPECT_TRUE(pair.log.isEmpty()) << pair.log.join(u'\n').toStdString();
}

// A handler that pauses with the event loop running (as every protocol pause does): frames that arrive
// meanwhile are handled once it returns, without waiting for more traffic.
TEST(MessStream, FramesArrivingWhileAHandlerPausesAreHandledAfterIt)
{
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  QStringList handled;
  QObject::connect(pair.reader.get(), &TMessSocketReader::frameReceived, [&](const QString &frame) {
    handled << TMessQuorvel::GetMessObj(QStringLiteral("MessCode"), {}, frame);
    if (handled.size() == 1) {
      pair.send(bytesOf(Quorveleader_ApplyParam, QString()));
      pair.send(bytesOf(Quorveleader_Stop, QString()));
      QTest::qWait(300);
    }
  });
  pair.send(bytesOf(Quorveleader_Start, QString()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return handled.size() == 3; }, kWaitMs)) << handled.join(u',').toStdString();
  EXPECT_EQ(handled, QStringList({"7101", "7103", "7201"}));
}

TEST(MessStream, SenderOfAConnection)
{
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  TMessQuorvel m;
  MakeMessQuorvelSender(QLatin1String(Quorvel_Scheduler), m, pair.client);
  EXPECT_EQ(m.MessSenderPORT, QString::number(pair.server.serverPort()));  // a client's remote port
  EXPECT_EQ(m.MessSenderHWND, QString::number(pair.client.socketDescriptor()));
  EXPECT_EQ(m.MessSender, MakeAgentString(QStringLiteral("Quorvel_Scheduler"), m.MessSenderHWND, m.MessSenderIP,
                                          m.MessSenderPORT));
  MakeMessQuorvelSender(QLatin1String(Quorvel_Connect_CenterSRV), m, *pair.accepted);
  EXPECT_EQ(m.MessSenderPORT, QString::number(pair.client.localPort()));  // the server's socket of one client
  m.MessCode = EvIntToStr(Quorvel_Ev_Connect_Center_Active);
  ASSERT_TRUE(SendMessQuorvel(*pair.accepted, m));
  QByteArray received;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        received += pair.client.readAll();
        return received.endsWith('*');
      },
      kWaitMs));
  TMessQuorvel got;
  got.SetMessQuorvelComplete(quorvel::common::fromWin1251(received));
  EXPECT_EQ(got.MessCode, QStringLiteral("5101"));
  EXPECT_EQ(got.MessSenderName, QStringLiteral("Quorvel_Connect_CenterSRV"));
}

// The end of a connection: a frame the peer sent just before it hung up is still taken; a socket its owner
// closes (as a program does on its way out) is not read again, so Qt warns of no read on a closed device.
TEST(MessStream, AConnectionsEndTakesTheLastFrameAndReadsNoClosedSocket)
{
  QStringList warnings;
  static QStringList *sink = nullptr;
  sink = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
    *sink << text;
  });
  {
    LoopbackPair pair;
    ASSERT_TRUE(pair.open());
    pair.send(bytesOf(Quorveleader_Stop, QStringLiteral("last")));
    pair.client.disconnectFromHost();
    ASSERT_TRUE(pair.waitFrames(1));
    EXPECT_EQ(TMessQuorvel::GetMessObj(QStringLiteral("MessBody"), {}, pair.frame(0)), QStringLiteral("last"));
  }
  {
    LoopbackPair pair;
    ASSERT_TRUE(pair.open());
    pair.send(bytesOf(Quorveleader_Start, QString()));
    ASSERT_TRUE(pair.waitFrames(1));
    pair.accepted->close();
    EXPECT_EQ(pair.accepted->state(), QAbstractSocket::UnconnectedState);
    QCoreApplication::processEvents();
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.filter(QStringLiteral("QIODevice")).isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST(MessStream, FrameSplitOverThreeWritesGivesOne)
{
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  const QByteArray bytes = bytesOf(Quorveleader_Stop, QStringLiteral("Считыватель * звёздочка"));
  pair.send(bytes.left(5));  // inside the length field
  QTest::qWait(150);
  pair.send(bytes.mid(5, 40));
  QTest::qWait(150);
  EXPECT_EQ(pair.frames->count(), 0);
  pair.send(bytes.mid(45));
  ASSERT_TRUE(pair.waitFrames(1));
  TMessQuorvel got;
  got.SetMessQuorvelComplete(pair.frame(0));
  EXPECT_EQ(got.MessBody, QStringLiteral("Считыватель * звёздочка"));
  EXPECT_EQ(got.MessNote, QStringLiteral("Считыватель завершил работу"));
}

TEST(MessStream, CyrillicBodyWithBracketAndStarComesBackWhole)
{
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  const QString body = QStringLiteral("Номер прибора считан)\r\n*\r\nконец*");
  TMessQuorvel sent = message(Quorveleader_Stop_Err_Dev_Num_Err, body);
  const QByteArray bytes = MessFrameBytes(sent);
  EXPECT_EQ(bytes.mid(1, 8).toInt(), bytes.size());  // the length counts the bytes on the wire
  pair.send(bytes);
  ASSERT_TRUE(pair.waitFrames(1));
  TMessQuorvel got;
  got.SetMessQuorvelComplete(pair.frame(0));
  EXPECT_EQ(got.MessBody, body);
  EXPECT_EQ(got.MessNote, sent.MessNote);
  EXPECT_EQ(got.MessSize, QString::number(body.size()));
}

TEST(MessStream, BytesBeforeAFrameAreSkippedAndLogged)
{
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  pair.send(QByteArray("garbage ~12# noise") + bytesOf(Quorvel_Ev_Scheduler_Connect, QString()));
  ASSERT_TRUE(pair.waitFrames(1));
  TMessQuorvel got;
  got.SetMessQuorvelComplete(pair.frame(0));
  EXPECT_EQ(got.MessCode, QStringLiteral("4103"));
  EXPECT_FALSE(pair.log.isEmpty());
}

TEST(MessStream, WrongLengthDropsOnlyThatFrame)
{
  QStringList log;
  TMessFramer framer([&](const QString &line) { log << line; });
  QByteArray bad = bytesOf(Quorveleader_Stop, QStringLiteral("x"));
  bad.replace(1, 8, QByteArray("00000030"));  // the length does not end on "*"
  framer.append(bad + bytesOf(Quorveleader_Stop_Err, QStringLiteral("y")));
  const std::optional<QString> frame = framer.next();
  ASSERT_TRUE(frame.has_value());
  TMessQuorvel got;
  got.SetMessQuorvelComplete(*frame);
  EXPECT_EQ(got.MessCode, QStringLiteral("7202"));
  EXPECT_FALSE(framer.next().has_value());
  EXPECT_EQ(framer.pending(), 0);
  EXPECT_FALSE(log.isEmpty());
}

TEST(MessStream, HostileBytesNeverStallOrCrashTheFramer)
{
  const QByteArray good = bytesOf(Quorvel_Ev_Scheduler_Ask_Free_Channel, QStringLiteral("body"));
  const QList<QByteArray> hostile{
      QByteArray("~"),          QByteArray("~0000"),       QByteArray("~99999999#"), QByteArray("~00000005#*"),
      QByteArray("~0000001a#"), QByteArray(100, '~'),      QByteArray(1000, '\0'),   QByteArray("*~*~*#"),
      QByteArray("~00000011#*"),
  };
  for (const QByteArray &h : hostile) {
    TMessFramer framer;
    framer.append(h);
    while (framer.next()) {
    }
    // A broken start must not hold back the next good frame beyond the bytes it claims.
    framer.append(good);
    int found = 0;
    for (int i = 0; i < 3; ++i)
      while (const std::optional<QString> f = framer.next())
        found += f->contains(QLatin1String("MessBody(body)|")) ? 1 : 0;
    EXPECT_EQ(found, 1) << h.left(20).toStdString();
  }

  // Random bytes, good frames between them, fed in random pieces: every good frame comes out once.
  QRandomGenerator random(2026);
  QByteArray stream;
  int goodCount = 0;
  for (int i = 0; i < 50; ++i) {
    QByteArray noise(random.bounded(20), '\0');
    for (char &c : noise)
      c = char("~#*0123456789ab"[random.bounded(15)]);
    stream += noise + good;
    ++goodCount;
  }
  TMessFramer framer;
  int found = 0;
  for (qsizetype at = 0; at < stream.size();) {
    const int piece = random.bounded(1, 64);
    framer.append(stream.mid(at, piece));
    at += piece;
    while (const std::optional<QString> f = framer.next())
      found += f->contains(QLatin1String("MessBody(body)|")) ? 1 : 0;
  }
  EXPECT_GE(found, goodCount - 5);  // noise may forge a header that swallows a frame now and then
  EXPECT_LE(found, goodCount);
}
