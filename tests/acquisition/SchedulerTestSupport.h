// Helpers of the scheduler tests: a journal memo that records, a plain stand-in router on loopback, and a
// fixture with a template database copy, the scheduler's state, data module and link.
#pragma once

#include "acquisition/protocol/MessCodes.h"
#include "acquisition/protocol/MessQuorvel.h"
#include "acquisition/protocol/MessStream.h"
#include "acquisition/scheduler/AcquisitionState.h"
#include "acquisition/scheduler/QuorvelLivrenConnectManager.h"
#include "acquisition/scheduler/SchedulerDM.h"
#include "comm/Clock.h"
#include "common/FirebirdUtils.h"
#include "common/QuorvelIni.h"
#include "support/ProgramFolder.h"
#include "support/TemplateDatabase.h"
#include "DatabaseRows.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::testsupport {

constexpr int kPeerWaitMs = 8000;  // generous: the machine may be busy

struct RecordingMemo : common::LogView {
  QStringList lines;
  // Called with every line as it is written.
  std::function<void(const QString &)> onLine;
  qsizetype length() const override { return lines.join(QString()).size(); }
  void removeLeading(qsizetype) override {}
  void appendLine(const QString &line) override
  {
    lines << line;
    if (onLine)
      onLine(line);
  }
  void scrollToEnd() override {}
  QString text() const { return lines.join(u'\n'); }
  // Whether `texts` stand as consecutive entries, each a line of its own after its moment
  // ("dd.mm.yyyy hh:nn:ss:zzz ").
  bool hasEntries(const QStringList &texts) const
  {
    for (qsizetype first = 0; first + texts.size() <= lines.size(); ++first) {
      qsizetype i = 0;
      while (i < texts.size() && lines[first + i].mid(24) == texts[i])
        ++i;
      if (i == texts.size())
        return true;
    }
    return false;
  }
};

// The central router as the scheduler sees it: accepts connections (the last one is its connection), greets
// each with 5101 unless told not to, records every frame and sends what the test asks. It listens on the port
// given, or on a free one.
class RouterStandIn {
public:
  explicit RouterStandIn(bool greet = true, quint16 port = 0) : m_greet(greet)
  {
    m_server.listen(QHostAddress::LocalHost, port);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      m_socket = m_server.nextPendingConnection();
      ++accepted;
      QObject::connect(m_socket, &QTcpSocket::disconnected, [this] { ++closedByPeer; });
      m_reader = std::make_unique<acquisition::TMessSocketReader>(m_socket);
      QObject::connect(m_reader.get(), &acquisition::TMessSocketReader::frameReceived,
                       [this](const QString &frame) { frames << frame; });
      if (m_greet)
        send(acquisition::Quorvel_Ev_Connect_Center_Active);
    });
  }
  quint16 port() const { return m_server.serverPort(); }
  // Closes the connection from the router's side.
  void drop()
  {
    m_socket->disconnectFromHost();
    m_socket = nullptr;
  }

  static QByteArray frameBytes(int code, const QString &body = {})
  {
    acquisition::TMessQuorvel m;
    m.MessCode = code ? QString::number(code) : QString();
    m.MessSender = acquisition::MakeAgentString("Quorvel_Connect_CenterSRV", "", "127.0.0.1", "46000");
    m.MessReceiver = acquisition::MakeAgentString("Quorvel_Scheduler", "", "127.0.0.1", "46000");
    m.MessNote = code ? acquisition::EvDecoder(code) : QString();
    m.MessBody = body;
    return acquisition::MessFrameBytes(m);
  }
  void send(int code, const QString &body = {}) { sendBytes(frameBytes(code, body)); }
  void sendBytes(const QByteArray &bytes)
  {
    m_socket->write(bytes);
    m_socket->flush();
  }
  // Codes of the frames received so far.
  QList<int> codes() const
  {
    QList<int> out;
    for (const QString &f : frames)
      out << acquisition::TMessQuorvel::GetMessObj("MessCode", {}, f).toInt();
    return out;
  }
  // Waits for a frame of the code; its text, or nothing.
  std::optional<QString> waitFor(int code, int timeoutMs = kPeerWaitMs)
  {
    std::optional<QString> found;
    QTest::qWaitFor(
        [&] {
          for (const QString &f : frames)
            if (acquisition::TMessQuorvel::GetMessObj("MessCode", {}, f).toInt() == code)
              found = f;
          return found.has_value();
        },
        timeoutMs);
    return found;
  }

  QStringList frames;
  int accepted = 0;      // connections accepted
  int closedByPeer = 0;  // connections the scheduler closed

  bool listening() const { return m_server.isListening(); }

private:
  bool m_greet;
  QTcpServer m_server;
  QTcpSocket *m_socket = nullptr;
  std::unique_ptr<acquisition::TMessSocketReader> m_reader;
};

class SchedulerFixture : public DatabaseTest {
protected:
  void SetUp() override
  {
    DatabaseTest::SetUp();
    now = QDateTime(QDate::currentDate(), QTime(12, 0));
    st = std::make_unique<acquisition::TAcquisitionState>(&memo, &clock);
    st->FVerboseLog = true;
    st->now = [this] { return now; };
    dm = std::make_unique<acquisition::TDM>();
    dm->serverNow = [this] { return now; };
    ASSERT_TRUE(common::OpenInterbaseDatabase(dm->IBDatabase1, dbPath(), "SYSDBA", "masterkey"));
    link = std::make_unique<acquisition::TQuorvelLivrenConnectManager>(*st, *dm);
    link->terminateProcess = [this](int code) { exitCode = code; };
  }
  void TearDown() override
  {
    link.reset();
    dm.reset();
    st.reset();
    DatabaseTest::TearDown();
  }

  void exec(const QString &sql, const QVariantList &values = {}) { execBound(db(), sql, values); }
  QVariant value(const QString &sql, const QVariantList &values = {}) { return valueBound(db(), sql, values); }
  void addRouterRow(quint16 port, const QString &address = "127.0.0.1")
  {
    exec("INSERT INTO X_COMMSERVER (ID, NAME, IPADDRESS, PORT, SOCKETLEVEL) VALUES (1, 'CENTRE', ?, ?, "
         "'Quorvel_Connect_CenterSRV')",
         {address, port});
  }
  // Connects the link to the peer and waits for the handshake.
  bool connectTo(RouterStandIn &peer)
  {
    addRouterRow(peer.port());
    return link->OpenTheGateway();
  }
  // Hourly records of the device flow for every hour of the days [first, last].
  void fillHours(qint64 dev, int flow, const QDate &first, const QDate &last)
  {
    QSqlDatabase d = db();
    d.transaction();
    QSqlQuery q(d);
    q.prepare("INSERT INTO INT260 (DEVNUM, FLOWNUM, DEVDATE, STAE, GLNUM, ARCNUM) VALUES (?, ?, ?, '0x8104', ?, 1)");
    for (QDate day = first; day <= last; day = day.addDays(1))
      for (int h = 0; h < 24; ++h) {
        q.addBindValue(dev);
        q.addBindValue(flow);
        q.addBindValue(QDateTime(day, QTime(h, 0)));
        q.addBindValue(++m_gl);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
      }
    d.commit();
  }

  TempAppFolder program;
  comm::ScaledClock clock{10};
  RecordingMemo memo;
  QDateTime now;
  std::unique_ptr<acquisition::TAcquisitionState> st;
  std::unique_ptr<acquisition::TDM> dm;
  std::unique_ptr<acquisition::TQuorvelLivrenConnectManager> link;
  std::optional<int> exitCode;

private:
  int m_gl = 0;
};

}  // namespace quorvel::testsupport
