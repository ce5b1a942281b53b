/*
 * Turns protocol messages into frame text and back. When building, the fields are joined as named
 * objects and wrapped with a length and end mark; when parsing, the objects are cut out again and
 * both agent strings are split into their four elements. Each agent is held twice, as one string
 * and as elements, and neither form follows the other by itself: the frame is built from the
 * strings, so after changing elements rebuild the string before building the frame. The last text
 * built or parsed is kept beside the fields and is not updated when a field is changed.
 */
#include "acquisition/protocol/MessQuorvel.h"

#include "common/FormUtils.h"
#include "common/Token.h"
#include "common/Win1251.h"

#include <QAbstractSocket>

#include <array>

namespace quorvel::acquisition {

namespace {

// The order is that of the objects in a payload and must match the enum below, because
// payloadObjects searches forward in it and its results are read by these indexes.
constexpr std::array<const char *, 6> kObjects{"MessCode", "MessSender", "MessReceiver",
                                               "MessNote", "MessSize",   "MessBody"};
enum { oCode, oSender, oReceiver, oNote, oSize, oBody };

// An element of an agent value: the text after the element name's ":" up to the next "-".
QString elementOf(const QString &value, const QString &elem)
{
  // If the name is absent, the scan starts at the front of the value instead of giving an empty
  // text. The "-" ends an element, so a name that contains one is cut there.
  const qsizetype q = value.indexOf(elem);
  QString rest = q < 0 ? value : value.mid(q);
  common::Token(rest, QStringLiteral(":"));
  return common::Token(rest, QStringLiteral("-"));
}

// The frame length of a text that starts with "~" + eight digits + "#"; 0 otherwise.
qsizetype frameLength(const QString &text)
{
  // The size test comes first because it keeps at(9) within the text. A result of 0 is below
  // kFrameOverhead, so the caller treats it as a bare payload.
  if (text.size() < 10 || text.at(0) != StartMark || text.at(9) != StartMarkMess)
    return 0;
  qsizetype n = 0;
  for (int i = 1; i <= 8; ++i) {
    const QChar c = text.at(i);
    if (c < u'0' || c > u'9')
      return 0;
    n = n * 10 + (c.unicode() - u'0');
  }
  return n;
}

// The six object values of a payload, each after the previous one.
std::array<QString, 6> payloadObjects(const QString &payload)
{
  std::array<QString, 6> values;
  qsizetype cursor = 0;
  for (size_t i = 0; i < kObjects.size(); ++i) {
    const QString open = QLatin1String(kObjects[i]) + u'(';
    // Searching from the cursor keeps a name like "MessNote(" in an earlier value from being taken
    // for a later object. A missing object stays empty and leaves the cursor where it was.
    const qsizetype at = payload.indexOf(open, cursor);
    if (at < 0)
      continue;
    const qsizetype from = at + open.size();
    qsizetype end = -1;
    if (i == oBody) {
      // The last ")|" is taken so that the same pair inside the body survives. In
      // "MessSize(5)|MessBody(abc" the last one lies before the body, so end is dropped and the
      // body becomes "abc".
      end = payload.lastIndexOf(QStringLiteral(")|"));
      if (end < from)
        end = -1;
    } else {
      // Later names are tried in order, so if the note is missing, the receiver ends at MessSize.
      // With no later object, the first ")" ends the value.
      for (size_t j = i + 1; j < kObjects.size() && end < 0; ++j)
        end = payload.indexOf(QStringLiteral(")|") + QLatin1String(kObjects[j]) + u'(', from);
      if (end < 0)
        end = payload.indexOf(u')', from);
    }
    values[i] = end < 0 ? payload.mid(from) : payload.mid(from, end - from);
    cursor = end < 0 ? payload.size() : end;
  }
  return values;
}

}  // namespace

QString MakeAgentString(const QString &name, const QString &hwnd, const QString &ip, const QString &port)
{
  return QStringLiteral("NAME:") + name + QStringLiteral("-HWND:") + hwnd + QStringLiteral("-IP:") + ip +
         QStringLiteral("-PORT:") + port;
}

QString TMessQuorvel::GetMessQuorvelComplete()
{
  // MessSize counts the characters of the body alone, while the frame length counts the
  // Windows-1251 bytes of the payload plus the marks.
  MessSize = QString::number(MessBody.size());
  MessHeader = QStringLiteral("MessCode(") + MessCode + QStringLiteral(")|MessSender(") + MessSender +
               QStringLiteral(")|MessReceiver(") + MessReceiver + QStringLiteral(")|MessNote(") + MessNote +
               QStringLiteral(")|MessSize(") + MessSize + QStringLiteral(")|");
  QString frame = MessHeader + QStringLiteral("MessBody(") + MessBody + QStringLiteral(")|");
  MakeFullMessQuorvel(frame);
  FMessQuorvelComplete = frame;
  return frame;
}

void TMessQuorvel::SetMessQuorvelComplete(const QString &sMessQuorvelComplete)
{
  QString payload = sMessQuorvelComplete;
  const qsizetype n = frameLength(payload);
  // Text behind the frame's end is cut only if the length fits and points at "*"; otherwise the
  // whole text is parsed. The marks may stay, since objects are found by name and the body ends at
  // a ")|" before the "*".
  if (n >= kFrameOverhead && n <= payload.size() && payload.at(n - 1) == EndMark)
    payload.truncate(n);
  const qsizetype body = payload.indexOf(QLatin1String("MessBody"));
  MessHeader = body < 0 ? QString() : payload.left(body);
  const std::array<QString, 6> v = payloadObjects(payload);
  MessCode = v[oCode];
  MessSender = v[oSender];
  MessSenderName = elementOf(MessSender, QStringLiteral("NAME"));
  MessSenderHWND = elementOf(MessSender, QStringLiteral("HWND"));
  MessSenderIP = elementOf(MessSender, QStringLiteral("IP"));
  MessSenderPORT = elementOf(MessSender, QStringLiteral("PORT"));
  MessReceiver = v[oReceiver];
  MessReceiverName = elementOf(MessReceiver, QStringLiteral("NAME"));
  MessReceiverHWND = elementOf(MessReceiver, QStringLiteral("HWND"));
  MessReceiverIP = elementOf(MessReceiver, QStringLiteral("IP"));
  MessReceiverPORT = elementOf(MessReceiver, QStringLiteral("PORT"));
  MessNote = v[oNote];
  MessSize = v[oSize];
  MessBody = v[oBody];
  // The text is kept as received, including anything cut off for parsing.
  FMessQuorvelComplete = sMessQuorvelComplete;
}

QString TMessQuorvel::GetMessObj(const QString &sMessObj, const QString &sElem, const QString &sMessQuorvelComplete)
{
  // An object name that is not found also falls back to the whole text, which lets the same call
  // accept a bare agent string. Here a value ends at the first ")", unlike in payloadObjects.
  const qsizetype p = sMessObj.isEmpty() ? -1 : sMessQuorvelComplete.indexOf(sMessObj);
  const QString t = p < 0 ? sMessQuorvelComplete : sMessQuorvelComplete.mid(p);
  QString value = t;
  if (t.contains(u'(')) {
    QString rest = t;
    common::Token(rest, QStringLiteral("("));
    value = common::Token(rest, QStringLiteral(")"));
  }
  return sElem.isEmpty() ? value : elementOf(value, sElem);
}

int TMessQuorvel::MakeFullMessQuorvel(QString &MessQuorvel)
{
  // The length must be in encoded bytes because the stream framer cuts by bytes. A payload of 41
  // bytes gives 52 and the start "~00000052#", with "*" as byte 52.
  const int n = int(common::toWin1251(MessQuorvel).size()) + kFrameOverhead;
  MessQuorvel = StartMark + QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')) + StartMarkMess + MessQuorvel +
                EndMark;
  return n;
}

QString TMessQuorvel::GetMessQuorvelSender()
{
  MessSender = MakeAgentString(MessSenderName, MessSenderHWND, MessSenderIP, MessSenderPORT);
  return MessSender;
}

QString TMessQuorvel::GetMessQuorvelReceiver()
{
  MessReceiver = MakeAgentString(MessReceiverName, MessReceiverHWND, MessReceiverIP, MessReceiverPORT);
  return MessReceiver;
}

void TMessQuorvel::GiveMessSender(const QString &sMessAgent)
{
  // Expects an agent string: in a whole payload the first parenthesised object would be MessCode,
  // not the sender. MessSender itself is left as it was.
  MessSenderName = GetMessObj(QString(), QStringLiteral("NAME"), sMessAgent);
  MessSenderHWND = GetMessObj(QString(), QStringLiteral("HWND"), sMessAgent);
  MessSenderIP = GetMessObj(QString(), QStringLiteral("IP"), sMessAgent);
  MessSenderPORT = GetMessObj(QString(), QStringLiteral("PORT"), sMessAgent);
}

void TMessQuorvel::GiveMessReceiver(const QString &sMessAgent)
{
  // Naming the object picks the receiver out of a whole payload; a bare agent string lacks that
  // name and is read directly. MessReceiver is not rebuilt.
  const QString obj = QStringLiteral("MessReceiver");
  MessReceiverName = GetMessObj(obj, QStringLiteral("NAME"), sMessAgent);
  MessReceiverHWND = GetMessObj(obj, QStringLiteral("HWND"), sMessAgent);
  MessReceiverIP = GetMessObj(obj, QStringLiteral("IP"), sMessAgent);
  MessReceiverPORT = GetMessObj(obj, QStringLiteral("PORT"), sMessAgent);
}

void TMessQuorvel::ClearMessQuorvelComplete()
{
  // The assignment below resets every member, the kept frame included, so the buffer has to be
  // saved first.
  const QString buff = MessQuorvelBuff;
  *this = TMessQuorvel();
  MessQuorvelBuff = buff;
}

void TMessQuorvel::ClearMessQuorvelMinusSender()
{
  MessHeader.clear();
  MessCode.clear();
  MessReceiver.clear();
  MessReceiverName.clear();
  MessReceiverHWND.clear();
  MessReceiverIP.clear();
  MessReceiverPORT.clear();
  MessNote.clear();
  MessSize.clear();
  MessBody.clear();
  // Building the frame sets MessSize to "0" and fills MessHeader again, so these two are not blank
  // afterwards. The sender in the frame is the MessSender string, not its elements.
  GetMessQuorvelComplete();
}

void MakeMessQuorvelSender(const QString &SenderName, TMessQuorvel &Mess, const QAbstractSocket &Socket)
{
  Mess.MessSenderName = SenderName;
  // Qt gives -1 as descriptor without a valid socket and 0 as peer port while not connected, so
  // call this on a connected socket.
  Mess.MessSenderHWND = QString::number(Socket.socketDescriptor());
  Mess.MessSenderIP = common::GetIP();
  Mess.MessSenderPORT = QString::number(Socket.peerPort());
  Mess.GetMessQuorvelSender();
}

void MakeMessQuorvelReceiver(const QString &ReceiverName, const QString &ReceiverHWND, const QString &ReceiverIP,
                             const QString &ReceiverPORT, TMessQuorvel &Mess)
{
  Mess.MessReceiverName = ReceiverName;
  Mess.MessReceiverHWND = ReceiverHWND;
  Mess.MessReceiverIP = ReceiverIP;
  Mess.MessReceiverPORT = ReceiverPORT;
  Mess.GetMessQuorvelReceiver();
}

}  // namespace quorvel::acquisition
