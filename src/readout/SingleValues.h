// The orders of the single-value console: one IEC read or write per command line, each giving one row of
// five fields (status, code, command, address, value).
#pragma once

#include "readout/ReadoutTypes.h"

#include <QString>
#include <QStringList>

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

// The five cells of a row text joined by ";": the fifth cell keeps any further ";" of the value.
QStringList RowCells(const QString &row);

}  // namespace quorvel::readout::esvalues
