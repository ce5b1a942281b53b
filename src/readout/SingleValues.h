// The orders of the single-value console: one IEC read or write per command line, each giving one row of
// five fields (status, code, command, address, value).
#pragma once

#include "readout/ReadoutTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout::esvalues {

// One R1 order without repeats: the answer stripped by `mode`, its "\xHH" escapes decoded. A driver
// result other than 0 and 67 raises EReadOutErr "#<code>".
QString ReadValue(comm::TCommClass &cc, const QString &address, TStripMode mode);
// One W1 order "address(value)"; a non-zero result raises EReadOutErr "#<code>".
void WriteValue(comm::TCommClass &cc, const QString &address, const QString &value);

// What one console line gave: the grid row, and the message that ends the operation (empty when none).
struct TConsoleResult {
  QStringList row;
  QString error;
};

// A console line ("R1 1:181.0", "w1 4:150.0(60)"; the order letters are optional) read or written over
// the open link; without a link the order fails as a driver that is not connected.
TConsoleResult ConsoleRead(comm::TCommClass *cc, const QString &line);
TConsoleResult ConsoleWrite(comm::TCommClass *cc, const QString &line);
// The same with the console's own orders: `read` gets the request ("1:0181.0(1)") and returns the converted
// answer's raw text; `write` gets the order ("4:0150.0") and the value. An EReadOutErr "#<code>" gives an
// "Err" row; any other exception leaves.
using ReadOrder = std::function<QString(const QString &request)>;
using WriteOrder = std::function<void(const QString &order, const QString &value)>;
TConsoleResult ConsoleRead(const QString &line, const ReadOrder &read);
TConsoleResult ConsoleWrite(const QString &line, const WriteOrder &write);

// The console line's order letters: 'R' for a line beginning with "R1"/"r1", 'W' for "W1"/"w1", else 0.
char ConsoleOrderOf(const QString &line);

// Runs a command file line by line: `select(i)` puts the caret on line i, lines neither empty nor beginning
// with "#" go to `execute`, every line is followed by `pause`; stops when `stop` turns true.
void RunCommandLines(const QStringList &lines, const std::function<void(int)> &select,
                     const std::function<void(const QString &)> &execute, const std::function<void()> &pause,
                     const std::function<bool()> &stop);

// The five cells of a row text joined by ";": the fifth cell keeps any further ";" of the value.
QStringList RowCells(const QString &row);

}  // namespace quorvel::readout::esvalues
