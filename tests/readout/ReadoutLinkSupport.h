// A read-out context with an open communication object to the simulated LIS-200 on a pty, a program
// folder and an archive folder of its own, and the job log captured.
#pragma once

#include "comm/CommClass.h"
#include "comm/IecTestSupport.h"
#include "comm/RecordingLog.h"
#include "readout/ReadoutContext.h"
#include "readout/ValueOrders.h"
#include "support/ProgramFolder.h"

#include <QDir>

namespace quorvel::testing {

// Answers every question with a fixed result and records the texts.
struct RecordingPrompt : comm::UserPrompt {
  explicit RecordingPrompt(int answer) : answer(answer) {}
  int MessageDlgCenter(const QString &message, DlgType, int) override
  {
    messages << message;
    return answer;
  }
  int answer;
  QStringList messages;
};

struct ReadoutLink {
  explicit ReadoutLink(sim::Lis200Content content = sim::Lis200Content::defaultEk270(), bool rdtMode = true)
      : sim(std::move(content)), serial(&clock, dir.path(), nullptr), iec(ctx, iecTimeouts(clock)),
        cc(ctx, nullptr, QStringLiteral("IEC"), [this](comm::TCommClass &) { return comm::TDriverSet{&serial, &iec}; })
  {
    QDir(dir.path()).mkpath(QStringLiteral("arc"));
    ctx.clock = &clock;
    ctx.log = &log;
    ctx.gbo_WriteArcTxt = rdtMode;
    ctx.gst_Path = dir.path() + u'/';
    ctx.gre_Settings.mst_ArcFilePath = dir.filePath(QStringLiteral("arc"));
    ctx.gst_DeviceNo = QStringLiteral("12345678");
    cc.SetPort(sim.startPty());
    cc.SetInit(QStringLiteral("9600,E,7,1"));
    cc.SetIdle([this] { return readout::Idle(ctx); });
    cc.SetOpen(true);
    sim.clearLog();
  }

  void writeProgramFile(const QString &name, const QByteArray &text)
  {
    testsupport::writeBytes(dir.filePath(name), text);
  }

  QTemporaryDir dir;
  TestClock clock;
  RecordingLog log;
  readout::ReadoutContext ctx;
  sim::Lis200Simulator sim;
  comm::TSerialDriver serial;
  comm::TIecDriver iec;
  comm::TCommClass cc;
};

}  // namespace quorvel::testing
