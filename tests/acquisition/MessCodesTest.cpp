// Codes, agents and state texts of the protocol, and the delimited-line helpers of the manager's lists.

#include "acquisition/protocol/MessCodes.h"
#include "acquisition/protocol/MessQuorvel.h"

#include "common/Utils.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvel::acquisition;

// Pins down the protocol's lookup functions and the delimited-line helpers by fixed input and
// output. The first tests cover the code table, the decoder and the codes derived from an agent
// string; the later ones cover state texts, item access in delimited lines and the grid built from
// such lines. The tests share no state and can run in any order. Texts are compared exactly, odd
// spaces included, so a changed wording in the table shows up here.
TEST(MessCodes, TableAndDecoder)
{
  const QList<TMessCodeInfo> &table = MessCodeTable();
  QSet<int> codes;
  int texts = 0;
  for (const TMessCodeInfo &info : table) {
    codes.insert(info.code);
    texts += info.text ? 1 : 0;
  }
  // As many distinct codes as table rows means that no code is listed twice. With 49 texts, 14 of
  // the 63 codes have none.
  EXPECT_EQ(codes.size(), 63);
  EXPECT_EQ(table.size(), 63);
  EXPECT_EQ(texts, 49);

  // The result depends on both arguments: 4109 gives one text with "5101" and another with an
  // empty string. The unknown 9999 and the listed 4113 without text both give an empty result.
  struct Case {
    int code;
    const char *text;
    QString expected;
  } cases[] = {
      {0, "7210", QStringLiteral(" Считыватель завершил работу с ошибками и неверный номер прибора")},
      {4113, "", QString()},
      {4109, "5101", QStringLiteral("Менеджер Связи - Центр  активен")},
      {4109, "", QStringLiteral("Отправить параметры считывателю")},
      {4322, "", QStringLiteral("Нет свободных ,безмодемных каналов")},
      {5122, "", QStringLiteral("Клиент Менеджера Связи - Центр отключился не корректно")},
      {9999, "", QString()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(EvDecoder(c.code, QString::fromUtf8(c.text)), c.expected) << c.code << " " << c.text;
  // With code 0 the text itself is read as a number, so "72x" throws instead of giving an empty
  // result.
  EXPECT_THROW(EvDecoder(0, QStringLiteral("72x")), quorvel::common::ConversionError);
  // Two names share one value, so a receiver cannot tell them apart by the code alone.
  EXPECT_EQ(Quorvel_Ev_Cl_Connect_Center_DisConnect_Incorrect, _Quorvel_Ev_VerifyOneConnection);
  EXPECT_EQ(EvIntToStr(Quorvel_Ev_Scheduler_ParamCycleBegin), QStringLiteral("4123"));
}

TEST(MessCodes, CodesForEndedConnections)
{
  const QString reader = MakeAgentString(QStringLiteral("Quorveleader_34567890"), QStringLiteral("3"),
                                         QStringLiteral("10.0.0.2"), QStringLiteral("46000"));
  const QString router = MakeAgentString(QLatin1String(Quorvel_Connect_CenterSRV), QString(),
                                         QStringLiteral("10.0.0.1"), QStringLiteral("46000"));
  // closed is the code for an orderly end, failed for an abnormal one. The router's own agent
  // gives empty strings for both, and the process manager the same code for either.
  struct Case {
    QString agent, closed, failed;
  } cases[] = {
      {reader, QStringLiteral("7211"), QStringLiteral("7204")},
      {router, QString(), QString()},
      {QStringLiteral("NAME:Quorvel_Scheduler"), QStringLiteral("4105"), QStringLiteral("4112")},
      {QStringLiteral("NAME:Quorvel_Connect_CenterCl"), QStringLiteral("5109"), QStringLiteral("5122")},
      {QStringLiteral("NAME:Quorvel_Process_Manager"), QStringLiteral("3105"), QStringLiteral("3105")},
      // the last matching name wins
      {QStringLiteral("Quorvel_Scheduler Quorveleader_1"), QStringLiteral("7211"), QStringLiteral("7204")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(EvAgentDisconnectCode(c.agent), c.closed) << c.agent.toStdString();
    EXPECT_EQ(EvAgentAbnormalEndCode(c.agent), c.failed) << c.agent.toStdString();
  }
}

TEST(MessCodes, StateTexts)
{
  EXPECT_EQ(ChStatDecoder(QStringLiteral("0")), QStringLiteral("Канал свободен"));
  EXPECT_EQ(ChStatDecoder(QStringLiteral("6")), QStringLiteral("Канал TCP/IP"));
  EXPECT_EQ(ChStatDecoder(QStringLiteral("7")), QStringLiteral("Канал не определён"));
  // The state is matched as text without trimming: " 1" is unknown although "1" would be a state.
  EXPECT_EQ(ChStatDecoder(QStringLiteral(" 1")), QStringLiteral("Канал не определён"));
  EXPECT_EQ(PCStatDecoder(QStringLiteral("3")), QStringLiteral("Ошибка системы"));
  EXPECT_EQ(PCStatDecoder(QStringLiteral("-1")), QStringLiteral("Не определённое состояние"));
  EXPECT_EQ(PCStatDecoder(QStringLiteral("9")), QStringLiteral("Не определённое состояние"));
  EXPECT_EQ(PCStatDecoder(QStringLiteral("0")), QStringLiteral("ПК в сети"));
}

TEST(MessCodes, DelimitedLines)
{
  const QString sep = QStringLiteral(";");
  const QString line = QStringLiteral("COM1; com2 ;COM3;com2");
  EXPECT_EQ(DelimitedItemCount({line}, sep), 4);
  // A closing separator does not begin another item, so "a;b;" has 2.
  EXPECT_EQ(DelimitedItemCount({QStringLiteral("a;b;")}, sep), 2);
  EXPECT_EQ(DelimitedItemCount({}, sep), 0);
  // Items count from 0, and an index past the end gives an empty string.
  EXPECT_EQ(DelimitedItem(line, 2, sep), QStringLiteral("COM3"));
  EXPECT_EQ(DelimitedItem(line, 9, sep), QString());
  // The search ignores case and returns the last match: "com2" stands at 1 and 3, so 3. A missing
  // item gives 0 rather than -1.
  EXPECT_EQ(DelimitedIndexOf(line, QStringLiteral("COM2"), sep), 3);  // the last equal item
  EXPECT_EQ(DelimitedIndexOf(line, QStringLiteral("COM9"), sep), 0);
  QString edited = line;
  // The line is changed in place and also returned. Item 1, " com2 ", is replaced together with
  // its spaces, and the result ends with a separator even though the input did not.
  EXPECT_EQ(DelimitedSetItem(edited, QStringLiteral("X"), 1, sep), QStringLiteral("COM1;X;COM3;com2;"));
  EXPECT_EQ(edited, QStringLiteral("COM1;X;COM3;com2;"));
  EXPECT_EQ(GetFirstLine({}), QString());
  EXPECT_EQ(GetListLineCount({QStringLiteral("a"), QStringLiteral("b")}), 2);
}

TEST(MessCodes, ServersGrid)
{
  const QString sep = QStringLiteral("|");
  quorvel::common::MemoryGrid grid;
  // An old value in the first data row, which the fill below must clear.
  grid.setCell(0, 1, QStringLiteral("stale"));
  // The first line does not appear in the grid; the second becomes the header in row 0. With no
  // data lines an empty row 1 remains, hence 2 rows.
  FillGridFromDelimitedList({QStringLiteral("a|b|c|"), QStringLiteral("ПК|Роль|Состояние|")}, grid, sep);
  EXPECT_EQ(grid.rowCount(), 2);
  EXPECT_EQ(grid.columnCount(), 3);
  EXPECT_EQ(grid.cell(1, 0), QStringLiteral("Роль"));
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(grid.cell(c, 1).isEmpty()) << c;

  FillGridFromDelimitedList({QStringLiteral("a|b|c|"), QStringLiteral("ПК|Роль|Состояние|"),
                             QStringLiteral("PC1|Quorvel_Connect_CenterSRV|0|"),
                             QStringLiteral("PC2|Quorvel_Connect_CenterCl|1|"), QStringLiteral("PC3|other|x|")},
                            grid, sep);
  // Five lines less the first make 4 rows. Cells are addressed by column, then row.
  ASSERT_EQ(grid.rowCount(), 4);
  EXPECT_EQ(grid.cell(1, 1), QStringLiteral("Сервер"));
  EXPECT_EQ(grid.cell(2, 1), QStringLiteral("ПК в сети"));
  EXPECT_EQ(grid.cell(1, 2), QStringLiteral("Клиент"));
  EXPECT_EQ(grid.cell(2, 2), QStringLiteral("ПК не обнаружен"));
  EXPECT_EQ(grid.cell(0, 3), QStringLiteral("PC3"));
  // Role and state are translated, and an unrecognized value gets a fallback text, while the name
  // in column 0 passes through unchanged.
  EXPECT_EQ(grid.cell(1, 3), QStringLiteral("Не определено"));
  EXPECT_EQ(grid.cell(2, 3), QStringLiteral("Не определённое состояние"));
}
