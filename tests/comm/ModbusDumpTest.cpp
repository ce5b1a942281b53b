// The register dump file and the Modbus TCP gate against the simulator on a loopback port.
#include "comm/IecTestSupport.h"
#include "comm/ModbusDump.h"
#include "common/Win1251.h"
#include "modbussim/ModbusSimulator.h"
#include "tcppeer/TcpPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::comm;
using namespace quorvel::testing;
using sim::ModbusFault;

namespace {

// Returns the dump decoded from Windows-1251, or an empty string when 1.txt cannot be opened, so
// the emptiness checks below also pass when no file was ever created.
QString dumpText(const QTemporaryDir &dir)
{
  QFile f(dir.filePath(QStringLiteral("1.txt")));
  return f.open(QIODevice::ReadOnly) ? common::fromWin1251(f.readAll()) : QString();
}

TEST(ModbusDump, LinesAreAppendedInWindows1251)
{
  QTemporaryDir dir;
  const QString folder = dir.path() + u'/';
  saveIntoTextFileFC1(folder, 1004, QStringLiteral("100"));
  saveIntoTextFile(folder, 208, QStringLiteral("12345"));
  saveIntoTextFile(folder, 700, QStringLiteral("1"));    // register number reset after a QSonic reply
  saveIntoTextFileFC1(folder, 1800, QStringLiteral("2"));  // ... and after an FC1 reply
  saveIntoTextFileFC1(folder, 1036, QStringLiteral("0.5"));
  // A later run appends to the same file.
  saveIntoTextFile(folder, 29, QStringLiteral("7"));
  EXPECT_EQ(dumpText(dir), QStringLiteral("Qp 1004=100\r\n"
                                          "Накопленный фактический объем «вперед»: 8-значный счетчик 208=12345\r\n"
                                          " 700=1\r\n"
                                          " 1800=2\r\n"
                                          "\u0421H4 1036=0.5\r\n"
                                          "Соотношение сигнал-шум (в дБ) преобразователь 1A 29=7\r\n"));
}

TEST(ModbusDump, DescriptionTables)
{
  // The texts carry a path or transducer number, so an index shifted by one shows up as a wrong
  // text. Register 28 is transducer 8B, while 29 in the test above already starts another series
  // at 1A. Register 47 has no description and yields an empty string.
  const struct {
    int reg;
    const char *text;
  } qsonic[] = {{12, "Число допустимых образцов пути8"},
                {28, "Требуется усиление для полученных импульсов для правильного измерения. Преобразователь 8B"},
                {207, "Зарезервировано для диагностической информации пути 8"},
                {413, "Скорость звука на каждый акустический путь (L8)"},
                {662, "Стандартное отклонение времени прохождения сигнала против направления потока путь8"},
                {47, ""}};
  for (const auto &c : qsonic)
    EXPECT_EQ(QSonicRegisterDescription(c.reg), QString::fromUtf8(c.text)) << c.reg;
  EXPECT_EQ(FC1RegisterName(1070), QStringLiteral("K"));
  EXPECT_EQ(FC1RegisterName(1079), QStringLiteral("Difference4"));
  EXPECT_EQ(FC1RegisterName(1002), QString());
}

TEST(ModbusDump, AnUnwritableFolderRaises)
{
  EXPECT_THROW(saveIntoTextFile(QStringLiteral("/nonexistent/folder/"), 1, QStringLiteral("1")), EModbusDumpError);
}

// A gate wired to its own simulator, clock and temporary dump folder, so faults and dumped lines
// do not carry over between cases. The clock must stay declared before the gate, which takes its
// address during construction. At rate 0.5 a time-out of 1000 ms lasts about 2 s of real time.
struct Gate {
  Gate() : sim(sim::ModbusContent::qsonic()), clock(0.5)
  {
    port = sim.startTcp();
    gate.folder = dir.path() + u'/';
  }
  int exchange(quint16 reg, QString *value = nullptr)
  {
    // The request has to be prepared before each exchange: this call fills the buffer and byte
    // count that Exchange sends.
    gate.ReadMultiplyRegisters(1, reg, 1);
    return gate.Exchange(QStringLiteral("127.0.0.1"), port, 1000, value);
  }
  QTemporaryDir dir;
  sim::ModbusSimulator sim;
  TestClock clock;
  TModbusTcpGate gate{&clock};
  quint16 port = 0;
};

TEST(ModbusTcpGate, ExchangeDumpsTheValueOfItsRegister)
{
  Gate g;
  ASSERT_NE(g.port, 0);
  QString value;
  ASSERT_EQ(g.exchange(401, &value), 0);
  EXPECT_EQ(value, QStringLiteral("100.25"));
  EXPECT_EQ(g.gate.AdrParamInt, 401);
  ASSERT_EQ(g.exchange(208, &value), 0);
  // 100208 exceeds 65535, so the single register asked for here carries more than 16 bits.
  EXPECT_EQ(value, QStringLiteral("100208"));
  g.sim.addFault({ModbusFault::Split, 150});
  ASSERT_EQ(g.exchange(3, &value), 0);
  EXPECT_EQ(value, QStringLiteral("3"));
  EXPECT_EQ(dumpText(g.dir), QStringLiteral("Скорость газа (средний N-путь) 401=100.25\r\n"
                                            "Накопленный фактический объем «вперед»: 8-значный счетчик 208=100208\r\n"
                                            "Номер последовательности интервалов измерения Hi 3=3\r\n"));
  // Each request carries a transaction id of its own.
  const QList<QByteArray> requests = g.sim.requests();
  // Three requests for three exchanges: the split reply was joined, not asked for again.
  ASSERT_EQ(requests.size(), 3);
  // The buffer still holds the last request, whose first two bytes are the transaction id: 3 for
  // the third exchange.
  EXPECT_EQ(g.gate.FBufer.left(2).toHex(), QByteArray("0003"));
}

TEST(ModbusTcpGate, AnExchangeEndsWhenItsReplyIsIn)
{
  // A time-out of 3 s (6 s of real time on the gate's clock): a reply that comes at once, or in two parts
  // 150 ms apart, ends the exchange then.
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split);
    Gate g;
    if (split)
      g.sim.addFault({ModbusFault::Split, 150});
    g.gate.ReadMultiplyRegisters(1, 401, 1);
    QElapsedTimer took;
    took.start();
    QString value;
    EXPECT_EQ(g.gate.Exchange(QStringLiteral("127.0.0.1"), g.port, 3000, &value), 0);
    // Waiting out the time-out would take about 6 s, so staying under 2 s shows that the reply
    // itself ended the exchange, with ample room for the 150 ms split.
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(value, QStringLiteral("100.25"));
  }
}

