// The AT modem as the read-out's link set-up uses it: over the serial driver on a pty, against the
// scripted modem simulator, with the read-out's cause decoders.
#include "comm/Modem.h"
#include "comm/RecordingLog.h"
#include "comm/SerialDriver.h"
#include "readout/ReaderLog.h"

#include "modemsim/ModemSimulator.h"
#include "pty/PtyPeer.h"

#include "comm/TestClock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

using namespace quorvel::comm;
using quorvel::tools::ModemScript;
using quorvel::tools::ModemSimulator;
using quorvel::tools::PtyPeer;
using quorvel::testing::RecordingLog;

namespace {

class ModemTest : public ::testing::Test {
protected:
  void start(ModemScript script = {}) {
    sim = std::make_unique<ModemSimulator>(script, [this] { return clock.nowMs(); });
    const QString path = peer.start([this](char b) { return sim->handle(b); }, [this] { return sim->idle(); });
    ASSERT_FALSE(path.isEmpty());
    ctx.clock = &clock;
    ctx.log = &log;
    serial = std::make_unique<TSerialDriver>(&clock, dir.path());
    ASSERT_EQ(serial->call(fnInit), stOK);
    QString open = path + QStringLiteral(":19200,N,8,1");
    ASSERT_EQ(serial->call(fnOpen, open), stOK);
    modem = std::make_unique<TModem>(serial.get(), &ctx,
                                     TModem::Decoders{&quorvel::readout::GetModemErrCode,
                                                      &quorvel::readout::ModemCauseText});
    // Every answer has the peer's real time; a command's time-out is also the quiet the modem waits
    // for before it, so each command costs that much real time.
    modem->StdTO = int(clock.answerMs());
    modem->CmdTO = int(clock.answerMs());
    modem->DialTO = int(2 * clock.answerMs());
  }
  void TearDown() override {
    if (serial) serial->call(fnEnd);
    peer.stop();
  }
  template <typename E>
  QString raised(const std::function<void()> &f) {
    try {
      f();
    } catch (const E &e) {
      return e.message();
    }
    return QStringLiteral("<nothing raised>");
  }

  quorvel::testing::TestClock clock{20, quorvel::testing::TestClock::Waits::Real};
  QTemporaryDir dir;
  RecordingLog log;
  CommContext ctx;
  PtyPeer peer;
  std::unique_ptr<ModemSimulator> sim;
  std::unique_ptr<TSerialDriver> serial;
  std::unique_ptr<TModem> modem;
};

TEST(ModemErrors, StatusesMapToExceptionClasses) {
  auto check = [](int status, auto type, const char *message) {
    try {
      TModem::ThrowErr(status);
    } catch (const decltype(type) &e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(message)) << status;
      return;
    } catch (...) {
    }
    ADD_FAILURE() << "wrong class for " << status;
  };
  check(-102, EModemDialing(""), "Нет сигнала ответа станции");
  check(-101, EModemDialing(""), "Нет несущей");
  check(-100, EModemDialing(""), "Удаленный модем занят");
  check(-35, EModemNoCarrier(""), "Нет сигнала несущей");
  check(-34, EModemNotReady(""), "Модем не готов или не подключен");
  check(-33, EModemNotReady(""), "Модем не готов или не подключен");
  check(-31, EModemAbort(""), "Прервано пользователем");
  check(-16, EModemNAK(""), "Задание не подтверждено");
  check(-13, EModemTimeout(""), "Таймаут");
  check(-30, EModemInitError(""), "Неизвестная ошибка");
}

