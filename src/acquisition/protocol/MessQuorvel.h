// One message of the acquisition protocol: code, sender and receiver agents, note, body size and body,
// its text ("payload") and its frame "~" + eight-digit length + "#" + payload + "*".
#pragma once

#include <QString>

class QAbstractSocket;

namespace quorvel::acquisition {

inline constexpr QChar StartMark = u'~';
inline constexpr QChar StartMarkMess = u'#';
inline constexpr QChar EndMark = u'*';
inline constexpr QChar Separator = u'|';

// Bytes of a frame around its payload: "~", eight length digits, "#" and "*".
inline constexpr int kFrameOverhead = 11;

// A remembered agent: "NAME:" name "-HWND:" handle "-IP:" address "-PORT:" port, and its four elements.
struct TrMessAbonent {
  QString RMessAbonent;
  QString RMessAbonentName;
  QString RMessAbonentHWND;
  QString RMessAbonentIP;
  QString RMessAbonentPORT;
};

class TMessQuorvel {
public:
  TMessQuorvel() = default;

  // The fields; every one reads and writes directly.
  QString MessHeader;  // the payload without the body object
  QString MessCode;
  QString MessSender;
  QString MessSenderName, MessSenderHWND, MessSenderIP, MessSenderPORT;
  QString MessReceiver;
  QString MessReceiverName, MessReceiverHWND, MessReceiverIP, MessReceiverPORT;
  QString MessNote;
  QString MessSize;  // body length in characters
  QString MessBody;  // lines separated by CR LF
  QString MessQuorvelBuff;

  // Builds the frame from the fields (MessSize and MessHeader are set on the way) and keeps it.
  QString GetMessQuorvelComplete();
  // Parses a received text (a frame or a bare payload) into the fields and keeps it. Objects follow one
  // another in their fixed order; each value runs to the ")|" before the next object's name, the body to
  // the ")|" that closes the payload, so ")" inside a note or body survives. A frame's length field
  // bounds the payload; a text cut inside the body gives the received part of the body.
  void SetMessQuorvelComplete(const QString &sMessQuorvelComplete);
  // The frame built last or the text parsed last.
  const QString &MessQuorvelComplete() const { return FMessQuorvelComplete; }

  // The value of an object of a text ("MessCode", ...), or of one element ("NAME", "HWND", "IP", "PORT")
  // of the agent string inside it; a missing object name means the first parenthesised object.
  static QString GetMessObj(const QString &sMessObj, const QString &sElem, const QString &sMessQuorvelComplete);
  // Replaces a payload by its frame; returns the frame length (payload bytes in Windows-1251 + 11).
  static int MakeFullMessQuorvel(QString &MessQuorvel);

  // Rebuild MessSender / MessReceiver from their elements and return them.
  QString GetMessQuorvelSender();
  QString GetMessQuorvelReceiver();
  // Fill the four elements from an agent string (the receiver also from a whole payload).
  void GiveMessSender(const QString &sMessAgent);
  void GiveMessReceiver(const QString &sMessAgent);

  // Empties every field except MessQuorvelBuff.
  void ClearMessQuorvelComplete();
  // Empties everything but the sender and MessQuorvelBuff and keeps the frame of the emptied message.
  void ClearMessQuorvelMinusSender();

private:
  QString FMessQuorvelComplete;
};

// An agent string from its elements.
QString MakeAgentString(const QString &name, const QString &hwnd, const QString &ip, const QString &port);

// Sender elements: the name, the socket's descriptor as handle, this host's address (GetIP) and the
// socket's remote port; then MessSender is rebuilt.
void MakeMessQuorvelSender(const QString &SenderName, TMessQuorvel &Mess, const QAbstractSocket &Socket);
// Receiver elements as given; then MessReceiver is rebuilt.
void MakeMessQuorvelReceiver(const QString &ReceiverName, const QString &ReceiverHWND, const QString &ReceiverIP,
                             const QString &ReceiverPORT, TMessQuorvel &Mess);

}  // namespace quorvel::acquisition
