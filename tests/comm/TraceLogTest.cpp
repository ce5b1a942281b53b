// Byte trace switched on by "TRRS232.TXT": UTF-16LE lines of the serial driver's events and bytes.
#include "comm/SerialDriver.h"
#include "pty/PtyPeer.h"

#include "TestClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel::comm;

namespace {

// Returns an empty text when the file cannot be opened, so a check that something is absent passes
// for a missing file too. `raw` gives the bytes as stored, because fromUtf16() swallows a
// byte-order mark.
QString readUtf16(const QString &file, QByteArray *raw = nullptr)
{
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray b = f.readAll();
  if (raw)
    *raw = b;
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
}

TEST(TraceLog, ControlFileSwitchesTraceOn)
{
  QTemporaryDir dir;
  quorvel::tools::PtyPeer peer;
  const QString path = peer.start([](char) { return QByteArray(); });
  QFile ini(dir.filePath(QStringLiteral("Quorvel.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[ComPorts]\nCOM1=" + path.toLocal8Bit() + "\n");
  // Closed so that the text is on disk before a driver reads it.
  ini.close();

  {  // Without the control file nothing is written.
    TTraceLog trace;
    // The constructor looks for the control file, so the file has to exist before the driver is
    // built. No clock is needed, as this driver never waits.
    TSerialDriver d(nullptr, dir.path(), &trace);
    EXPECT_FALSE(d.traceOn());
    EXPECT_FALSE(trace.IsLogActive());
  }

  QFile control(dir.filePath(QStringLiteral("TRRS232.TXT")));
  ASSERT_TRUE(control.open(QIODevice::WriteOnly));
  // A bare file name is taken relative to the driver's directory.
  control.write("; service trace\r\nFILE=trace.log\r\n");
  control.close();

  quorvel::testing::TestClock clock(20, quorvel::testing::TestClock::Waits::Real);
  TTraceLog trace;
  TSerialDriver d(&clock, dir.path(), &trace);
  ASSERT_TRUE(d.traceOn());
  const QString traceFile = dir.filePath(QStringLiteral("trace.log"));
  EXPECT_EQ(trace.fileName(), traceFile);
  d.call(fnInit);
  QString s = QStringLiteral("COM1:9600,N,8,1,TO%1").arg(clock.answerMs());
  ASSERT_EQ(d.call(fnOpen, s), stOK);
  QString out = QStringLiteral("A");
  d.call(fnSend, out, 1);
  // A lock-code write: the access code is masked, the rest of the order is traced as sent.
  QString lockWrite = QStringLiteral("\x01W1\x02" "4:171.0(52718364)\x03");
  d.call(fnSend, lockWrite, lockWrite.size());
  peer.write(QByteArray("\x06\x41", 2));
  QString got;
  qint64 p1 = 2, p2 = 0;
  ASSERT_EQ(d.DriverProc(fnReceive, got, p1, p2), stOK);

  // Tracing off and on again through the trace control.
  qint64 c1 = 1, c2 = 0;
  // With P1 = 1 the trace is switched to P2, here off; with P1 = 0 the state is read into P2.
  d.DriverProc(fnSpecialFunc2, s, c1, c2);
  d.call(fnClear, 2);  // not traced
  c1 = 1;
  c2 = 1;
  d.DriverProc(fnSpecialFunc2, s, c1, c2);
  c1 = 0;
  d.DriverProc(fnSpecialFunc2, s, c1, c2);
  EXPECT_EQ(c2, 1);

  QByteArray raw;
  const QString text = readUtf16(traceFile, &raw);
  ASSERT_GE(raw.size(), 2);
  EXPECT_NE(raw.left(2), QByteArray("\xFF\xFE"));  // no byte-order mark
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 8);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Start: ")));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1 Tick = ")) && lines[1].endsWith(QStringLiteral(" us")));
  // Looks for a line whose text after the first colon is exactly `t` and whose part before it is a
  // number at least 10 characters wide. Splitting at the first colon matters, since texts such as
  // "Opening:" contain one themselves.
  auto event = [&](const QString &t) {
    for (const QString &l : lines) {
      const qsizetype colon = l.indexOf(QLatin1Char(':'));
      if (colon >= 10 && l.mid(colon + 1) == t) {
        bool ok = false;
        l.left(colon).toLongLong(&ok);
        return ok;
      }
    }
    return false;
  };
  EXPECT_TRUE(event(QStringLiteral("Opening:") + path));
  EXPECT_TRUE(event(QStringLiteral("Clear Buffer TX")));
  // The column tells the direction: a sent byte's character stands in the second place, a received
  // one's in the fourth. That separates the 41 sent from the 41 received. A control byte such as
  // 06 is shown as a dot.
  EXPECT_TRUE(event(QStringLiteral(" A   (41)")));
  EXPECT_TRUE(event(QStringLiteral("   . (06)")));
  EXPECT_TRUE(event(QStringLiteral("   A (41)")));
  // One star for each of the 8 digits in 52718364, so the length of the code stays visible. The
  // brackets around it are traced as they are.
  EXPECT_EQ(text.count(QStringLiteral(": *   (2A)\r\n")), 8);
  EXPECT_TRUE(event(QStringLiteral(" (   (28)")));
  EXPECT_TRUE(event(QStringLiteral(" )   (29)")));
  // Only the digits that occur nowhere else in the order can be checked; 1, 4 and 7 are also in
  // "W1" and "4:171.0" and are traced there rightly.
  for (const char *digit : {" 5   (35)", " 2   (32)", " 8   (38)", " 3   (33)", " 6   (36)"})
    EXPECT_FALSE(event(QLatin1String(digit))) << digit;
  EXPECT_TRUE(event(QStringLiteral("Stop Log")));
  EXPECT_TRUE(event(QStringLiteral("Start Log")));
  EXPECT_EQ(text.count(QStringLiteral("Clear Buffer RX")), 1);  // the one of fnOpen; the one while off is missing
}

}  // namespace

