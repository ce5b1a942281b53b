// Stream framing of the acquisition protocol: the bytes of one connection are buffered and cut into
// whole frames by their length field (frames travel in Windows-1251, so the length counts bytes).
#pragma once

#include "acquisition/protocol/MessQuorvel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAbstractSocket;

namespace quorvel::acquisition {

// Receives log lines of the framing (skipped bytes, dropped frames); never given message contents.
using FrameLog = std::function<void(const QString &line)>;

// The byte buffer of one connection.
class TMessFramer {
public:
  // Frames longer than this are refused as a broken length field.
  static constexpr qsizetype kMaxFrameBytes = 16 * 1024 * 1024;

  explicit TMessFramer(FrameLog log = {}) : m_log(std::move(log)) {}

  void append(const QByteArray &bytes) { m_buffer.append(bytes); }
  // The next whole frame as text; nothing while the buffer holds no whole frame yet. Bytes before a frame
  // start are skipped and a frame whose length does not end on "*" is dropped: each run of dropped bytes
  // is logged once, with its length, when the next whole frame comes or finish() is called.
  std::optional<QString> next();
  // The connection ends: a run of dropped bytes still open is logged, and the bytes held are dropped too.
  void finish();
  // Bytes held for a frame not yet complete.
  qsizetype pending() const { return m_buffer.size(); }

private:
  void log(const QString &line) const;
  void skip(qsizetype count, const QString &why);
  void endRun();

  QByteArray m_buffer;
  FrameLog m_log;
  qsizetype m_dropped = 0;  // bytes of the open run of dropped bytes
  QString m_dropReason;     // why its first bytes were dropped
};

// The bytes of a message's frame as they go on the wire.
QByteArray MessFrameBytes(TMessQuorvel &mess);
// Builds the frame and writes it to the socket in one write; false when the socket refuses it.
bool SendMessQuorvel(QAbstractSocket &socket, TMessQuorvel &mess);

// Reads a socket through a framer and announces every whole frame, also the frames that arrive while a
// handler of an earlier one pauses.
class TMessSocketReader : public QObject {
  Q_OBJECT
public:
  TMessSocketReader(QAbstractSocket *socket, FrameLog log = {}, QObject *parent = nullptr);

signals:
  void frameReceived(const QString &frame);

private:
  void readAvailable();

  QPointer<QAbstractSocket> m_socket;
  TMessFramer m_framer;
  bool m_reading = false;
};

}  // namespace quorvel::acquisition
