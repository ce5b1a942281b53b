// Reader logs and result decoders.
#include "common/Utils.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutContext.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel::readout;

namespace {

// Keeps messages in memory with the newest first, so expected lists in the tests read in reverse
// order of writing.
class ListRecorder : public LogList {
public:
  void insertTop(const QString &m) override { entries.prepend(m); }
  QStringList entries;
};

using quorvel::testsupport::readBytes;

QByteArray utf16le(const QString &s)
{
  // Copies the UTF-16 units as they lie in memory, two bytes each and without a byte order mark.
  // The result is little-endian only on a little-endian host.
  return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

TEST(JobMsgDecoder, Texts)
{
  // Codes without a text of their own, such as 48, 301 or -37, share one general message, while
  // their neighbours 502 and -36 have specific ones.
  const std::pair<int, const char *> cases[] = {
      {0, "Ошибки отсутствуют"},
      {13, "задание отменено пользователем"},
      {48, "Ошибка не определена"},
      {101, "нет ответа от устройства"},
      {205, "Ошибка при считывании из СОМ порта"},
      {301, "Ошибка не определена"},
      {302, "Ошибка не определена"},
      {501, "Ошибка не определена"},
      {502, "Ошибка КПРГ"},
      {-13, "Таймаут"},
      {-20, "Драйвер занят"},
      {-36, "Ошибка последовательности строк архива"},
      {-37, "Ошибка не определена"},
  };
  for (const auto &[code, text] : cases)
    EXPECT_EQ(JobMsgDecoder(code), QString::fromUtf8(text)) << code;
  EXPECT_EQ(DevErrMsgDecoder(-31), QStringLiteral("Задание отменено"));
  EXPECT_EQ(DevErrMsgDecoder(0), QStringLiteral("Ошибки отсутствуют"));
  // Unlike JobMsgDecoder, an unknown code gives an empty string here, not a general message.
  EXPECT_EQ(DevErrMsgDecoder(77), QString());
}

TEST(DsMsgDecoder, KeepsItsOwnMeaning)
{
  // DS results share numbers with job codes but are decoded as what they are.
  EXPECT_NE(DsMsgDecoder(13), JobMsgDecoder(13));
  EXPECT_EQ(DsMsgDecoder(13), QStringLiteral("Связь с прибором уже открыта"));
  EXPECT_EQ(DsMsgDecoder(5), QStringLiteral("Связь с прибором не открыта"));
  EXPECT_EQ(DsMsgDecoder(3), QStringLiteral("Ошибка контрольной суммы"));
  EXPECT_EQ(DsMsgDecoder(-13), QStringLiteral("Таймаут"));
}

TEST(ModemDecoder, CauseTexts)
{
  // Causes 4 and -5 fall back to the text for a normal, unspecified state, whereas 48, 80 and 500
  // give an empty text. 1000 is the value GetModemErrCode returns when the answer holds no cause.
  const std::pair<int, const char *> cases[] = {
      {1, "Не зарегистрированный (не известный) номер"},
      {17, "Пользователь занят"},
      {4, "Нормальное состояние, неопределенная ситуация"},
      {-5, "Нормальное состояние, неопределенная ситуация"},
      {35, "Ресурсы недоступны, не заданы"},
      {48, ""},
      {80, ""},
      {60, "Сервис или опция недоступны, не заданы"},
      {90, "Семантически неверное сообщение"},
      {96, "Неверная обязательная информация"},
      {110, "Ошибка протокола, не определена"},
      {127, "Межсетевой обмен, не определен"},
      {500, ""},
      {1000, "Вид модема не определён"},
  };
  for (const auto &[cause, text] : cases)
    EXPECT_EQ(ModemCauseText(cause), QString::fromUtf8(text)) << cause;

  ReadoutContext ctx;
  HeadlessControls controls;
  ctx.controls = &controls;
  ctx.flagDefinitionsDevice = true;
  ctx.flagConnectWithDevice = true;
  // Besides returning the text, the call ends the connection attempt: it clears both flags and
  // enables the search button again.
  EXPECT_EQ(ModemDecoder(ctx, 17), QStringLiteral("Пользователь занят"));
  EXPECT_FALSE(ctx.flagDefinitionsDevice);
  EXPECT_FALSE(ctx.flagConnectWithDevice);
  EXPECT_EQ(controls.value(QStringLiteral("FormConnectWithDevice"), QStringLiteral("btnSearch"),
                           QStringLiteral("enabled")),
            QVariant(true));
}

TEST(GetModemErrCode, Answers)
{
  // The cause is the third field of the comma form. If that field is empty or absent the result is
  // 1000, but text that is not a number throws. The "Error Cause" form has no commas and is read
  // from its end.
  EXPECT_EQ(GetModemErrCode(QStringLiteral("+CEER: 1,2,17")), 17);
  EXPECT_EQ(GetModemErrCode(QStringLiteral("+CEER: 1,2,")), 1000);
  EXPECT_EQ(GetModemErrCode(QStringLiteral("+CEER: 1")), 1000);
  EXPECT_EQ(GetModemErrCode(QStringLiteral("+CEER: Error Cause 34")), 34);
  EXPECT_THROW(GetModemErrCode(QStringLiteral("+CEER: 1,2,x")), quorvel::common::ConversionError);
}

TEST(Hex2Cyr, DecodesEscapes)
{
  // The x and the hex digits may be in either case. Escapes with wrong or too few digits, such as
  // \xZZ and \x4, stay as they are.
  QString s = QStringLiteral("\\xC0\\XFF-\\xff \\xZZ \\q\\x4");
  EXPECT_EQ(Hex2Cyr(s), QStringLiteral("Ая-я \\xZZ \\q\\x4"));
  QString p = QStringLiteral("\\xC0\\xB0\\x41");
  EXPECT_EQ(Hex2CyrParam(p), QStringLiteral("А") + QChar(0xB0) + QLatin1Char('A'));
  EXPECT_EQ(perevod(176), QChar(0xB0));
  // Codes from 0xC0 up map to the Cyrillic block from U+0410: 255 is 63 above 0xC0, and 0x410 + 63
  // = 0x44F. The lower codes tested here, 65 and 176, keep their value.
  EXPECT_EQ(perevod(255), QChar(0x44F));
  EXPECT_EQ(perevod(65), QLatin1Char('A'));
}

// Gives each display its own recorder, so a test can tell where a message went and where it did
// not. The fixed clock makes time stamps and log names exact.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ctx.gst_Path = dir.path() + QLatin1Char('/');
    ctx.programName = QStringLiteral("QUORVEL_RDM");
    ctx.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
    ctx.lis200Log = &lis200;
    ctx.deviceCardLog = &card;
    ctx.connectDialogLog = &dialog;
    ctx.openPanelLog = &panel;
    ctx.gst_LogFile = dir.filePath(QStringLiteral("job.log"));
  }
  QTemporaryDir dir;
  ReadoutContext ctx;
  ListRecorder lis200, card, dialog, panel;
};

