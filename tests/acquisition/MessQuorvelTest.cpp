// Messages of the acquisition protocol: building, parsing, agents, and texts a peer may send.

#include "acquisition/protocol/MessCodes.h"
#include "acquisition/protocol/MessQuorvel.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace quorvel::acquisition;

namespace {

// Checks how TMessQuorvel joins its fields into one text frame and splits a frame, a bare payload
// or a damaged text back into fields. A frame is "~", eight digits of total length, "#", a payload
// of Name(value)| objects and a closing "*". Several tests take sampleMessage, build its frame
// with GetMessQuorvelComplete, feed that to SetMessQuorvelComplete on a second object and compare
// the two. The body comes last in the payload and has its size written before it, which lets it
// hold the very marks that close an object.
TMessQuorvel sampleMessage()
{
  TMessQuorvel m;
  m.MessSenderName = QStringLiteral("Quorveleader_34567890");
  m.MessSenderHWND = QStringLiteral("17");
  m.MessSenderIP = QStringLiteral("10.0.0.5");
  m.MessSenderPORT = QStringLiteral("46000");
  // Joins the four sender fields into the MessSender string, so they have to be set before this
  // call.
  m.GetMessQuorvelSender();
  MakeMessQuorvelReceiver(QLatin1String(Quorvel_Connect_CenterCl), QString(), QStringLiteral("10.0.0.1"),
                          QStringLiteral("46000"), m);
  m.MessCode = EvIntToStr(Quorveleader_Stop_Err_Dev_Num_Err);
  // With 0 as the number the code is taken from the text, here "7210", and the note is the wording
  // for that code.
  m.MessNote = EvDecoder(0, m.MessCode);
  // The body holds a ")" at a line end and a ")|" in the middle. A parser that stopped at the
  // first closing mark would cut it short.
  m.MessBody = QStringLiteral("Номер прибора считан)\r\nline (2) with )| inside\r\nlast");
  return m;
}

}  // namespace

TEST(MessQuorvel, EmptyMessageFrame)
{
  TMessQuorvel m;
  m.MessCode = QStringLiteral("4109");
  const QString frame = m.GetMessQuorvelComplete();
  // Drops the ten characters of "~00000000#" in front and the "*" at the end, eleven in all, which
  // leaves the payload.
  const QString payload = frame.mid(10, frame.size() - 11);
  EXPECT_TRUE(payload.endsWith(QStringLiteral("MessSize(0)|MessBody()|"))) << payload.toStdString();
  EXPECT_TRUE(payload.startsWith(QStringLiteral("MessCode(4109)|MessSender()|")));
  // The length field counts the whole frame, its own ten characters and the star included, and is
  // padded with zeros to eight digits.
  EXPECT_EQ(frame.left(10), QStringLiteral("~%1#").arg(payload.size() + 11, 8, 10, QLatin1Char('0')));
  EXPECT_TRUE(frame.endsWith(u'*'));
  // MessQuorvelComplete hands back the frame that the last build stored.
  EXPECT_EQ(m.MessQuorvelComplete(), frame);

  QString hundred(100, u'x');
  // The text is wrapped in place and the new length returned: 100 + 11 = 111.
  EXPECT_EQ(TMessQuorvel::MakeFullMessQuorvel(hundred), 111);
  EXPECT_EQ(hundred.left(10), QStringLiteral("~00000111#"));
  // The length counts the bytes on the wire (Windows-1251: one per letter).
  QString cyrillic = QStringLiteral("Канал");
  // Five letters and eleven frame characters make 16; counted in UTF-8 the letters alone would
  // take ten bytes.
  EXPECT_EQ(TMessQuorvel::MakeFullMessQuorvel(cyrillic), 16);
}

