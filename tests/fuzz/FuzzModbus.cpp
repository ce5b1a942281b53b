// Modbus replies as the driver hands them to the decoders, storing into a real embedded database. The input:
// byte 0 the mode (RTU, ASCII or archive read-out) and the device family, byte 1 the options (word order,
// float order, register numbering), bytes 2-3 the register asked, then the received frame; a frame that
// passes its check reaches the decoders like the driver passes it on.
#include "FuzzEntries.h"
#include "FuzzSupport.h"

#include "comm/ModbusBytes.h"
#include "comm/ModbusState.h"
#include "common/FirebirdUtils.h"
#include "readout/ModbusDecoders.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutViews.h"

#include <cstdlib>

using namespace quorvel;

namespace {

struct NoLog : comm::LogSink
{
    void Write2Log(const QString &, const QString &) override {}
};

struct Reader
{
    Reader()
    {
        if (!common::OpenInterbaseDatabase(db, fuzz::freshDatabase(QStringLiteral("Quorvel.fdb")),
                                           QStringLiteral("SYSDBA"), QStringLiteral("masterkey")))
            std::abort();
    }
    common::FirebirdDatabase db;
    NoLog log;
};

// Never destroyed: at exit Qt's connection registry may already be gone.
Reader *g_reader = nullptr;

const char *const kFamilies[] = {"EK270", "EK280", "EK290", "EK260", "TC220", "QSonic", "FC1", "EK205"};

}  // namespace

bool fuzz::modbusInput(const uint8_t *data, size_t size)
{
    // Made by the first input: the parent of fork mode runs none and never starts the database engine.
    if (!g_reader)
        g_reader = new Reader;
    if (size < 4)
        return true;
    const int tip = 1 + data[0] % 3;
    const QString family = QString::fromLatin1(kFamilies[(data[0] >> 2) % 8]);
    readout::ReadoutContext ctx;
    readout::HeadlessGrid grid, mini;
    readout::HeadlessControls controls;
    readout::HeadlessProgress bar;
    readout::HeadlessLogList modbusLog;
    ctx.readerDatabase = &g_reader->db;
    ctx.log = &g_reader->log;
    ctx.gst_Path = fuzz::scratchPath() + u'/';
    ctx.gst_LogFile = fuzz::scratchPath(QStringLiteral("job.log"));
    ctx.sgModbusViewOnline = &grid;
    ctx.sgModbusViewOnlineMini = &mini;
    ctx.controls = &controls;
    ctx.pbModbusArchive2 = &bar;
    ctx.modbusLog = &modbusLog;
    ctx.NumberDevice = 1234567;
    ctx.TypeDevice = family;
    ctx.ModbusTip = tip;
    ctx.boolQS = family == QLatin1String("QSonic") || family == QLatin1String("FC1");
    ctx.nameQS = ctx.boolQS ? family : QString();
    ctx.numcol = 1;
    ctx.modbusOptions.cbbWordSequence = data[1] & 1;
    ctx.modbusOptions.cbbFloatOrderFC1 = (data[1] >> 1) & 1;
    ctx.Logiclevel = (data[1] >> 2) & 1;
    ctx.now = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };

    const QByteArray frame(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    comm::TModbusReply reply;
    reply.priem_String = tip == 2 ? comm::CheckedAscii(frame) : comm::CheckedRtu(frame);
    if (reply.priem_String.isEmpty())
        return true;
    reply.AdrParamInt = (data[2] << 8) | data[3];
    reply.ModbusTip = tip;
    ctx.AdrParamInt = reply.AdrParamInt;
    readout::TModbusReplyDecoders &decoders = ctx.replyDecoders();
    ctx.modbusDecoders = &decoders;
    try {
        decoders.BeginReading(ctx);
        comm::DispatchModbusReply(ctx, decoders, reply);
        decoders.EndReading(ctx);
    } catch (const std::exception &) {
        // Database and conversion errors reach the poll, which ends the reading with a log line.
    }
    return true;
}