// The automatic reader's build: the control file's integers are read, and AUTOREMOVE deletes a trace
// begun more than a day ago before the trace is opened again.
TEST(TraceLog, AutoRemoveStartsATraceOlderThanADayAfresh)
{
  QTemporaryDir dir;
  const QString control = dir.filePath(QStringLiteral("TRRS232.TXT"));
  const QString traceFile = dir.filePath(QStringLiteral("trace.log"));
  // The file closes when the lambda returns, so LogInit() and the reads see all its bytes.
  const auto write = [](const QString &file, const QByteArray &bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  // Removal needs all three: a value of 1, extendedControl, and more than 24 hours. Each case
  // after the first breaks one of them; "on" is not a number and does not count as 1.
  const struct {
    const char *autoRemove;
    bool extended;
    int hoursLater;
    bool removed;
  } cases[] = {{"1", true, 25, true}, {"1", true, 23, false}, {"0", true, 25, false}, {"1", false, 25, false},
               {"on", true, 25, false}};
  for (const auto &c : cases) {
    write(control, QByteArray("FILE=trace.log\r\nREALTIME=1\r\nDIFF=x\r\nMAXSIZE=4096\r\nAUTOREMOVE=") + c.autoRemove +
                       "\r\n");
    // "old" in UTF-16LE, with the length given because of the zero bytes. It is written afresh for
    // each case, as the case before may have removed or extended it.
    write(traceFile, QByteArray("o\0l\0d\0", 6));
    TTraceLog trace;
    trace.extendedControl = c.extended;
    // The file was written just now, so the trace's idea of the present is moved ahead instead.
    // This has to be set before LogInit(), which decides on the removal.
    trace.now = [&] { return QDateTime::currentDateTime().addSecs(3600LL * c.hoursLater); };
    ASSERT_TRUE(trace.LogInit(control));
    // These hold in the case without extendedControl too: the flag governs the removal, not the
    // reading of the integers. DIFF=x is no number and reads as 0.
    EXPECT_EQ(trace.control().realTime, 1);
    EXPECT_EQ(trace.control().diff, 0);
    EXPECT_EQ(trace.control().maxSize, 4096);
    trace.close();
    EXPECT_EQ(!readUtf16(traceFile).startsWith(QStringLiteral("old")), c.removed)
        << c.autoRemove << ' ' << c.extended << ' ' << c.hoursLater;
    // Shows that the trace was opened again; a file merely deleted would pass the check above,
    // because it reads as empty.
    EXPECT_TRUE(readUtf16(traceFile).contains(QStringLiteral("Start: ")));
  }
}