TEST_F(ModemTest, InitSendsEachPartAndChecksTheGsmNetwork) {
  start();
  modem->Init("e0|V1");
  EXPECT_EQ(sim->commands(), (QStringList{"ATE0", "ATV1", "AT+COPS=3,0", "AT+COPS?", "AT+CSQ", "AT+COPS?"}));
  EXPECT_TRUE(log.lines.contains("M Уровень сигнала в сети GSM: +CSQ: 17,99"));
  EXPECT_FALSE(log.lines.contains("M Уровень сигнала в сети GSM ниже допустимого"));
  EXPECT_TRUE(log.lines.contains("M Сотовый оператор: +COPS: 0,0,\"Operator\""));
  EXPECT_EQ(modem->CurrState(), msNotInitialized);
}

TEST_F(ModemTest, WeakSignalIsLogged) {
  ModemScript script;
  script.csq = "+CSQ: 3,99";
  start(script);
  modem->Init("E0");
  EXPECT_TRUE(log.lines.contains("M Уровень сигнала в сети GSM: +CSQ: 3,99"));
  EXPECT_TRUE(log.lines.contains("M Уровень сигнала в сети GSM ниже допустимого"));
}

TEST_F(ModemTest, InitFailures) {
  // An ERROR answer ends the initialisation at once, with the command and the answer logged.
  ModemScript refused;
  refused.errorCommands = {"ATV1"};
  start(refused);
  const qint64 begin = clock.nowMs();
  EXPECT_EQ(raised<EModemInitError>([&] { modem->Init("E0|V1"); }), "Ошибка инициализации модема");
  EXPECT_LT(clock.nowMs() - begin, 3 * clock.answerMs());
  EXPECT_TRUE(log.lines.contains("M Модем ответил на команду ATV1: ERROR")) << log.lines.join('|').toStdString();
  TearDown();

  ModemScript noOperator;
  noOperator.cops.clear();
  start(noOperator);
  EXPECT_EQ(raised<EModemInitError>([&] { modem->Init("E0"); }), "Сотовый оператор не обнаружен.");
  TearDown();

  // modem.ops commands carry no "AT": one written with it goes out with the prefix twice.
  start();
  EXPECT_EQ(raised<EModemInitError>([&] { modem->Init("ATZ"); }), "Ошибка инициализации модема");
  EXPECT_EQ(sim->commands(), QStringList{"ATATZ"});
}

