// A Modbus job with the real reply decoders storing into a copy of the template database, against the
// Modbus slave simulator on a pty.
#pragma once

#include "common/FirebirdUtils.h"
#include "readout/ModbusDecoders.h"
#include "readout/ModbusReadoutSupport.h"
#include "support/TemplateDatabase.h"

namespace quorvel::testing {

// The real decoders; the user disconnects once the register that ends a reading has been answered
// `stopAt` times (0: never, the job ends by itself).
struct StoringDecoders : readout::TModbusReplyDecoders {
  explicit StoringDecoders(readout::ReadoutContext &ctx) : TModbusReplyDecoders(ctx), ctx(ctx) {}
  void EKParam(comm::CommContext &c, const comm::TModbusReply &r) override
  {
    const bool last = r.AdrParamInt + ctx.Logiclevel == 820;
    TModbusReplyDecoders::EKParam(c, r);
    endAt(last);
  }
  void QSonic(comm::CommContext &c, const comm::TModbusReply &r) override
  {
    const bool last = r.AdrParamInt == 662;
    TModbusReplyDecoders::QSonic(c, r);
    endAt(last);
  }
  void FC1(comm::CommContext &c, const comm::TModbusReply &r) override
  {
    const bool last = r.AdrParamInt == 1079;
    TModbusReplyDecoders::FC1(c, r);
    endAt(last);
  }
  void endAt(bool last)
  {
    if (last && stopAt > 0 && ++closings >= stopAt)
      ctx.gbo_UsrCancel = true;
  }
  readout::ReadoutContext &ctx;
  int stopAt = 1;
  int closings = 0;
};

struct StoringRig : ModbusRig {
  explicit StoringRig(sim::ModbusContent content, sim::ModbusFraming framing = sim::ModbusFraming::Rtu,
                      double clockFactor = kModbusClock)
      : ModbusRig(std::move(content), framing, clockFactor), storing(ctx)
  {
    const QString file = dir.filePath(QStringLiteral("reader.fdb"));
    testsupport::copyTemplateDatabase(file);
    EXPECT_TRUE(common::OpenInterbaseDatabase(db, file, QStringLiteral("SYSDBA"), QStringLiteral("masterkey")));
    ctx.readerDatabase = &db;
    ctx.modbusDecoders = &storing;
    ctx.NumberDevice = 4711;
    ctx.flagConnectWithDevice = true;
    ctx.numcol = 1;  // as the page's connect leaves it
  }
  ~StoringRig() { db.close(); }

  std::string value(const char *sql)
  {
    return common::GetQueryAloneFieldValue(db, QString::fromUtf8(sql), {}, QStringLiteral("NULL"))
        .toString()
        .trimmed()
        .toStdString();
  }
  int count(const char *sql) { return std::stoi(value(sql)); }

  common::FirebirdDatabase db;
  StoringDecoders storing;
};

}  // namespace quorvel::testing
