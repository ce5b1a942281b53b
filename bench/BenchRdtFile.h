// An RDT file of the benchmarks, written by the read-out's RDT writer: the head, the sections of device
// answers (STX, the line, ETX, a block check character), each sealed by its checksum line, and the CRC tail.
#pragma once

#include "common/Win1251.h"
#include "readout/CheckSums.h"
#include "readout/RdtFile.h"
#include "readout/ReadoutContext.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::bench {

struct RdtSection {
  QString title;
  QStringList lines;
  QString group;
};

// The finished file's path; `stem` is the file name without its extension.
inline QString writeRdtFile(const QString &folder, const QString &stem, const QList<RdtSection> &sections)
{
  readout::ReadoutContext ctx;
  ctx.gre_Settings.mst_ArcFilePath = folder;
  ctx.gst_LogFile = folder + QStringLiteral("/readout.log");
  ctx.gst_FileName_txt = folder + QLatin1Char('/') + stem + QStringLiteral(".~rdt");
  readout::TRdtFile rdt(ctx);
  rdt.TxtFileMakeHead(QStringLiteral("1.2.2.0"), QStringLiteral("1.2.2.0"));
  for (const RdtSection &s : sections) {
    rdt.BeginSection(s.title, s.group);
    for (const QString &line : s.lines)
      rdt.AppendLine("\x02" + common::toWin1251(line) + "\x03" "A");
    rdt.CloseSection();
  }
  const QString done = rdt.Finish();
  readout::CRC16Files(done, true);
  return done;
}

}  // namespace quorvel::bench