// Modems as they behave: unsolicited result codes between the replies, echo restored by Z and &F,
// numeric result codes, a wired modem that knows no GSM command. Each initialisation ends in bounded
// time with the GSM answers read from the replies, never from an echo or an unsolicited line.
TEST_F(ModemTest, InitReadsTheRepliesWhateverElseTheModemSends) {
  struct Case {
    const char *name;
    const char *init;
    bool echo = false;
    const char *unsolicited = "";
    bool wired = false;
  };
  const Case cases[] = {
      {"RING every 1.5 s", "E0|V1", false, "RING"},
      {"+CREG every 1.5 s", "E0|V1", false, "+CREG: 1"},
      {"echo after Z and &F", "Z|&F", false, ""},
      {"echo on, RING", "E1", true, "RING"},
      {"numeric result codes", "V0", false, ""},
      {"wired modem with echo", "Z", true, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModemScript script;
    script.echo = c.echo;
    script.unsolicited = QString::fromLatin1(c.unsolicited);
    if (c.wired) script.errorCommands = {"AT+COPS=3,0", "AT+COPS?", "AT+CSQ"};
    start(script);
    log.lines.clear();
    const qint64 begin = clock.nowMs();
    modem->Init(QString::fromLatin1(c.init));
    // A drain and a reply for each command: a few answer times each, however often the modem talks.
    EXPECT_LT(clock.nowMs() - begin, 8 * 4 * clock.answerMs());
    if (c.wired) {
      EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('|').toStdString();
    } else {
      EXPECT_EQ(log.lines, (QStringList{"M Уровень сигнала в сети GSM: +CSQ: 17,99",
                                        "M Сотовый оператор: +COPS: 0,0,\"Operator\""}));
    }
    TearDown();
  }
}

TEST_F(ModemTest, FailedCallsAskForTheCauseAndRaise) {
  const struct {
    const char *reply;
    const char *message;
  } cases[] = {{"BUSY", "Удаленный модем занят"},
               {"NO CARRIER", "Нет несущей"},
               {"NO DIALTONE", "Нет сигнала ответа станции"}};
  for (const auto &c : cases) {
    ModemScript script;
    script.dialResult = c.reply;
    start(script);
    log.lines.clear();
    EXPECT_EQ(raised<EModemDialing>([&] { modem->Dial("84951234567"); }), QString::fromUtf8(c.message)) << c.reply;
    EXPECT_TRUE(sim->commands().contains("AT+CEER")) << c.reply;
    EXPECT_TRUE(log.lines.contains(
        "M Код ошибки: +CEER: 1,1,17. Для расшифровки обратитесь к справочному руководству на модем"));
    EXPECT_TRUE(log.lines.contains("M Пользователь занят")) << log.lines.join('|').toStdString();
    EXPECT_EQ(modem->CurrState(), msOffLine);
    TearDown();
  }
}

TEST_F(ModemTest, MalformedCauseAnswerKeepsTheDialError) {
  ModemScript script;
  script.dialResult = "BUSY";
  script.ceer = "+CEER: 1,1,no number";
  start(script);
  EXPECT_EQ(raised<EModemDialing>([&] { modem->Dial("123"); }), "Удаленный модем занят");
  EXPECT_TRUE(log.lines.contains("M Вид модема не определён"));
}

TEST_F(ModemTest, SilentDialHangsUpAndRaisesNoCarrier) {
  ModemScript script;
  script.dialResult.clear();
  start(script);
  modem->DialStr = "T";
  EXPECT_EQ(raised<EModemDialing>([&] { modem->Dial("5551234"); }), "Нет несущей");
  EXPECT_EQ(sim->commands().first(), "ATDT5551234");
  EXPECT_TRUE(sim->commands().contains("ATH"));
  EXPECT_EQ(modem->CurrState(), msNotInitialized);
}

// A call whose CONNECT takes 6 or 20 s, on a modem that sends RING or +CREG every 0.5 or 1.5 s before it
// dials (and for the 20 s call while it dials): the dial waits for its result up to the dial time-out
// (30 s), passing over those lines, the line ends around them and the echo.
TEST_F(ModemTest, TheDialWaitsForItsResultWhateverElseTheModemSends) {
  for (const char *unsolicited : {"RING", "+CREG: 1"}) {
    for (const qint64 every : {500, 1500}) {
      for (const qint64 connectAfter : {6000, 20000}) {
        SCOPED_TRACE(unsolicited);
        SCOPED_TRACE(every);
        SCOPED_TRACE(connectAfter);
        ModemScript script;
        script.unsolicited = unsolicited;
        script.unsolicitedEveryMs = every;
        script.dialMs = connectAfter;
        script.echo = every == 500;
        script.unsolicitedWhileDialling = connectAfter == 20000;
        start(script);
        modem->StdTO = 300;  // the modem's own pause inside a line, below the pause between lines
        modem->DialTO = 30000;
        const qint64 begin = clock.nowMs();
        modem->Dial("5551234");
        EXPECT_EQ(modem->CurrState(), msConnected);
        EXPECT_GE(clock.nowMs() - begin, connectAfter);
        EXPECT_TRUE(sim->online());
        EXPECT_EQ(sim->commands(), QStringList{"ATD5551234"});
        TearDown();
      }
    }
  }
  // No result within the dial time-out: the call is given up then, not before.
  ModemScript script;
  script.unsolicited = "RING";
  script.unsolicitedEveryMs = 500;
  script.dialMs = 40000;
  start(script);
  modem->StdTO = 300;
  modem->DialTO = 30000;
  const qint64 begin = clock.nowMs();
  EXPECT_EQ(raised<EModemDialing>([&] { modem->Dial("5551234"); }), "Нет несущей");
  EXPECT_GE(clock.nowMs() - begin, 30000);
  EXPECT_FALSE(sim->online());
  EXPECT_EQ(sim->commands().last(), "ATH");
}

TEST_F(ModemTest, NumericResultCodesConnect) {
  // V0: CONNECT 9600 is "12", CONNECT 19200 "16"; the basic CONNECT "1".
  for (const char *result : {"CONNECT 9600", "CONNECT 19200", "CONNECT"}) {
    SCOPED_TRACE(result);
    ModemScript script;
    script.verbose = false;
    script.dialResult = result;
    start(script);
    modem->Dial("5551234");
    EXPECT_EQ(modem->CurrState(), msConnected);
    TearDown();
  }
  ModemScript busy;
  busy.verbose = false;
  busy.dialResult = "BUSY";
  start(busy);
  EXPECT_EQ(raised<EModemDialing>([&] { modem->Dial("5551234"); }), "Удаленный модем занят");
}

TEST_F(ModemTest, AHangUpOfACallThatConnectedMeanwhileEscapesFirst) {
  // The modem does not listen while it sets the call up, and connects after the reader gave up: the
  // hang-up finds it on line and leaves data mode after the guard time before ATH.
  ModemScript script;
  script.dialMs = 3000;
  script.dialAbortable = false;
  start(script);
  modem->StdTO = 300;
  modem->DialTO = 2500;
  modem->CmdTO = 2000;
  EXPECT_EQ(raised<EModemDialing>([&] { modem->Dial("5551234"); }), "Нет несущей");
  EXPECT_TRUE(sim->escaped());
  EXPECT_TRUE(sim->hungUp());
  EXPECT_FALSE(sim->online());
  EXPECT_EQ(modem->CurrState(), msNotInitialized);
}

TEST_F(ModemTest, ConnectAndHangupWithGuardTimes) {
  start();
  modem->Hangup();  // offline: nothing is sent
  EXPECT_TRUE(sim->commands().isEmpty());
  modem->Dial("+74951234567");
  EXPECT_EQ(modem->CurrState(), msConnected);
  EXPECT_TRUE(sim->online());
  modem->Hangup();
  EXPECT_TRUE(sim->escaped());  // "+++" came after the guard time
  EXPECT_TRUE(sim->hungUp());
  EXPECT_EQ(modem->CurrState(), msNotInitialized);
}

TEST_F(ModemTest, UnattendedHangupClearsTheBufferAndLeavesTheAnswerToAthUnread) {
  start();
  ctx.modemFailuresLogged = true;
  modem->Dial("5551234");
  ASSERT_EQ(modem->CurrState(), msConnected);
  peer.write("\x02" "3:0180.0(17)\x03\r");  // a late reply of the device
  ASSERT_TRUE(QTest::qWaitFor([&] { return serial->call(fnSpecialFunc1) > 0; }, 5000));
  modem->Hangup();
  EXPECT_TRUE(sim->escaped());
  EXPECT_EQ(modem->CurrState(), msNotInitialized);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim->hungUp(); }, 5000));
  QString line;
  EXPECT_EQ(modem->ReceiveLine(line, int(clock.answerMs())), stOK);
  EXPECT_EQ(line, "OK");
}

TEST_F(ModemTest, DialStringAllowsOnlyDialCharacters) {
  start();
  EXPECT_TRUE(TModem::isDialText("T+7,495*12#34W!@^P"));
  for (const char *bad : {"123;ATZ", "12 34", "12\r34", "ATH"}) {
    EXPECT_FALSE(raised<EModemInitError>([&] { modem->Dial(bad); }).startsWith("<")) << bad;
  }
  modem->DialStr = "T;";
  EXPECT_FALSE(raised<EModemInitError>([&] { modem->Dial("123"); }).startsWith("<"));
  EXPECT_TRUE(sim->commands().isEmpty());
}

}  // namespace
