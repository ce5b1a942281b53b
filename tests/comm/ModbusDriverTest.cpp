// The Modbus serial driver against the Modbus slave simulator on a pty.
#include "comm/ModbusTestSupport.h"
#include "modbussim/ModbusSpoiler.h"
#include "pty/PtyPeer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::comm;
using namespace quorvel::testing;
using sim::ModbusFault;
using sim::ModbusFraming;

namespace {

const QString kNoAnswer = QStringLiteral(
    "Нет ответа! Проверьте правильность подключения и посмотрите настройки соединения и попробуйте еще раз!");

TEST(ModbusDriver, FunctionsItDoesNotOffer)
{
  ModbusLink link;
  for (const int fn : {mbReceive, fnDisconnect, fnSpecialFunc3, fnConnect})
    EXPECT_EQ(link.driver.call(fn), stOrderUnkown) << fn;
  qint64 p1 = 0, p2 = 0;
  QString none;
  EXPECT_EQ(link.driver.DriverProc(fnGetPropertys, none, p1, p2), 0);
  EXPECT_EQ(p1, prNone);
  EXPECT_EQ(p2, 204);
}

TEST(ModbusDriver, ClosedPortRefusesSendAndReceive)
{
  ModbusLink link;
  ASSERT_TRUE(link.opened);
  link.driver.call(fnClose);
  link.prepare(1, 0, 1);
  EXPECT_EQ(link.send(), stNotOpened);
  EXPECT_EQ(link.receive(), stNotOpened);
  EXPECT_TRUE(link.sim.received().isEmpty());
}

TEST(ModbusDriver, EachReplyReachesItsDecoderWithItsRequestsRegister)
{
  ModbusLink link;
  ASSERT_TRUE(link.opened);
  qint64 count = 0;
  link.prepare(1, 300, 2);
  ASSERT_EQ(link.send(), 0);
  EXPECT_EQ(link.receive(&count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(link.exchange(1, 820, 1), 0);
  ASSERT_EQ(link.decoders.replies.size(), 2);
  EXPECT_EQ(link.decoders.families, QStringList({QStringLiteral("ek"), QStringLiteral("ek")}));
  // Register r holds r + 1 in the stock EK content.
  EXPECT_EQ(link.decoders.replies[0].priem_String.toHex(' '), QByteArray("01 03 04 01 2d 01 2e"));
  EXPECT_EQ(link.decoders.replies[0].AdrParamInt, 300);
  EXPECT_EQ(link.decoders.replies[1].AdrParamInt, 820);
  EXPECT_EQ(link.ctx.AdrParamInt, 820);

  // The family follows the selected device.
  link.ctx.boolQS = true;
  link.ctx.nameQS = QStringLiteral("FC1 №2");
  ASSERT_EQ(link.exchange(1, 1000, 2), 0);
  link.ctx.nameQS = QStringLiteral("QSonic-1");
  ASSERT_EQ(link.exchange(1, 1, 1), 0);
  EXPECT_EQ(link.decoders.families.mid(2), QStringList({QStringLiteral("fc1"), QStringLiteral("qsonic")}));
}

TEST(ModbusDriver, RepliesAreFramedCheckedAndFaultsAreAskedAgain)
{
  const struct {
    ModbusFault fault;
    int asks;      // requests the device got
    bool spoiled;  // a frame came that is no answer
  } cases[] = {
      {{ModbusFault::Split, 150}, 1, false},  // two reads joined into one reply
      {{ModbusFault::BadCheck}, 2, true},
      {{ModbusFault::OtherAddress}, 2, true},
      {{ModbusFault::LostHead, 1}, 2, true},  // only archive replies are realigned
      {{ModbusFault::Silence}, 2, false},
      {{ModbusFault::Silence, 0, 2}, 3, false},
      {{ModbusFault::Late, 1500}, 2, false},  // dropped after the answer time-out (1.2 s real)
  };
  for (const auto &c : cases) {
    ModbusLink link;
    ASSERT_TRUE(link.opened);
    link.sim.addFault(c.fault);
    // The same request is asked until it is answered; only its answer reaches the decoders.
    EXPECT_EQ(link.exchange(1, 4, 1), 0) << c.fault.kind;
    EXPECT_EQ(link.sim.requests().size(), c.asks) << c.fault.kind;
    ASSERT_EQ(link.decoders.replies.size(), 1) << c.fault.kind;
    EXPECT_EQ(link.decoders.replies[0].priem_String.toHex(' '), QByteArray("01 03 02 00 05")) << c.fault.kind;
    EXPECT_EQ(link.ctx.iCountAnswerZero, 0) << c.fault.kind;
    EXPECT_EQ(link.log.has(QStringLiteral("Неверный ответ Modbus")), c.spoiled) << c.fault.kind;
    EXPECT_EQ(link.log.has(QStringLiteral("Регистр 4: нет ответа Modbus, запрос повторён")), c.asks > 1) << c.fault.kind;
    EXPECT_EQ(link.log.has(QStringLiteral("Регистр 4: ответ Modbus после таймаута отброшен: 01 03 02 00 05")),
              c.fault.kind == ModbusFault::Late)
        << c.fault.kind;
    // The next request gets its own answer.
    ASSERT_EQ(link.exchange(1, 101, 2), 0) << c.fault.kind;
    EXPECT_EQ(link.decoders.replies.last().priem_String.toHex(' '), QByteArray("01 03 04 00 66 00 67")) << c.fault.kind;
    EXPECT_EQ(link.decoders.replies.last().AdrParamInt, 101);
    EXPECT_FALSE(link.ctx.ModbusShifted);
  }
}

TEST(ModbusDriver, AnAnswerThatDoesNotFitTheQuantityAskedIsRefused)
{
  // A device whose registers are wider or narrower than the page's options say: its answers do not fit,
  // however often the request is asked, and the connection ends as for a device that does not answer.
  for (const int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    ModbusLink link(sim::ModbusContent::ek(bits));
    link.ctx.modbusOptions.cbbSizeRegistr = QString::number(48 - bits);
    EXPECT_EQ(link.exchange(1, 0, 1), stTelegram);
    EXPECT_TRUE(link.decoders.replies.isEmpty());
    EXPECT_TRUE(link.log.has(QStringLiteral("Неверный ответ Modbus: 01 03 0%1").arg(bits / 8)))
        << link.log.lines.join(u'\n').toStdString();
    EXPECT_EQ(link.sim.requests().size(), TModbusSerialDriver::kMaxEmptyAnswers + 1);
    EXPECT_TRUE(link.ctx.ModbusNoAnswer);
    EXPECT_FALSE(link.ctx.ModbusShifted);
  }
  // A spoiling peer holds the answers to a request back until the next request has come: the first ask's
  // answer answers its second ask; the second ask's comes at the next request, a frame more than the
  // asks: the line is a frame behind (the reading is read again), and nothing is taken for the next
  // request until the line is quiet and it is asked again.
  const struct {
    int registerBits;
    quint16 lateReg, lateCount;
    quint16 nextReg, nextCount;
    const char *late;    // logged head of the late answer
    const char *answer;  // the next request's own answer
  } cases[] = {
      {16, 816, 3, 819, 1, "01 03 06", "01 03 02 03 34"},
      {16, 300, 2, 1, 1, "01 03 04", "01 03 02 00 02"},                     // two 16-bit registers for one
      {32, 0, 1, 800, 2, "01 03 04", "01 03 08 00 00 03 21 00 00 03 22"},  // one 32-bit register for two
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lateReg);
    ModbusLink link(sim::ModbusContent::ek(c.registerBits));
    link.ctx.modbusOptions.cbbSizeRegistr = QString::number(c.registerBits);
    sim::ModbusSpoiler spoiler(link.path);
    spoiler.addRule({sim::ModbusSpoiler::Rule::Late, c.lateReg, 0, 2, false, -1});
    link.driver.call(fnClose);
    QString line = spoiler.startPty() + QStringLiteral(":9600,N,8,1");
    qint64 p1 = 0, p2 = 0;
    ASSERT_EQ(link.driver.DriverProc(fnOpen, line, p1, p2), 0);
    EXPECT_EQ(link.exchange(1, c.lateReg, c.lateCount), 0);
    EXPECT_FALSE(link.ctx.ModbusShifted);
    EXPECT_EQ(link.exchange(1, c.nextReg, c.nextCount), stTelegram);
    EXPECT_TRUE(link.ctx.ModbusShifted);
    EXPECT_TRUE(link.log.has(QStringLiteral("Ответ Modbus без запроса отброшен: ") + QLatin1String(c.late)))
        << link.log.lines.join(u'\n').toStdString();
    EXPECT_EQ(link.decoders.replies.size(), 1);
    link.ctx.ModbusShifted = false;
    ASSERT_EQ(link.exchange(1, c.nextReg, c.nextCount), 0);
    EXPECT_EQ(spoiler.registers(), (QList<int>{c.lateReg, c.lateReg, c.nextReg, c.nextReg}));
    ASSERT_EQ(link.decoders.replies.size(), 2);
    EXPECT_EQ(link.decoders.replies[0].AdrParamInt, c.lateReg);
    EXPECT_EQ(link.decoders.replies[1].priem_String.toHex(' '), QByteArray(c.answer));
    EXPECT_EQ(link.decoders.replies[1].AdrParamInt, c.nextReg);
  }
}

TEST(ModbusDriver, ExceptionRepliesReachTheDecoders)
{
  ModbusLink link;
  link.sim.addFault({ModbusFault::Exception, 2});
  ASSERT_EQ(link.exchange(1, 4, 1), 0);
  ASSERT_EQ(link.decoders.replies.size(), 1);
  EXPECT_TRUE(link.decoders.replies[0].isException());
  EXPECT_EQ(link.decoders.replies[0].priem_String.toHex(' '), QByteArray("01 83 02"));
}

TEST(ModbusDriver, ArchiveRepliesThatLostTheirHeadAreRealigned)
{
  for (const QString &type : {QStringLiteral("EK270"), QStringLiteral("EK260")}) {
    const bool ek260 = type == QLatin1String("EK260");
    for (const int lost : {0, 1, 2}) {
      ModbusLink link(ek260 ? sim::ModbusContent::ek260() : sim::ModbusContent::ek());
      link.ctx.ModbusTip = 3;
      link.ctx.TypeDevice = type;
      if (lost)
        link.sim.addFault({ModbusFault::LostHead, lost});
      const int block = ek260 ? 26 : 46;
      ASSERT_EQ(link.exchange(1, 2000, quint16(block)), 0) << type.toStdString() << lost;
      ASSERT_EQ(link.decoders.replies.size(), 1);
      const QByteArray reply = link.decoders.replies[0].priem_String;
      EXPECT_EQ(link.decoders.families[0], QStringLiteral("archive"));
      EXPECT_EQ(reply.left(3).toHex(' '), ek260 ? QByteArray("01 03 34") : QByteArray("01 03 5c")) << lost;
      EXPECT_EQ(reply.size(), 3 + 2 * block);
      EXPECT_EQ(reply.mid(3, 4).toHex(), QByteArray("00000003"));  // newest of three records
    }
  }
}

TEST(ModbusDriver, AnAddressEqualToTheArchiveByteCountIsNotShifted)
{
  sim::ModbusContent content = sim::ModbusContent::ek();
  content.address = 0x5C;
  ModbusLink link(content);
  link.ctx.ModbusTip = 3;
  link.ctx.TypeDevice = QStringLiteral("EK270");
  ASSERT_EQ(link.exchange(0x5C, 2000, 46), 0);
  ASSERT_EQ(link.decoders.replies.size(), 1);
  EXPECT_EQ(link.decoders.replies[0].priem_String.left(3).toHex(' '), QByteArray("5c 03 5c"));
}

TEST(ModbusDriver, AsciiRepliesOf32BitRegistersAreDecodedWhole)
{
  ModbusLink link(sim::ModbusContent::ek(32), ModbusFraming::Ascii);
  link.ctx.modbusOptions.cbbSizeRegistr = QStringLiteral("32");
  ASSERT_TRUE(link.opened);
  ASSERT_EQ(link.exchange(1, 800, 4), 0);
  ASSERT_EQ(link.decoders.replies.size(), 1);
  const QByteArray reply = link.decoders.replies[0].priem_String;
  EXPECT_EQ(reply.size(), 3 + 16);
  EXPECT_EQ(reply.mid(reply.size() - 4).toHex(), QByteArray("00000324"));  // register 803 holds 804
  EXPECT_EQ(link.sim.received(), QByteArray(":010303200004D5\r\n"));

  // A spoiled answer is asked again; an answer in two parts is joined.
  link.sim.addFault({ModbusFault::BadCheck});
  EXPECT_EQ(link.exchange(1, 800, 4), 0);
  EXPECT_TRUE(link.log.has(QStringLiteral("Неверный ответ Modbus: 3A 30 31 30 33 31 30")));
  link.sim.addFault({ModbusFault::Split, 150});
  EXPECT_EQ(link.exchange(1, 800, 4), 0);
  EXPECT_EQ(link.decoders.replies.size(), 3);
  EXPECT_EQ(link.sim.requests().size(), 4);
}

TEST(ModbusDriver, WriteRequestsGoOutAtTheirOwnLength)
{
  for (const ModbusFraming framing : {ModbusFraming::Rtu, ModbusFraming::Ascii}) {
    ModbusLink link(sim::ModbusContent::ek(), framing);
    const bool ascii = framing == ModbusFraming::Ascii;
    for (const QList<quint16> &values : QList<QList<quint16>>{{7}, {8, 9}, {1, 2, 3, 4}}) {
      link.sim.clearLog();
      const QByteArray request = WriteRequest(1, 900, values);
      link.ctx.lcha_Bufferzap = ascii ? AsciiFrame(request) : RtuFrame(request);
      link.ctx.WriteParam = true;
      ASSERT_EQ(link.send(mbSendzap), 0);
      ASSERT_EQ(link.receive(), 0);
      EXPECT_FALSE(link.ctx.WriteParam);
      EXPECT_EQ(link.sim.received(), link.ctx.lcha_Bufferzap);
      ASSERT_EQ(link.sim.requests().size(), 1);  // its CRC or LRC was right
      EXPECT_EQ(link.decoders.replies.last().priem_String.at(1), values.size() == 1 ? 6 : 16);
    }
    EXPECT_EQ(link.sim.withDevice([](sim::ModbusDevice &d) { return d.content.registers.value(903).toHex(); }),
              QByteArray("0004"));
  }
  // Archive mode sends no write request.
  ModbusLink link;
  link.ctx.ModbusTip = 3;
  link.ctx.lcha_Bufferzap = RtuFrame(WriteRequest(1, 900, {7}));
  EXPECT_EQ(link.send(mbSendzap), 0);
  QThread::msleep(100);
  EXPECT_TRUE(link.sim.received().isEmpty());
}

TEST(ModbusDriver, ALineThatDoesNotFallQuietEndsTheReading)
{
  // The device stays silent within the answer time-out (1.2 s real), then repeats its answer every
  // 100 ms: the drain never ends on a quiet line, and no further request goes out.
  ModbusLink link;
  std::atomic<qint64> askedAt{-1};
  QElapsedTimer real;
  real.start();
  qint64 lastSent = 0;
  tools::PtyPeer peer;
  const QString path = peer.start([&](char) { askedAt = real.elapsed(); return QByteArray(); },
                                  [&]() -> QByteArray {
                                    const qint64 asked = askedAt;
                                    const qint64 now = real.elapsed();
                                    if (asked < 0 || now - asked < 1500 || now - lastSent < 100)
                                      return {};
                                    lastSent = now;
                                    return RtuFrame(QByteArray::fromHex("01030200 05"));
                                  });
  link.driver.call(fnClose);
  QString line = path + QStringLiteral(":9600,N,8,1");
  qint64 p1 = 0, p2 = 0;
  ASSERT_EQ(link.driver.DriverProc(fnOpen, line, p1, p2), 0);
  EXPECT_EQ(link.exchange(1, 4, 1), stTimeOut);
  EXPECT_TRUE(link.ctx.stop);
  EXPECT_TRUE(link.ctx.ModbusNoAnswer);
  EXPECT_EQ(link.ctx.ModbusNoAnswerCause, QStringLiteral("Линия не затихает: прибор повторяет ответы"));
  EXPECT_EQ(link.ctx.presses, 1);
  EXPECT_TRUE(link.decoders.replies.isEmpty());
  // The first is the late answer of the request, the others answer none.
  EXPECT_EQ(link.log.lines.filter(QStringLiteral("Регистр 4: ответ Modbus после таймаута отброшен")).size(), 1);
  EXPECT_EQ(link.log.lines.filter(QStringLiteral("Ответ Modbus без запроса отброшен: 01 03 02 00 05")).size(),
            TModbusSerialDriver::kMaxDrainedAnswers - 1);
  peer.stop();
}

TEST(ModbusDriver, FourEmptyAnswersInARowCloseTheConnectionOnce)
{
  // Silence is the subject: a fast clock keeps each empty receive short.
  ModbusLink link(sim::ModbusContent::ek(), ModbusFraming::Rtu, 10);
  link.ctx.press = [&] { link.driver.call(fnClose); };
  // A silent request is asked again until it is answered: three silent asks, the fourth answered.
  link.sim.addFault({ModbusFault::Silence, 0, 3});
  ASSERT_EQ(link.exchange(1, 4, 1), 0);
  EXPECT_EQ(link.sim.requests().size(), 4);
  EXPECT_EQ(link.prompt.count, 0);
  EXPECT_FALSE(link.ctx.stop);
  EXPECT_TRUE(link.portOpen());
  EXPECT_EQ(link.ctx.iCountAnswerZero, 0);

  // Four silent asks in a row end the connection once.
  link.sim.addFault({ModbusFault::Silence, 0, -1});
  EXPECT_EQ(link.exchange(1, 4, 1), stTimeOut);
  EXPECT_EQ(link.sim.requests().size(), 8);
  EXPECT_EQ(link.prompt.count, 1);
  EXPECT_EQ(link.prompt.lastMessage, kNoAnswer);
  EXPECT_EQ(link.ctx.presses, 1);
  EXPECT_TRUE(link.ctx.stop);
  EXPECT_TRUE(link.ctx.EnableConnectModbus);
  EXPECT_EQ(link.ctx.iCountAnswerZero, 0);
  EXPECT_FALSE(link.portOpen());
  EXPECT_EQ(link.exchange(1, 4, 1), stNotOpened);
}

TEST(ModbusDriver, AnArchiveWhoseRecordsShowEndsAsFailedWithoutClosingTheLink)
{
  ModbusLink link(sim::ModbusContent::ek(), ModbusFraming::Rtu, 10);
  link.ctx.ModbusTip = 3;
  link.ctx.TypeDevice = QStringLiteral("EK270");
  link.ctx.numcol = 5;
  link.ctx.cells[QStringLiteral("4,0")] = QStringLiteral("17");
  link.sim.addFault({ModbusFault::Silence, 0, -1});
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(link.exchange(1, 2000, 46), stTimeOut);
  EXPECT_EQ(link.prompt.count, 0);
  EXPECT_EQ(link.ctx.presses, 0);
  EXPECT_EQ(link.ctx.iCountAnswerZero, 0);
  // It has broken off: the archive ends as failed.
  EXPECT_TRUE(link.ctx.stop);
  EXPECT_EQ(link.ctx.ModbusArchiveFailure, QStringLiteral("устройство не отвечает"));
}

TEST(ModbusDriver, StoppedReadingDecodesNothing)
{
  ModbusLink link;
  link.ctx.stop = true;
  EXPECT_EQ(link.exchange(1, 4, 1), 0);
  EXPECT_TRUE(link.decoders.replies.isEmpty());
}

TEST(ModbusDriver, AReceiveEndsAtOnceWhenTheLinkIsClosedDuringIt)
{
  // A clock that stands still: the answer time-out cannot end the receive, only the close can (a
  // watchdog lets the time-out run out if the close is missed, so a fault fails instead of hanging).
  ModbusLink link(sim::ModbusContent::ek(), sim::ModbusFraming::Rtu, 0);
  link.sim.addFault({ModbusFault::Silence});
  link.prepare(1, 4, 1);
  ASSERT_EQ(link.send(), 0);
  // The user's disconnect arrives while the receive waits for the reply.
  QTimer::singleShot(100, [&] { link.driver.call(fnClose); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] { link.clock.advance(TModbusSerialDriver::kAnswerTimeOut * 100); });
  watchdog.start(60000);
  EXPECT_EQ(link.receive(), stNotOpened);
}

}  // namespace

namespace {

TEST(ModbusSimulatorContent, ContentFileDrivesTheAnswers)
{
  sim::ModbusContent content;
  QString error;
  ASSERT_TRUE(content.parse(QStringLiteral("[device]\naddress=3\nregister_size=16\nword_order=low\n"
                                           "[registers]\n10=u32:0x00010002\n12=f32:1\n14=hex:0A0B\n"
                                           "[archive]\nblock=46\nrecords=2\n"),
                            &error))
      << error.toStdString();
  EXPECT_FALSE(sim::ModbusContent().parse(QStringLiteral("[device]\naddress=300\n"), &error));
  EXPECT_EQ(error, QStringLiteral("line 2: bad entry \"address=300\""));

  ModbusLink link(content);
  ASSERT_EQ(link.exchange(3, 10, 5), 0);
  // The low word of a 32-bit value stands in the first register.
  EXPECT_EQ(link.decoders.replies[0].priem_String.mid(3).toHex(' '), QByteArray("00 02 00 01 00 00 3f 80 0a 0b"));
  link.ctx.ModbusTip = 3;
  ASSERT_EQ(link.exchange(3, 2046, 46), 0);  // the older of the two records
  EXPECT_EQ(link.decoders.replies[1].priem_String.mid(3, 4).toHex(), QByteArray("00010000"));
  ASSERT_EQ(link.exchange(3, 2092, 46), 0);  // past the last record
  EXPECT_EQ(link.decoders.replies[2].priem_String.toHex(' '), QByteArray("03 83 04"));
}

}  // namespace

namespace {

TEST(ModbusSimulatorContent, RequestsWithAWrongCheckOrForAnotherSlaveGetNoAnswer)
{
  const QByteArray read = ReadRequest(1, 4, 1);
  QByteArray badCrc = RtuFrame(read);
  badCrc[6] = char(badCrc[6] ^ 0x01);
  const struct {
    sim::ModbusFraming framing;
    QByteArray frame;
    bool answered;
    int bad;
  } cases[] = {
      {ModbusFraming::Rtu, RtuFrame(read), true, 0},
      {ModbusFraming::Rtu, badCrc, false, 1},
      {ModbusFraming::Rtu, RtuFrame(ReadRequest(2, 4, 1)), false, 0},
      {ModbusFraming::Ascii, AsciiFrame(read), true, 0},
      {ModbusFraming::Ascii, ":010300040001F6\r\n", false, 1},  // LRC off by one
      {ModbusFraming::Tcp, QByteArray::fromHex("000700000006") + read, true, 0},
  };
  for (const auto &c : cases) {
    sim::ModbusDevice device(sim::ModbusContent::ek(), c.framing);
    EXPECT_EQ(!device.handleFrame(c.frame).isEmpty(), c.answered) << c.frame.toHex().toStdString();
    EXPECT_EQ(device.badRequests, c.bad);
  }
}

TEST(ModbusDriver, AMalformedPreparedRequestIsNotSent)
{
  ModbusLink link;
  link.prepare(1, 4, 1);
  link.ctx.lcha_Buffer[7] = char(link.ctx.lcha_Buffer[7] ^ 0x01);
  EXPECT_EQ(link.send(), stParameterError);
  link.ctx.lcha_Buffer.clear();
  EXPECT_EQ(link.send(), stParameterError);
  QThread::msleep(100);
  EXPECT_TRUE(link.sim.received().isEmpty());
}

}  // namespace