TEST(MessQuorvel, ParsedFrameGivesBackEveryField)
{
  TMessQuorvel sent = sampleMessage();
  const QString frame = sent.GetMessQuorvelComplete();

  TMessQuorvel got;
  got.SetMessQuorvelComplete(frame);
  EXPECT_EQ(got.MessCode, QStringLiteral("7210"));
  EXPECT_EQ(got.MessSender, sent.MessSender);
  EXPECT_EQ(got.MessSenderName, QStringLiteral("Quorveleader_34567890"));
  EXPECT_EQ(got.MessSenderHWND, QStringLiteral("17"));
  EXPECT_EQ(got.MessSenderIP, QStringLiteral("10.0.0.5"));
  EXPECT_EQ(got.MessSenderPORT, QStringLiteral("46000"));
  EXPECT_EQ(got.MessReceiver, QStringLiteral("NAME:Quorvel_Connect_CenterCl-HWND:-IP:10.0.0.1-PORT:46000"));
  EXPECT_EQ(got.MessReceiverName, QStringLiteral("Quorvel_Connect_CenterCl"));
  // An empty element keeps its label in the agent string ("-HWND:-IP:") and reads back as an empty
  // text.
  EXPECT_EQ(got.MessReceiverHWND, QString());
  EXPECT_EQ(got.MessReceiverIP, QStringLiteral("10.0.0.1"));
  EXPECT_EQ(got.MessReceiverPORT, QStringLiteral("46000"));
  // The leading space belongs to the note and has to survive the parsing.
  EXPECT_EQ(got.MessNote, QStringLiteral(" Считыватель завершил работу с ошибками и неверный номер прибора"));
  EXPECT_EQ(got.MessSize, QString::number(sent.MessBody.size()));
  EXPECT_EQ(got.MessBody, sent.MessBody);  // ")" and ")|" inside the body survive
  // MessHeader covers the frame from its "~" up to the body object, which is left out.
  EXPECT_TRUE(got.MessHeader.startsWith(frame.left(10)));
  EXPECT_FALSE(got.MessHeader.contains(QLatin1String("MessBody")));
  EXPECT_EQ(got.MessQuorvelComplete(), frame);

  // The elements of a bare agent string, also for the receiver.
  TMessQuorvel agents;
  // GiveMessSender and GiveMessReceiver split an agent string without a frame around it and fill
  // only the fields of their own side.
  agents.GiveMessSender(got.MessSender);
  agents.GiveMessReceiver(got.MessReceiver);
  EXPECT_EQ(agents.MessSenderName, got.MessSenderName);
  EXPECT_EQ(agents.MessSenderPORT, QStringLiteral("46000"));
  EXPECT_EQ(agents.MessReceiverHWND, QString());
  EXPECT_EQ(agents.MessReceiverIP, QStringLiteral("10.0.0.1"));
}

TEST(MessQuorvel, ParenthesesInNoteAndTextsBeyondOneFrame)
{
  TMessQuorvel sent = sampleMessage();
  // The note has no size field of its own, yet a ")" inside it and one right before its closing
  // mark must both be kept.
  sent.MessNote = QStringLiteral("note (with) brackets)");
  const QString first = sent.GetMessQuorvelComplete();
  TMessQuorvel other = sampleMessage();
  other.MessCode = QStringLiteral("7201");
  other.MessBody = QStringLiteral("second");
  const QString second = other.GetMessQuorvelComplete();

  TMessQuorvel got;
  // Without that bound the parser could run on into the second frame, whose code is 7201 and whose
  // body is "second".
  got.SetMessQuorvelComplete(first + second);  // the length field bounds the first frame
  EXPECT_EQ(got.MessCode, QStringLiteral("7210"));
  EXPECT_EQ(got.MessNote, sent.MessNote);
  EXPECT_EQ(got.MessBody, sent.MessBody);

  // A text cut inside the body gives the part received; the size still tells the whole.
  const qsizetype cut = first.indexOf(QLatin1String("line (2)"));
  // The cut falls four characters into "line (2)", so "line" is the last thing received. The same
  // object is used again, so nothing of the earlier parse may remain in the body.
  got.SetMessQuorvelComplete(first.left(cut + 4));
  EXPECT_EQ(got.MessBody, QStringLiteral("Номер прибора считан)\r\nline"));
  EXPECT_EQ(got.MessSize, QString::number(sent.MessBody.size()));

  // A bare payload parses as well.
  got.SetMessQuorvelComplete(first.mid(10, first.size() - 11));
  EXPECT_EQ(got.MessBody, sent.MessBody);
}

