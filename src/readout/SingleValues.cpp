/*
 * Runs the single-value console: a typed line is parsed into an IEC address, sent as one R1 or W1
 * order and answered with a row of five fields. The overloads that take a TCommClass pointer wrap
 * the driver call in a lambda and pass it to the overloads that take a callable, so parsing and
 * error rows are the same for both. A driver failure travels as an EReadOutErr whose text is "#"
 * and the code, and runOrder reads the code back to fill the row. RunCommandLines and RowCells
 * serve command files and stored rows and do not touch the link.
 */
#include "readout/SingleValues.h"

#include "comm/CommClass.h"
#include "readout/ParamArchive.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"
#include "readout/ValueOrders.h"

namespace quorvel::readout::esvalues {

using namespace quorvel::comm;

namespace {

// The "#<code>" text is what codeOf parses, for example "#12"; with another format runOrder would
// rethrow instead of giving an "Err" row.
[[noreturn]] void raiseCode(int code)
{
  throw EReadOutErr(QStringLiteral("#%1").arg(code));
}

// No open link reads as a driver that is not connected.
TCommClass &linkOf(TCommClass *cc)
{
  // The check is made inside the order's lambda, so the exception falls within runOrder's try and
  // a missing link becomes an "Err" row.
  if (!cc)
    raiseCode(stNotConnected);
  return *cc;
}

// The command of a console line without its order letters; empty when none.
QString commandOf(const QString &line)
{
  QString text = line.trimmed();
  // The comparison is case-sensitive, hence both spellings. "R1 1:181.0" becomes "1:181.0"; a line
  // without order letters passes on whole.
  static const QStringList orders = {QStringLiteral("R1"), QStringLiteral("r1"), QStringLiteral("W1"), QStringLiteral("w1")};
  for (const QString &o : orders)
    if (text.startsWith(o)) {
      text = text.mid(2).trimmed();
      break;
    }
  return text;
}

// "1:0181.0": instance, attribute, type code and measuring code.
QString addressOf(const TIECCommand &cmd)
{
  return QStringLiteral("%1:%2%3.%4").arg(cmd.mst_Instance, QString(cmd.mch_Attribute), cmd.mst_Typecode, cmd.mst_MCode);
}

// The address column: "1:0181".
QString shownOf(const TIECCommand &cmd)
{
  return cmd.mst_Instance + u':' + cmd.mch_Attribute + cmd.mst_Typecode;
}

QStringList row(const QString &status, const QString &code, const QString &command, const QString &address,
            const QString &value)
{
  return {status, code, command, address, value};
}

QStringList formatError(const QString &line)
{
  // The code cell holds a blank because the line was refused before the driver was asked.
  return row(QStringLiteral("Err"), QStringLiteral(" "), line, QString(), QStringLiteral("Ошибка формата команды!"));
}

// The driver code of a "#<code>" read or write failure; false for any other message.
bool codeOf(const EReadOutErr &e, int &code)
{
  // "#12" gives 12 and true; "#abc" fails the conversion and gives false, so the exception is not
  // taken for a driver code.
  const QString m = e.message();
  if (!m.startsWith(u'#'))
    return false;
  bool ok = false;
  code = m.mid(1).toInt(&ok);
  return ok;
}

// Runs the order and turns a coded failure into an "Err" row. Code 12 gives just the row, while a
// negative code such as -3 also fills `error`, which ends the operation.
template <typename Order>
TConsoleResult runOrder(const QString &command, const QString &shownAddress, Order order)
{
  TConsoleResult r;
  try {
    r.row = order();
  } catch (const EReadOutErr &e) {
    int code = 0;
    // A message without a code cannot fill the row, so the same exception goes on to the caller.
    if (!codeOf(e, code))
      throw;
    r.row = row(QStringLiteral("Err"), QString::number(code), command, shownAddress, QString());
    if (code < 0)
      r.error = QStringLiteral("Ошибка %1. Возможен обрыв соединения.").arg(code);
  }
  return r;
}

}  // namespace

// The larger receive buffer is set for this one read, and the default size must be restored on
// both ways out.
QString ReadValue(TCommClass &cc, const QString &address, TStripMode mode)
{
  SetReceiveBufferSize(cc, kReadBufferSize);
  // One string serves both ways: it goes in as the address and comes back as the answer.
  QString buffer = address;
  qint64 p1 = 'R', p2 = 1;
  int rc = 0;
  try {
    rc = cc.ProtDriver(fnReceive, buffer, p1, p2);
  } catch (...) {
    SetReceiveBufferSize(cc, kDefaultBufferSize);
    throw;
  }
  // Restored before the result is checked, because raiseCode leaves by exception.
  SetReceiveBufferSize(cc, kDefaultBufferSize);
  if (rc != 0 && rc != 67)
    raiseCode(rc);
  // Stripping comes before decoding, so a bracket that was escaped in the value is not mistaken
  // for the one that encloses it.
  QString text = StripAnswer(buffer, mode);
  Hex2Cyr(text);
  return text;
}

void WriteValue(TCommClass &cc, const QString &address, const QString &value)
{
  QString text = QStringLiteral("%1(%2)").arg(address, value);
  qint64 p1 = 'W', p2 = 1;
  const int rc = cc.ProtDriver(fnSend, text, p1, p2);
  if (rc != 0)
    raiseCode(rc);
}

TConsoleResult ConsoleRead(TCommClass *cc, const QString &line)
{
  return ConsoleRead(line, [cc](const QString &request) { return ReadValue(linkOf(cc), request, smAll); });
}

TConsoleResult ConsoleRead(const QString &line, const ReadOrder &read)
{
  TIECCommand cmd;
  if (!CheckCommand(commandOf(line), cmd))
    return {formatError(line), QString()};
  // The request carries "(1)" while the address column leaves out both this and the measuring
  // code: "1:181.0" is requested as "1:0181.0(1)" and shown as "1:0181".
  const QString address = addressOf(cmd) + QStringLiteral("(1)");
  const QString command = QStringLiteral("R1 ") + address;
  return runOrder(command, shownOf(cmd), [&] {
    QString answer = read(address);
    CheckResult(answer);
    return row(QStringLiteral("OK"), QStringLiteral("0"), command, shownOf(cmd), answer);
  });
}

TConsoleResult ConsoleWrite(TCommClass *cc, const QString &line)
{
  return ConsoleWrite(line, [cc](const QString &order, const QString &value) { WriteValue(linkOf(cc), order, value); });
}

TConsoleResult ConsoleWrite(const QString &line, const WriteOrder &write)
{
  TIECCommand cmd;
  if (!CheckCommand(commandOf(line), cmd))
    return {formatError(line), QString()};
  const QString address = addressOf(cmd);
  QString value = cmd.mst_Value;
  // Checked before the command text is built, so the row shows the same value that is sent.
  CheckValue(value);
  const QString command = QStringLiteral("W1 %1(%2)").arg(address, value);
  return runOrder(command, shownOf(cmd), [&] {
    write(address, value);
    return row(QStringLiteral("OK"), QStringLiteral("0"), command, shownOf(cmd), QString());
  });
}

char ConsoleOrderOf(const QString &line)
{
  // Just the first two characters count, so "r1" and "R1 1:181.0" both give 'R'; a shorter or
  // different line gives 0.
  const QString head = line.trimmed().left(2).toUpper();
  if (head == QStringLiteral("R1"))
    return 'R';
  if (head == QStringLiteral("W1"))
    return 'W';
  return 0;
}

void RunCommandLines(const QStringList &lines, const std::function<void(int)> &select,
                     const std::function<void(const QString &)> &execute, const std::function<void()> &pause,
                     const std::function<bool()> &stop)
{
  // `stop` is asked before a line is selected and again after the pause, so a cancel during the
  // pause takes effect before the next line. The index counts blank and "#" lines too, which keeps
  // it equal to the line's place in the file.
  for (int i = 0; i < lines.size(); ++i) {
    if (stop())
      return;
    select(i);
    const QString line = lines.at(i).trimmed();
    if (!line.isEmpty() && !line.startsWith(u'#'))
      execute(line);
    pause();
    if (stop())
      return;
  }
}

QStringList RowCells(const QString &text)
{
  // Surplus parts are joined back one by one: "OK;0;c;a;x;y" splits into six and ends with the
  // fifth cell "x;y". A shorter text is padded with empty cells, so callers can index 0 to 4.
  QStringList cells = text.split(u';');
  while (cells.size() > 5)
    cells[4] += u';' + cells.takeAt(5);
  while (cells.size() < 5)
    cells << QString();
  return cells;
}

}  // namespace quorvel::readout::esvalues
