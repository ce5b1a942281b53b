/*
 * Turns message codes and states into texts for people, picks the code that reports an agent's
 * end, and takes apart and rebuilds lines of separated items. EvDecoder searches the table behind
 * MessCodeTable, while the two agent functions share agentCode and differ only in the codes they
 * pass. The functions for delimited lines rest on items, and FillGridFromDelimitedList combines
 * them with PCStatDecoder to show a list as a grid. Nothing is remembered between calls except
 * constant tables built on first use.
 */
#include "acquisition/protocol/MessCodes.h"

#include "common/Token.h"

namespace quorvel::acquisition {

const QList<TMessCodeInfo> &MessCodeTable()
{
  // A null text marks a code that has a name but nothing to show. The table is built once, on the
  // first call, so the returned reference stays valid afterwards.
  static const QList<TMessCodeInfo> table{
    {3105, "Quorvel_Ev_Process_Manager_DisConnect", nullptr},
    {4101, "Quorvel_Ev_Scheduler_Start", u"Планировщик запустился"},
    {4102, "Quorvel_Ev_Scheduler_NotStart", u"Планировщик не запустился"},
    {4103, "Quorvel_Ev_Scheduler_Connect", u"Планировщик подключился"},
    {4104, "Quorvel_Ev_Scheduler_NotConnect", u"Планировщик не подключился"},
    {4105, "Quorvel_Ev_Scheduler_DisConnect", u"Планировщик отключился"},
    {4106, "Quorvel_Ev_Scheduler_NotDisConnect", u"Планировщик не отключился"},
    {4107, "Quorvel_Ev_Scheduler_StartReading", u"Запустить считыватель"},
    {4109, "Quorvel_Ev_Scheduler_ApplyParam", u"Отправить параметры считывателю"},
    {4111, "Quorvel_Ev_Scheduler_BeforeStartReading", u"Подготовить старт считывателя"},
    {4112, "Quorvel_Ev_Scheduler_DisConnect_Incorrect", u"Планировщик отключился некорректно"},
    {4113, "Quorvel_Ev_Scheduler_Ask_Free_Channel", nullptr},
    {4114, "Quorvel_Ev_Scheduler_Ask_Next_Channel", nullptr},
    {4121, "Quorvel_Ev_Scheduler_ParamCycleFinish", nullptr},
    {4123, "Quorvel_Ev_Scheduler_ParamCycleBegin", nullptr},
    {4201, "Quorvel_Ev_Scheduler_Exit", u"Планировщик завершается оператором"},
    {4202, "Quorvel_Ev_Scheduler_Crash", u"Планировщик завершается аварийно"},
    {4301, "Quorvel_Ev_Scheduler_Reader_NotStart", nullptr},
    {4302, "Quorvel_Ev_Scheduler_NotFreeCh", nullptr},
    {4303, "Quorvel_Ev_Scheduler_Stop_Err_Dev_Num_Err", nullptr},
    {4304, "Quorvel_Ev_Scheduler_Read_Incorrect", nullptr},
    {4305, "Quorvel_Ev_Scheduler_Reader_Stop_Incorrect", nullptr},
    {4306, "Quorvel_Ev_Scheduler_Reader_Stop_Dev_Num_Err", nullptr},
    {4307, "Quorvel_Ev_Scheduler_Reader_Stop_On_ExitPeriod", nullptr},
    {4308, "Quorvel_Ev_Scheduler_Reader_Stop_Err", nullptr},
    {4312, "Quorvel_Ev_Scheduler_NotFreeChctModem", u"Нет свободных модемных каналов"},
    {4322, "Quorvel_Ev_Scheduler_NotFreeChctNoModem", u"Нет свободных ,безмодемных каналов"},
    {4332, "Quorvel_Ev_Scheduler_NotFreeChctTCPIP", u"Нет свободных TCP/IP каналов"},
    {5101, "Quorvel_Ev_Connect_Center_Active", u"Менеджер Связи - Центр  активен"},
    {5102, "Quorvel_Ev_Connect_Center_NotActive", u"Менеджер Связи - Центр  неактивен"},
    {5103, "Quorvel_Ev_Connect_Center_Connect", u"Менеджер Связи - Центр подключился"},
    {5104, "Quorvel_Ev_Connect_Center_NotConnect", u"Менеджер Связи - Центр не подключился"},
    {5105, "Quorvel_Ev_Connect_Center_DisConnect", u"Менеджер Связи - Центр отключился"},
    {5106, "Quorvel_Ev_Connect_Center_NotDisConnect", u"Менеджер Связи - Центр не отключился"},
    {5107, "Quorvel_Ev_Cl_Connect_Center_Connect", u"Клиент Менеджера Связи - Центр подключился"},
    {5108, "Quorvel_Ev_Cl_Connect_Center_NotConnect", u"Клиент Менеджера Связи - Центр не подключился"},
    {5109, "Quorvel_Ev_Cl_Connect_Center_DisConnect", u"Клиент Менеджера Связи - Центр отключился"},
    {5110, "Quorvel_Ev_Cl_Connect_Center_NotDisConnect", u"Клиент Менеджера Связи - Центр не отключился"},
    {5111, "Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG", u"Клиент Менеджера Связи - Центр проверил конфигурацию серверов связи"},
    {5112, "Quorvel_Ev_Cl_Connect_Center_VerifyNetCFG_Err", u"Клиент Менеджера Связи - Центр проверил конфигурацию серверов связи есть ошибки"},
    {5113, "Quorvel_Ev_Cl_Connect_Center_VerifyConnectFree", u"Клиент Менеджера Связи - Центр проверил конфигурацию каналов связи, есть свободные каналы"},
    {5114, "Quorvel_Ev_Cl_Connect_Center_VerifyConnect_Err", u"Клиент Менеджера Связи - Центр проверил конфигурацию  каналов связи есть ошибки"},
    {5115, "Quorvel_Ev_Cl_Connect_Center_VerifyConnectBusy", u"Клиент Менеджера Связи - Центр проверил конфигурацию серверов связи занятые каналы"},
    {5117, "Quorvel_Ev_Cl_Connect_Center_VerifyConnectAll", u"Клиент Менеджера Связи - Центр проверяет каналы на всех серверах"},
    {5118, "Quorvel_Ev_Cl_Connect_Center_NotFreeCh", u"Клиент Менеджера Связи - Центр сообщает серверу нет свободных каналов"},
    {5119, "Quorvel_Ev_Cl_Connect_Center_FreeChannel", u"Клиент Менеджера Связи - Центр сообщает есть свободные каналы"},
    {5120, "Quorvel_Ev_SRV_Connect_Center_NotFreeCh", u"Сервер Менеджера Связи - Центр сообщает планировщику в системе нет свободных каналов"},
    {5121, "Quorvel_Ev_SRV_Connect_Center_VerifyConnect", u"Сервер Менеджера Связи - Проверить свободные каналы"},
    {5122, "Quorvel_Ev_Cl_Connect_Center_DisConnect_Incorrect", u"Клиент Менеджера Связи - Центр отключился не корректно"},
    {5124, "Quorvel_Ev_Cl_Connect_Center_Read_Incorrect", u"Клиент Менеджера Связи - Центр ошибка чтения"},
    {7101, "Quorveleader_Start", u"Считыватель запустился"},
    {7102, "Quorveleader_NotStart", u"Считыватель не запустился"},
    {7103, "Quorveleader_ApplyParam", u"Считыватель получил и применил параметры"},
    {7104, "Quorveleader_ApplyParam_NoFreeChannel", nullptr},
    {7105, "Quorveleader_WaitStart", u"Считыватель ждёт запуска"},
    {7201, "Quorveleader_Stop", u"Считыватель завершил работу"},
    {7202, "Quorveleader_Stop_Err", u"Считыватель завершил работу с ошибками"},
    {7204, "Quorveleader_Stop_Incorrect", u"Считыватель некорректно завершил  работу"},
    {7206, "Quorveleader_IncorrectArcDirect", u"Считывателю не удалось создать архивную директорию"},
    {7208, "Quorveleader_Stop_Dev_Num_Err", u"Считыватель завершил работу, неверный номер прибора"},
    {7210, "Quorveleader_Stop_Err_Dev_Num_Err", u" Считыватель завершил работу с ошибками и неверный номер прибора"},
    {7211, "Quorveleader_DisConnect", u"Считыватель отключился"},
    {7212, "Quorveleader_Stop_On_ExitPeriod", u"Считыватель завершил работу по таймауту ExitPeriod"},  };
  return table;
}

QString EvIntToStr(int code)
{
  return QString::number(code);
}

QString EvDecoder(int code, const QString &codeText)
{
  // A non-empty codeText overrides the number: code 4101 with "7201" gives the text of 7201. The
  // conversion may throw on text that is no number.
  if (!codeText.isEmpty())
    code = int(common::StrToInt(codeText));
  // A code with a null text and a code not in the table both give an empty string, so the result
  // does not tell them apart.
  for (const TMessCodeInfo &info : MessCodeTable())
    if (info.code == code)
      return info.text ? QString::fromUtf16(info.text) : QString();
  return {};
}

namespace {

// The position ties each code to the name at the same index, so callers must list them in the
// order of names. A shorter list would still compile, with zeros filling the gap.
QString agentCode(const QString &agent, const int (&codes)[4])
{
  static const char *const names[4] = {Quorvel_Scheduler, Quorvel_Process_Manager, Quorvel_Connect_CenterCl,
                                       Quorveleader};
  QString result;
  // The agent only has to contain a name, so a longer identifier that includes it matches too. The
  // loop does not stop at a match: if several names occur, the last in the list wins, and if none
  // does, the result is empty.
  for (int i = 0; i < 4; ++i)
    if (agent.contains(QLatin1String(names[i])))
      result = EvIntToStr(codes[i]);
  return result;
}

}  // namespace

QString EvAgentDisconnectCode(const QString &agent)
{
  return agentCode(agent, {Quorvel_Ev_Scheduler_DisConnect, Quorvel_Ev_Process_Manager_DisConnect,
                           Quorvel_Ev_Cl_Connect_Center_DisConnect, Quorveleader_DisConnect});
}

QString EvAgentAbnormalEndCode(const QString &agent)
{
  // The process manager has the same code here as for an ordinary disconnect; the other three
  // agents have codes of their own for an abnormal end.
  return agentCode(agent, {Quorvel_Ev_Scheduler_DisConnect_Incorrect, Quorvel_Ev_Process_Manager_DisConnect,
                           Quorvel_Ev_Cl_Connect_Center_DisConnect_Incorrect, Quorveleader_Stop_Incorrect});
}

QString ChStatDecoder(const QString &state)
{
  // The position in the list is the state number, so a text inserted in the middle would shift the
  // meaning of those after it.
  static const QStringList texts{
      QStringLiteral("Канал свободен"),         QStringLiteral("Канал занят"),
      QStringLiteral("Канал отсутствует в БД"), QStringLiteral("Канал отсутствует в ПК"),
      QStringLiteral("Канал не определён"),     QStringLiteral("Канал cовпадает с конфигурацией"),
      QStringLiteral("Канал TCP/IP")};
  for (int i = 0; i < texts.size(); ++i)
    if (state == QString::number(i))
      return texts.at(i);
  return QStringLiteral("Канал не определён");
}

QString PCStatDecoder(const QString &state)
{
  if (state == QLatin1String(PCinNet))
    return QStringLiteral("ПК в сети");
  if (state == QLatin1String(PCnotNet))
    return QStringLiteral("ПК не обнаружен");
  if (state == QLatin1String(PCnotConfig))
    return QStringLiteral("ПК нет в конфигурации");
  if (state == QLatin1String(PCerrWindows))
    return QStringLiteral("Ошибка системы");
  return QStringLiteral("Не определённое состояние");
}

namespace {

// Takes the line by value because Token consumes it, and ends when nothing is left. An empty line
// thus gives no items at all, not one empty item.
QStringList items(QString line, const QString &separator)
{
  QStringList out;
  while (!line.isEmpty())
    out << common::Token(line, separator);
  return out;
}

}  // namespace

QString GetFirstLine(const QStringList &list)
{
  // value() returns an empty string for an empty list, where at() would fail; DelimitedItemCount
  // relies on this to give 0.
  return list.value(0);
}

int GetListLineCount(const QStringList &list)
{
  return int(list.size());
}

int DelimitedItemCount(const QStringList &list, const QString &separator)
{
  return int(items(GetFirstLine(list), separator).size());
}

QString DelimitedItem(const QString &line, int n, const QString &separator)
{
  // An index out of range, negative ones included, gives an empty string.
  return items(line, separator).value(n);
}

// Blanks around the names and their case are ignored. The last match wins: looking for "b" in
// "A;b; B" gives 2. No match gives 0, the same as a match on the first item, so a caller that must
// tell them apart has to check the item itself.
int DelimitedIndexOf(const QString &line, const QString &name, const QString &separator)
{
  const QStringList all = items(line, separator);
  const QString wanted = name.trimmed().toUpper();
  int index = 0;
  for (int i = 0; i < all.size(); ++i)
    if (all.at(i).trimmed().toUpper() == wanted)
      index = i;
  return index;
}

QString DelimitedSetItem(QString &line, const QString &value, int n, const QString &separator)
{
  // The caller's line is rebuilt even when n is out of range and no item changes. A separator
  // follows each item, the last one too: setting item 1 of "a;b" to "x" gives "a;x;".
  QStringList all = items(line, separator);
  if (n >= 0 && n < all.size())
    all[n] = value;
  QString rebuilt;
  for (const QString &item : all)
    rebuilt += item + separator;
  line = rebuilt;
  return line;
}

// The first line only fixes the number of columns, the second holds the captions and the rest are
// data. Longer data lines are cut to that number of columns, and shorter ones are filled up with
// empty cells.
void FillGridFromDelimitedList(const QStringList &list, common::TextGrid &grid, const QString &separator)
{
  const int columns = DelimitedItemCount(list, separator);
  grid.setColumnCount(columns);
  // One line is taken off because the first is not shown: five lines give four rows, the captions
  // and three of data.
  const int rows = GetListLineCount(list) - 1;
  // With no data lines the grid still gets one row under the captions, blanked so that cells from
  // an earlier fill do not stay visible.
  if (rows < 2) {
    grid.setRowCount(2);
    for (int c = 0; c < columns; ++c)
      grid.setCell(c, 1, QString());
  } else {
    grid.setRowCount(rows);
  }
  const QStringList captions = items(list.value(1), separator);
  for (int c = 0; c < columns; ++c)
    grid.setCell(c, 0, captions.value(c));
  // List line i goes to grid row i - 1, so the first data line, index 2, lands in row 1 right
  // below the captions.
  for (int i = 2; i < list.size(); ++i) {
    const QStringList cells = items(list.at(i), separator);
    for (int c = 0; c < columns; ++c) {
      QString text = cells.value(c);
      // The order of the tests matters. The last column is always decoded as a computer state,
      // even if it contains a server or client name; in the others such a name is replaced by its
      // role. Only the column before the last shows "not defined" when neither name occurs. With
      // four columns, index 3 is the state and index 2 gets that fallback.
      if (c == columns - 1) {
        text = PCStatDecoder(text);
      } else if (text.contains(QLatin1String(Quorvel_Connect_CenterSRV))) {
        text = QStringLiteral("Сервер");
      } else if (text.contains(QLatin1String(Quorvel_Connect_CenterCl))) {
        text = QStringLiteral("Клиент");
      } else if (c == columns - 2) {
        text = QStringLiteral("Не определено");
      }
      grid.setCell(c, i - 1, text);
    }
  }
}

}  // namespace quorvel::acquisition
