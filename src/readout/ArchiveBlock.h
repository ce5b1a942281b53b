// Archive read-out of one device address: the archives in the family's reading order, each asked for
// its record count, head and records block by block, converted line by line into the job's RDT file
// or one AGR file per archive, and the read-out position written back into the device.
#pragma once

#include "readout/ReadoutEntryJob.h"

#include <QByteArray>
#include <QString>

namespace quorvel::readout {

// Wide text to the bytes of read-out files: U+0410..U+044F to 0xC0..0xFF, others by their low byte.
QByteArray AddRussianSimboltoArchive(const QString &text);

// Archives 1..55 in state asToReadout, asReadOutInProgress or asReadOutDone.
int CountArchivsToReadout(const TS2DeviceInfo &dev);

// Reads all archives of the device (parameter archive at its place).
void ReadOutArchives(TReadoutJob &job);
// Enables the LIS-200 page's archive boxes of the archives the device type has and the selection holds.
void ShowArchiveBoxes(const TReadoutJob &job);
// One archive: range, count, head, records, file, position.
void Readout(TReadoutJob &job, int archive);
// Records of the archive in the range. A count that cannot be read raises EArchiveReadErr (a user
// abort, a modem not ready and a lost carrier raise their own exceptions).
qint64 GetNoOfHits(TReadoutJob &job, int archive, const QString &range);
void MakeArchivHead(TReadoutJob &job, int archive);
// The block read; raises EModemAbort on a cancel and EArchiveReadErr on other read failures.
void Archiv(TReadoutJob &job, int archive);
// Writes the read-out position into the device; never fails the job.
void SaveROInfo(TReadoutJob &job, int archive);

// The block callback of the archive read: splits each block into lines and converts every line
// once (a block ending in CR LF does not convert its last line a second time).
class TArchivCallBack {
public:
  explicit TArchivCallBack(TReadoutJob &job) : m_job(job) {}
  // Driver-shaped: (function number, block text, P1, P2) -> 0 or the status that ends the read.
  int operator()(int funcNo, QString &block, qint64 &P1, qint64 &P2);
  // One line step; -36 (stOrdNoFailure) for an empty line.
  int DoConvertData(const QString &line);

private:
  TReadoutJob &m_job;
};

}  // namespace quorvel::readout
