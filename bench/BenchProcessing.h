// The processing entry of the benchmarks over an open database: the service folders made, the readers the
// caller registers, logs into `logDir`, views that only collect their lines.
#pragma once

#include "common/FirebirdUtils.h"
#include "common/GasTreeFill.h"
#include "processing/ProcessingDatabase.h"
#include "processing/ProcessingEntry.h"

#include <QString>

namespace quorvel::bench {

struct BenchProcessing {
  BenchProcessing(common::FirebirdDatabase &host, void (*registerReaders)(processing::ReaderRegistry &),
                  const QString &logDir)
      : entry(pdb, readers)
  {
    common::EnsureServiceFoldersExist(host);
    pdb.useDatabaseOf(host);
    registerReaders(readers);
    entry.settings().LogDir = logDir;
    options.views = &views;
  }

  processing::ProcessingDatabase pdb;
  processing::ReaderRegistry readers;
  processing::ProcessingEntry entry;
  processing::HeadlessProcessingViews views;
  processing::ProcessOptions options;
};

}  // namespace quorvel::bench