TEST(ModbusTcpGate, RepliesThatAreNotTheAnswerAreRefused)
{
  // An exception reply returns its own exception code, here 2, as the status, whereas a foreign
  // transaction or unit counts as a bad telegram. None of these cases may leave a line in the
  // dump.
  const struct {
    ModbusFault fault;
    int status;
  } cases[] = {
      {{ModbusFault::OtherTransaction}, stTelegram},
      {{ModbusFault::OtherAddress}, stTelegram},
      {{ModbusFault::Exception, 2}, 2},
      {{ModbusFault::Silence}, stTimeOut},
  };
  for (const auto &c : cases) {
    Gate g;
    g.sim.addFault(c.fault);
    EXPECT_EQ(g.exchange(401), c.status) << c.fault.kind;
    EXPECT_TRUE(dumpText(g.dir).isEmpty());
  }
  // A reply of the request's transaction, unit and function whose data are not as many registers as asked.
  tools::TcpPeer peer;
  const int port = peer.start([](const QByteArray &request) {
    // Unit 1, function 3, byte count 2 and one 16-bit value make 5 bytes, which is the length put
    // in the header. The first four bytes are copied from the request so that the transaction
    // matches and only the data size is wrong for two registers.
    const QByteArray pdu = QByteArray::fromHex("010302") + QByteArray::fromHex("0001");
    return request.left(4) + char(0) + char(pdu.size()) + pdu;
  });
  ASSERT_NE(port, 0);
  {
    Gate g;
    g.gate.ReadMultiplyRegisters(1, 401, 2);
    EXPECT_EQ(g.gate.Exchange(QStringLiteral("127.0.0.1"), quint16(port), 1000), stTelegram);
    EXPECT_TRUE(dumpText(g.dir).isEmpty());
  }
  Gate g;
  // With nothing prepared the exchange ends in a parameter error, although the simulator is
  // listening.
  g.gate.FBufer.clear();
  g.gate.fbytesToSend = 0;
  EXPECT_EQ(g.gate.Exchange(QStringLiteral("127.0.0.1"), g.port, 1000), stParameterError);
  g.gate.ReadMultiplyRegisters(1, 401, 1);
  // A valid request to a port that refuses connections reports stNotOpen, distinct from the
  // stTimeOut of a silent device.
  EXPECT_EQ(g.gate.Exchange(QStringLiteral("127.0.0.1"), tools::refusedLoopbackPort(), 1000), stNotOpen);
}

}  // namespace