TEST_F(LogTest, LineFormatAndDisplay)
{
  Write2Log(ctx, ctx.gst_LogFile, kLogMessage, QStringLiteral("Связь установлена"));
  // With neither kind nor text only a bare CR LF goes to the file, without a time stamp, and the
  // lists get no entry.
  Write2Log(ctx, ctx.gst_LogFile, QString(), QString());
  // In the file the message keeps its line break under a single time stamp. The lists take one
  // entry per line, so "second" ends up above "first".
  Write2Log(ctx, ctx.gst_LogFile, kLogError, QStringLiteral("first\r\nsecond"));
  EXPECT_EQ(readBytes(ctx.gst_LogFile),
            utf16le(QStringLiteral("05.03.24 07:08:09\tM\tСвязь установлена\r\n\r\n"
                                   "05.03.24 07:08:09\tE\tfirst\r\nsecond\r\n")));
  EXPECT_EQ(lis200.entries, QStringList({QStringLiteral("second"), QStringLiteral("first"),
                                         QStringLiteral("Связь установлена")}));
  EXPECT_EQ(card.entries, lis200.entries);

  // From here on messages go to the panel instead, and the LIS200 list stays at its three entries.
  ctx.GetLogMany = true;
  Write2Log(ctx, ctx.gst_LogFile, kLogMessage, QStringLiteral("panel"));
  EXPECT_EQ(panel.entries, QStringList{QStringLiteral("panel")});
  EXPECT_EQ(lis200.entries.size(), 3);

  // The job log of the context writes into gst_LogFile.
  ctx.logLine(kLogQuestion, QStringLiteral("?"));
  EXPECT_TRUE(readBytes(ctx.gst_LogFile).endsWith(utf16le(QStringLiteral("\tD\t?\r\n"))));
}