TEST(MessQuorvel, GetMessObjOfTexts)
{
  const QString payload =
      QStringLiteral("MessCode(4113)|MessSender(NAME:Quorvel_Scheduler-HWND:5-IP:1.2.3.4-PORT:46000)|");
  struct Case {
    const char *object, *element;
    QString expected;
  } cases[] = {
      {"MessCode", "", QStringLiteral("4113")},
      {"MessNote", "", QStringLiteral("4113")},  // a missing object gives the first one
      {"MessSender", "NAME", QStringLiteral("Quorvel_Scheduler")},
      {"MessSender", "HWND", QStringLiteral("5")},
      {"MessSender", "IP", QStringLiteral("1.2.3.4")},
      {"MessSender", "PORT", QStringLiteral("46000")},
      {"", "PORT", QString()},  // the first object holds no element
  };
  // An empty element name asks for the whole value of the object, a label such as "PORT" for one
  // part of an agent string.
  for (const Case &c : cases)
    EXPECT_EQ(TMessQuorvel::GetMessObj(QLatin1String(c.object), QLatin1String(c.element), payload), c.expected)
        << c.object << "/" << c.element;
  // An object that is never closed gives all the text up to the end.
  EXPECT_EQ(TMessQuorvel::GetMessObj(QStringLiteral("MessBody"), QString(), QStringLiteral("MessBody(open")),
            QStringLiteral("open"));
}

TEST(MessQuorvel, ClearMinusSenderKeepsTheSender)
{
  TMessQuorvel m = sampleMessage();
  // MessQuorvelBuff is not part of the message: both clearing methods must leave it alone, as the
  // last check shows.
  m.MessQuorvelBuff = QStringLiteral("spare");
  const QString sender = m.MessSender;
  m.ClearMessQuorvelMinusSender();
  EXPECT_EQ(m.MessSender, sender);
  EXPECT_EQ(m.MessSenderName, QStringLiteral("Quorveleader_34567890"));
  EXPECT_TRUE(m.MessReceiver.isEmpty() && m.MessReceiverIP.isEmpty() && m.MessCode.isEmpty());
  EXPECT_TRUE(m.MessNote.isEmpty() && m.MessBody.isEmpty());
  EXPECT_EQ(m.MessSize, QStringLiteral("0"));
  TMessQuorvel parsed;
  // Clearing also renews the stored frame, so it parses to the kept sender and a body of size 0,
  // not to the old message.
  parsed.SetMessQuorvelComplete(m.MessQuorvelComplete());
  EXPECT_EQ(parsed.MessSender, sender);
  EXPECT_EQ(parsed.MessSize, QStringLiteral("0"));
  EXPECT_TRUE(parsed.MessBody.isEmpty());

  // The full clear drops the sender and leaves the stored frame empty, with not even a header.
  m.ClearMessQuorvelComplete();
  EXPECT_TRUE(m.MessSender.isEmpty() && m.MessQuorvelComplete().isEmpty());
  EXPECT_EQ(m.MessQuorvelBuff, QStringLiteral("spare"));
}

TEST(MessQuorvel, HostileTextsParseWithoutHarm)
{
  const QString frame = sampleMessage().GetMessQuorvelComplete();
  // The fixed texts cover marks without an object, objects left open or nested, a claimed length
  // far beyond the text, and one of 5, less than the 11 an empty frame needs.
  QStringList texts{QString(),
                    QStringLiteral("("),
                    QStringLiteral(")|)|)|"),
                    QStringLiteral("MessBody("),
                    QStringLiteral("~99999999#MessCode(1)|"),
                    QStringLiteral("~00000005#"),
                    QStringLiteral("MessSender(NAME:-HWND:-IP:-PORT:"),
                    QStringLiteral("MessCode(MessCode(MessCode()|)|"),
                    frame.left(frame.size() / 2)};
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  QRandomGenerator random(26);
  for (int i = 0; i < 200; ++i) {
    // Each round damages a new copy, so the changes do not pile up: at most five characters differ
    // from the good frame.
    QString t = frame;
    for (int k = 0; k < 5; ++k)
      t[random.bounded(int(t.size()))] = QChar(u"()|~#*:-"[random.bounded(8)]);
    // The bound is one more than the size, so the cut can leave anything from an empty text to the
    // whole one.
    texts << t.left(random.bounded(int(t.size()) + 1));
  }
  for (const QString &t : texts) {
    TMessQuorvel m;
    m.SetMessQuorvelComplete(t);
    // The text is stored as it came, even when little or nothing of it could be parsed.
    EXPECT_EQ(m.MessQuorvelComplete(), t);
    // A claimed size must never make the body longer than the text it was taken from.
    EXPECT_LE(m.MessBody.size(), t.size());
  }
}
