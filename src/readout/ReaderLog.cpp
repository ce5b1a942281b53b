/*
 * Carries messages of the read-out to log files and on-screen lists, and turns numeric codes,
 * modem causes and escaped characters into text. Write2Log and Write2LogMMS first offer a message
 * to the connect dialog, which keeps it while a connection or identification runs; otherwise it
 * goes to the file and then to the lists. The context holds the shared state: the flags that steer
 * this route, the dialog's entry counter and the list pointers, which may be null. ModemDecoder
 * clears those flags, so it also changes where later messages go.
 */
#include "readout/ReaderLog.h"

#include "comm/DsDriver.h"

#include "common/IniFile.h"
#include "common/Win1251.h"
#include "common/WinPath.h"
#include "readout/ReadoutContext.h"
#include "common/Token.h"

#include <QDir>
#include <QFile>

#include <map>

namespace quorvel::readout {

namespace {

constexpr int kConnectDialogMaxLines = 10;

// Cuts at whichever of CR and LF comes first and treats CR LF as one break: "A\r\nB\r\nC" returns
// "A" and leaves "B\r\nC" in rest. Without a break the whole message comes back and rest is not
// touched.
QString takeUntilBreak(const QString &message, QString *rest)
{
  const qsizetype lf = message.indexOf(QLatin1Char('\n'));
  const qsizetype cr = message.indexOf(QLatin1Char('\r'));
  qsizetype at = lf;
  if (cr >= 0 && (at < 0 || cr < at))
    at = cr;
  if (at < 0)
    return message;
  qsizetype next = at + 1;
  if (message.at(at) == QLatin1Char('\r') && next < message.size() && message.at(next) == QLatin1Char('\n'))
    ++next;
  *rest = message.mid(next);
  return message.left(at);
}

// A message goes into a list as one entry, or as two entries split at its first line break.
void showIn(LogList *list, const QString &message)
{
  if (!list || message.isEmpty())
    return;
  QString rest;
  const QString first = takeUntilBreak(message, &rest);
  list->insertTop(first);
  // A shorter first part means that a break was found. Sizes are compared rather than testing
  // rest, so a message ending in a line break still gives a second, empty entry.
  if (first.size() != message.size())
    list->insertTop(rest);
}

// While the connect dialog or an identification runs, messages only go to the dialog's list.
bool toConnectDialog(ReadoutContext &ctx, LogList *dialogList, const QString &message)
{
  if (!ctx.flagConnectWithDevice && !ctx.flagDefinitionsDevice)
    return false;
  // The limit counts messages, not list entries: a message split in two raises the counter by one.
  // The counter rises even when the list pointer is null.
  if (ctx.KolvoZapiseyInLog < kConnectDialogMaxLines && !message.isEmpty()) {
    showIn(dialogList, message);
    ++ctx.KolvoZapiseyInLog;
  }
  // True means "handled", also for an empty message or one beyond the limit; the caller then
  // writes neither to the file nor to its lists.
  return true;
}

void appendLine(ReadoutContext &ctx, const QString &fileName, const QString &kind, const QString &message)
{
  // An empty file name turns file logging off for this message. The result of the write is
  // dropped, so a log that cannot be written does not stop the read-out.
  if (!fileName.isEmpty())
    AppendLogLine(fileName, ctx.now(), kind, message);
}

// Texts for codes from 0 upwards, built once at the first call. Entry 0 must stay:
// DevErrMsgDecoder fetches it with at(), which throws when the key is missing.
const std::map<int, QString> &jobTexts()
{
  static const std::map<int, QString> texts = {
      {0, QStringLiteral("Ошибки отсутствуют")},
      {1, QStringLiteral("Отсутствуют параметры задания")},
      {2, QStringLiteral("Файл параметров задания не существует")},
      {3, QStringLiteral("Ошибка при доступе к памяти")},
      {4, QStringLiteral("Ошибка чтения файла настроек")},
      {5, QStringLiteral("Ошибка открытия основного файла протокола")},
      {6, QStringLiteral("Ошибка открытия файла протокола задания")},
      {7, QStringLiteral("Ошибка загрузки драйвера")},
      {8, QStringLiteral("Нет описания модема")},
      {9, QStringLiteral("Нет определения архива")},
      {10, QStringLiteral("Некорректное определение диапазона архива")},
      {11, QStringLiteral("Некорректное определение объектов задания")},
      {12, QStringLiteral("Нет кода заврешения работы")},
      {13, QStringLiteral("задание отменено пользователем")},
      {20, QStringLiteral("Задание завершено с ошибками")},
      {100, QStringLiteral("Ошибка доступа к памяти в процессе считывания")},
      {101, QStringLiteral("нет ответа от устройства")},
      {110, QStringLiteral("Тип соединения 0")},
      {111, QStringLiteral("Не найден тип соединения")},
      {112, QStringLiteral("Некорректный режим набора номера")},
      {113, QStringLiteral("Ошибка инициализации модема")},
      {114, QStringLiteral("Файл считывания не может быть записан")},
      {120, QStringLiteral("Некорректный прибор")},
      {121, QStringLiteral("Не определён тип прибора")},
      {122, QStringLiteral("Невозможно открыть замок")},
      {123, QStringLiteral("Не определен тип архива")},
      {124, QStringLiteral("Не верный режим")},
      {125, QStringLiteral("Ошибка считывания отдельного значения")},
      {200, QStringLiteral("Модем не готов")},
      {201, QStringLiteral("Модем набирает номер")},
      {202, QStringLiteral("Телефонная линия занята")},
      {203, QStringLiteral("Модем не подключен")},
      {204, QStringLiteral("Ошибка считывания архива")},
      {205, QStringLiteral("Ошибка при считывании из СОМ порта")},
      {206, QStringLiteral("Соединение отменено")},
      {207, QStringLiteral("Позитивное подтверждение")},
      {208, QStringLiteral("Негативное подтверждение")},
      {502, QStringLiteral("Ошибка КПРГ")},
  };
  return texts;
}

// Holds negative codes only. JobMsgDecoder relies on this split by sign, so a code added here must
// be below zero to be found through it.
const std::map<int, QString> &driverTexts()
{
  static const std::map<int, QString> texts = {
      {-1, QStringLiteral("Неверный идентификатор порта")},
      {-2, QStringLiteral("Порт уже открыт")},
      {-3, QStringLiteral("Порт не может быть открыт")},
      {-4, QStringLiteral("Ошибка при доступе к памяти")},
      {-10, QStringLiteral("Ошибка аппаратного обеспечения порта")},
      {-11, QStringLiteral("Ошибка установки размера байта")},
      {-12, QStringLiteral("Ошибка установки скорости обмена")},
      {-13, QStringLiteral("Таймаут")},
      {-14, QStringLiteral("Некорректный формат телеграммы данных")},
      {-15, QStringLiteral("Ошибка контрольной суммы")},
      {-16, QStringLiteral("Негативное подтверждение от прибора")},
      {-17, QStringLiteral("Драйвер не загружен")},
      {-20, QStringLiteral("Драйвер занят")},
      {-21, QStringLiteral("Неизвестное задание")},
      {-22, QStringLiteral("Задание не доступно")},
      {-23, QStringLiteral("Драйвер не инициализирован")},
      {-24, QStringLiteral("Порт не открыт")},
      {-25, QStringLiteral("Прибор не подключен")},
      {-26, QStringLiteral("Ошибка в процессе подключения")},
      {-27, QStringLiteral("Прибор уже подключен")},
      {-28, QStringLiteral("Порт уже открыт")},
      {-29, QStringLiteral("Неопределен адрес порта")},
      {-30, QStringLiteral("Ошибка при обращении к порту")},
      {-31, QStringLiteral("Задание отменено")},
      {-32, QStringLiteral("Не верный параметр")},
      {-33, QStringLiteral("Нет сигнала CTS")},
      {-34, QStringLiteral("Нет сигнала DSR")},
      {-35, QStringLiteral("Нет сигнала DCD")},
      {-36, QStringLiteral("Ошибка последовательности строк архива")},
  };
  return texts;
}

QString lookup(const std::map<int, QString> &table, int code, const QString &otherwise)
{
  const auto it = table.find(code);
  return it == table.end() ? otherwise : it->second;
}

const QString kUndefined = QStringLiteral("Ошибка не определена");

}  // namespace

bool AppendLogLine(const QString &fileName, const QDateTime &time, const QString &kind, const QString &message)
{
  QString line;
  // With kind and message both empty the line stays bare, without a time stamp, which gives a
  // blank separator line in the log.
  if (!kind.isEmpty() || !message.isEmpty())
    line = time.toString(QStringLiteral("dd.MM.yy hh:mm:ss")) + QLatin1Char('\t') + kind + QLatin1Char('\t') + message;
  line += QStringLiteral("\r\n");
  QFile file(fileName);
  // Opened without the Text flag on purpose: on Windows a text-mode file would put an extra 0D
  // byte before each 0A and shift the two-byte units that follow.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    return false;
  // Encodes UTF-16 with the low byte first, whatever the byte order of the machine: U+0422 becomes
  // 22 04. No byte order mark is written, and text appended later must use the same encoding.
  QByteArray bytes(line.size() * 2, '\0');
  for (qsizetype i = 0; i < line.size(); ++i) {
    const ushort u = line.at(i).unicode();
    bytes[2 * i] = char(u & 0xFF);
    bytes[2 * i + 1] = char(u >> 8);
  }
  return file.write(bytes) == bytes.size();
}

void Write2Log(ReadoutContext &ctx, const QString &fileName, const QString &kind, const QString &message)
{
  if (toConnectDialog(ctx, ctx.connectDialogLog, message))
    return;
  appendLine(ctx, fileName, kind, message);
  // With GetLogMany set, one shared panel list takes the message; otherwise both the LIS-200 list
  // and the device card list get it.
  if (ctx.GetLogMany) {
    showIn(ctx.openPanelLog, message);
  } else {
    showIn(ctx.lis200Log, message);
    showIn(ctx.deviceCardLog, message);
  }
}

// Unlike the other two writers this one does not ask for the connect dialog, so its messages reach
// the file and the list even while a connection is being made.
void Write2LogModbus(ReadoutContext &ctx, const QString &fileName, const QString &kind, const QString &message)
{
  appendLine(ctx, fileName, kind, message);
  showIn(ctx.modbusLog, message);
}

void Write2LogMMS(ReadoutContext &ctx, const QString &fileName, const QString &kind, const QString &message)
{
  // The dialog list is a separate one, but the entry counter in the context is shared with
  // Write2Log, so messages of both use up the same limit.
  if (toConnectDialog(ctx, ctx.connectDialogLogMMS, message))
    return;
  appendLine(ctx, fileName, kind, message);
  showIn(ctx.mmsLog, message);
}

QString GetBasicLogDirectory(const ReadoutContext &ctx)
{
  const QString programDir = common::withTrailingSlash(common::fromWinPath(ctx.gst_Path));
  bool found = false;
  const QString ini = programDir + QStringLiteral("Quorvel.ini");
  QString value;
  {
    const common::IniDocument doc = common::IniFile(ini).load();
    value = doc.value(QStringLiteral("Directories"), QStringLiteral("LOGDIR"), &found);
  }
  QString dir;
  // The found flag separates a missing key from an empty one, since both give an empty value:
  // missing means "Log", empty or blank means "LOG", both below the program folder.
  if (!found)
    dir = programDir + QStringLiteral("Log");
  else if (value.trimmed().isEmpty())
    dir = programDir + QStringLiteral("LOG");
  else
    dir = common::expandWinPath(value.trimmed(), programDir);
  dir = common::withTrailingSlash(dir);
  // Asking for the folder also creates it, on each call; a failure is not reported here but shows
  // up when a log file is opened.
  QDir().mkpath(dir);
  return dir;
}

QString CreateLogDirectoryForApplication(const ReadoutContext &ctx)
{
  // A program name "Reader" gives the subfolder "LogReader". The path has no closing slash, so the
  // caller must add one.
  const QString dir = GetBasicLogDirectory(ctx) + QStringLiteral("Log") + ctx.programName;
  QDir().mkpath(dir);
  return dir;
}

QString CreateStructuredLogFileNameForApplication(const ReadoutContext &ctx)
{
  // The hour is the finest part of the stamp: calls within one hour share a file and the next hour
  // starts a new one. Outside the classic build the device number follows, so number 2 ends in
  // "_2.log" and parallel instances with different numbers write apart.
  return CreateLogDirectoryForApplication(ctx) + QLatin1Char('/') +
         ctx.now().toString(QStringLiteral("dd.MM.yyyy-hh")) + QLatin1Char('_') + ctx.programName +
         (ctx.classicBuild ? QString() : QLatin1Char('_') + QString::number(ctx.NumberDevice)) + QStringLiteral(".log");
}

QString JobMsgDecoder(int code)
{
  // The sign picks the table, so equal digits mean different things: -13 is a time-out, 13 a job
  // cancelled by the user.
  if (code < 0)
    return lookup(driverTexts(), code, kUndefined);
  return lookup(jobTexts(), code, kUndefined);
}

QString DriverStatusText(int status)
{
  // Positive values are errors reported by the device itself and are shown as a number of at least
  // four digits: 17 gives "#0017". Zero and negative values go through the common tables.
  if (status > 0)
    return QStringLiteral("Ошибка прибора (#%1)").arg(status, 4, 10, QLatin1Char('0'));
  return JobMsgDecoder(status);
}

QString DevErrMsgDecoder(int code)
{
  if (code == 0)
    return jobTexts().at(0);
  // An unknown code, and so each positive one, gives an empty string here instead of the
  // "undefined" text of JobMsgDecoder.
  return lookup(driverTexts(), code, QString());
}

QString DsMsgDecoder(int code)
{
  return code < 0 ? JobMsgDecoder(code) : comm::DsResultText(code);
}

QString ModemCauseText(int cause)
{
  static const std::map<int, QString> texts = {
      {1, QStringLiteral("Не зарегистрированный (не известный) номер")},
      {2, QStringLiteral("Услуга отсутствует")},
      {3, QStringLiteral("Отсутствует доступ сети к адресату")},
      {6, QStringLiteral("Канал недоступен")},
      {8, QStringLiteral("Запрет, определенный оператором")},
      {16, QStringLiteral("Обычное разъединение вызова")},
      {17, QStringLiteral("Пользователь занят")},
      {18, QStringLiteral("Пользователь не отвечает")},
      {19, QStringLiteral("Предупреждение пользователя, нет ответа")},
      {21, QStringLiteral("Вызов отклонен")},
      {22, QStringLiteral("Номер изменен")},
      {25, QStringLiteral("Приоритетное прерывание обслуживания")},
      {26, QStringLiteral("Отсоединение невыбранного пользователя")},
      {27, QStringLiteral("Неверный адресат")},
      {28, QStringLiteral("Неверный формат номера (неполный номер)")},
      {29, QStringLiteral("Услуга отклонена")},
      {30, QStringLiteral("Ответ на STATUS ENQUIRY")},
      {34, QStringLiteral("Нет доступного канала/линии")},
      {38, QStringLiteral("Неполадки сети")},
      {41, QStringLiteral("Временная неисправность")},
      {42, QStringLiteral("Перегрузка коммутационной аппаратуры")},
      {43, QStringLiteral("Информация о доступе отброшена")},
      {44, QStringLiteral("Запрашиваемый канал/линия не доступна")},
      {49, QStringLiteral("Качество услуг недоступно")},
      {50, QStringLiteral("Запрашиваемая услуга не подключена")},
      {55, QStringLiteral("Входящий вызов блокирован закрытой группой")},
      {57, QStringLiteral("Носитель не авторизован")},
      {58, QStringLiteral("Носитель в настоящий момент недоступен")},
      {65, QStringLiteral("Сервис носитель не поддерживается")},
      {68, QStringLiteral("ACM равен или больше ACMmax")},
      {69, QStringLiteral("Запрашиваемая услуга не выполнена")},
      {70, QStringLiteral("Доступны только ограниченные возможности носителя информации")},
      {81, QStringLiteral("Неверное значение идентификатора транзакции")},
      {87, QStringLiteral("Пользователь не является членом закрытой группы")},
      {88, QStringLiteral("Несовместимый адрес назначения")},
      {91, QStringLiteral("Неверный выбор транзитной сети")},
      {96, QStringLiteral("Неверная обязательная информация")},
      {97, QStringLiteral("Тип сообщения не существует или не выполняется")},
      {98, QStringLiteral("Тип сообщения несовместим с состоянием протокола")},
      {99, QStringLiteral("Элемент информации не существует или не выполняется")},
      {100, QStringLiteral("Условная ошибка IE")},
      {101, QStringLiteral("Сообщение несовместимо с состоянием протокола")},
      {102, QStringLiteral("Восстановление после истечения времени")},
      {127, QStringLiteral("Межсетевой обмен, не определен")},
  };
  // Exact causes come first; the ranges below only catch numbers without an entry, for example 20
  // or 35. Changing the order would hide the specific texts.
  const auto it = texts.find(cause);
  if (it != texts.end())
    return it->second;
  // Has no lower bound, so 0 and negative causes end here too.
  if (cause <= 31)
    return QStringLiteral("Нормальное состояние, неопределенная ситуация");
  if (cause >= 32 && cause <= 47)
    return QStringLiteral("Ресурсы недоступны, не заданы");
  if (cause >= 49 && cause <= 79)
    return QStringLiteral("Сервис или опция недоступны, не заданы");
  if (cause >= 81 && cause <= 95)
    return QStringLiteral("Семантически неверное сообщение");
  if (cause >= 103 && cause <= 126)
    return QStringLiteral("Ошибка протокола, не определена");
  // GetModemErrCode returns 1000 when the answer carries no cause. Numbers outside the ranges,
  // such as 48, 80 or 500, get an empty text.
  if (cause >= 1000)
    return QStringLiteral("Вид модема не определён");
  return QString();
}

QString ModemDecoder(ReadoutContext &ctx, int cause)
{
  const QString text = ModemCauseText(cause);
  // A modem result during identification ends that identification: the search button is enabled
  // again and both flags fall, so the next messages go to the log file instead of the dialog. If
  // only flagConnectWithDevice is set, nothing changes.
  if (ctx.flagDefinitionsDevice) {
    if (ctx.controls)
      ctx.controls->setEnabled(QStringLiteral("FormConnectWithDevice"), QStringLiteral("btnSearch"), true);
    ctx.flagDefinitionsDevice = false;
    ctx.flagConnectWithDevice = false;
  }
  return text;
}

int GetModemErrCode(const QString &answer)
{
  QString rest = answer;
  common::Token(rest, QStringLiteral(":"));
  // The test is case-sensitive: answers with "Error" are split at spaces, others, including those
  // with "ERROR", at commas.
  const QString sep = answer.contains(QStringLiteral("Error")) ? QStringLiteral(" ") : QStringLiteral(",");
  // A space left behind the colon would count as a separator itself and shift the fields by one,
  // hence the trim.
  if (sep == QStringLiteral(" "))
    rest = rest.trimmed();
  common::Token(rest, sep);
  common::Token(rest, sep);
  if (rest.trimmed().isEmpty())
    return 1000;
  return int(common::StrToInt(rest));
}

bool GetErrKPRG(ReadoutContext &ctx)
{
  static const std::map<QString, QString> texts = {
      {QStringLiteral("err01"),
       QStringLiteral("КПРГ-06 не содержит запрашиваемый номер  в списке подключенных корректоров")},
      {QStringLiteral("err02"), QStringLiteral("Список подключенных корректоров КПРГ-06 пуст")},
      {QStringLiteral("err03"),
       QStringLiteral("Описание для указанного корректора присутствует в КПРГ-06, но опрос не разрешен")},
      {QStringLiteral("err04"), QStringLiteral("Опрос корректора запрещен настройками КПРГ-06")},
      {QStringLiteral("err10"), QStringLiteral("Корректор не ответил на запрос блока телеметрии")},
      {QStringLiteral("err11"),
       QStringLiteral("BPEK-04/Ex не содержит запрашиваемый номер  в списке подключенных корректоров")},
      {QStringLiteral("err12"),
       QStringLiteral("BPEK-04/Ex не содержит запрашиваемый номер  в списке подключенных корректоров")},
      {QStringLiteral("err13"), QStringLiteral("Запрос не соответствует формату")},
  };
  // The key must match in lower case, apart from surrounding blanks. An answer not in the table is
  // dropped without a message.
  const auto it = texts.find(ctx.gst_ErrKPRG.trimmed());
  const bool found = it != texts.end();
  if (found)
    Write2Log(ctx, ctx.gst_LogFile, kLogMessage, it->second);
  ctx.gbo_ErrKPRG = found;
  // Cleared whether or not it was known, so an error is reported once; a second call without a new
  // answer returns false and resets gbo_ErrKPRG.
  ctx.gst_ErrKPRG.clear();
  return found;
}

QChar perevod(int value)
{
  // Only the low byte counts and is read as Windows-1251: 0xC0 gives the Cyrillic capital A.
  const char byte = char(value & 0xFF);
  const QString s = common::fromWin1251(QByteArrayView(&byte, 1));
  return s.isEmpty() ? QChar(u'?') : s.at(0);
}

namespace {

int hexDigit(QChar c)
{
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  // The value -1 marks a character that is no hex digit; decodeEscapes then leaves the sequence as
  // it stands.
  return -1;
}

QString &decodeEscapes(QString &buffer, QChar (*charOf)(int))
{
  // An escape needs four characters, so a cut-off "\x4" at the end stays as text.
  for (qsizetype i = 0; i + 3 < buffer.size(); ++i) {
    if (buffer.at(i) != QLatin1Char('\\'))
      continue;
    const QChar x = buffer.at(i + 1);
    if (x != QLatin1Char('X') && x != QLatin1Char('x'))
      continue;
    const int hi = hexDigit(buffer.at(i + 2));
    const int lo = hexDigit(buffer.at(i + 3));
    if (hi < 0 || lo < 0)
      continue;
    // Four characters shrink to one and the loop moves on behind it, so a decoded backslash cannot
    // start a new escape: "\x5Cx41" becomes "\x41" and is not decoded again.
    buffer.replace(i, 4, QString(charOf(hi * 16 + lo)));
  }
  return buffer;
}

QChar paramChar(int v)
{
  // Codes 192 to 255 move to U+0410 to U+044F, the Russian letters without Ё and ё: 207 + 848 =
  // 1055, "П". Lower codes keep their number, so 168 gives a diaeresis here but "Ё" in perevod.
  return v < 192 ? QChar(ushort(v)) : QChar(ushort(v + 848));
}

}  // namespace

QString &Hex2Cyr(QString &buffer)
{
  // Changes the caller's string in place and returns the same reference.
  return decodeEscapes(buffer, &perevod);
}

QString &Hex2CyrParam(QString &buffer)
{
  // Gives the same result as Hex2Cyr for codes below 128 and from 192 up; the two can differ only
  // between 128 and 191.
  return decodeEscapes(buffer, &paramChar);
}

}  // namespace quorvel::readout