TEST_F(LogTest, ConnectDialogTakesAtMostTenMessages)
{
  ctx.flagConnectWithDevice = true;
  for (int i = 0; i < 12; ++i)
    Write2Log(ctx, ctx.gst_LogFile, kLogMessage, QString::number(i));
  EXPECT_EQ(dialog.entries.size(), 10);
  // Of the messages 0 to 11 the first ten are kept and 10 and 11 are dropped, so 9 is on top.
  // While connecting, neither the log file nor the LIS200 list is touched.
  EXPECT_EQ(dialog.entries.first(), QStringLiteral("9"));
  EXPECT_FALSE(QFile::exists(ctx.gst_LogFile));
  EXPECT_TRUE(lis200.entries.isEmpty());
}

TEST_F(LogTest, StructuredLogName)
{
  ctx.NumberDevice = 12345678;
  const QString name = CreateStructuredLogFileNameForApplication(ctx);
  // The name carries date and hour, 05.03.2024-07, so calls within the same hour for the same
  // device yield the same file. The call also creates the folder.
  EXPECT_EQ(name, dir.filePath(QStringLiteral("Log/LogQUORVEL_RDM/05.03.2024-07_QUORVEL_RDM_12345678.log")));
  EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Log/LogQUORVEL_RDM"))).exists());

  QFile ini(dir.filePath(QStringLiteral("Quorvel.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[DIRECTORIES]\r\nLOGDir=.\\Logs\\Here\r\n");
  ini.close();
  // The key is found whatever its case, the relative path is resolved against the program folder,
  // and backslashes become slashes.
  EXPECT_EQ(GetBasicLogDirectory(ctx), dir.filePath(QStringLiteral("Logs/Here/")));
  // Opening for writing only truncates the file, so the earlier entry is gone. An empty value then
  // counts as not set and gives the default folder.
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Directories]\r\nLOGDIR=\r\n");
  ini.close();
  EXPECT_EQ(GetBasicLogDirectory(ctx), dir.filePath(QStringLiteral("LOG/")));
}

TEST_F(LogTest, KprgErrors)
{
  ctx.gst_ErrKPRG = QStringLiteral("err12");
  EXPECT_TRUE(GetErrKPRG(ctx));
  EXPECT_TRUE(ctx.gbo_ErrKPRG);
  // The text is cleared once it has been reported, so a second call does not report the same error
  // again.
  EXPECT_TRUE(ctx.gst_ErrKPRG.isEmpty());
  EXPECT_EQ(lis200.entries.first(),
            QStringLiteral("BPEK-04/Ex не содержит запрашиваемый номер  в списке подключенных корректоров"));
  ctx.gst_ErrKPRG = QStringLiteral("err99");
  // A code that is not known yields false and also resets the flag left by the previous error.
  EXPECT_FALSE(GetErrKPRG(ctx));
  EXPECT_FALSE(ctx.gbo_ErrKPRG);
}

}  // namespace
