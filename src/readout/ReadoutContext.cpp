/*
 * Gives a read-out context working defaults, so that its log, actions and Modbus reply decoders
 * can be used before a caller sets others. The context owns these default helpers and exposes them
 * through plain pointers, which may be pointed elsewhere without touching ownership. The Modbus
 * gate and the Modbus poll are built on first request and then kept as long as the context.
 */
#include "readout/ReadoutContext.h"

#include "readout/ModbusDecoders.h"
#include "readout/ModbusPoll.h"
#include "readout/ReaderLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

namespace quorvel::readout {

namespace {

// The job log of the context: Write2Log into gst_LogFile.
class JobLog : public comm::LogSink {
public:
  explicit JobLog(ReadoutContext &ctx) : m_ctx(ctx) {}
  void Write2Log(const QString &kind, const QString &message) override
  {
    readout::Write2Log(m_ctx, m_ctx.gst_LogFile, kind, message);
  }

private:
  ReadoutContext &m_ctx;
};

}  // namespace

ReadoutContext::ReadoutContext()
    : now([] { return QDateTime::currentDateTime(); }),
      m_jobLog(std::make_unique<JobLog>(*this)),
      m_noActions(std::make_unique<ReaderActions>())
{
  log = m_jobLog.get();
  actions = m_noActions.get();
  m_replyDecoders = std::make_unique<TModbusReplyDecoders>(*this);
  modbusDecoders = m_replyDecoders.get();
  // Without an application object both names stay empty. With one, C:/Q/reader.exe gives the
  // folder "C:/Q/" and the program name "READER".
  if (QCoreApplication::instance()) {
    gst_Path = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    programName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toUpper();
  }
}

ReadoutContext::~ReadoutContext() = default;

void ReadoutContext::modbusLogLine(const QString &kind, const QString &message)
{
  Write2LogModbus(*this, gst_LogFile, kind, message);
}

comm::TModbusTcpGate &ReadoutContext::ModbusTcpGate()
{
  if (!m_modbusTcpGate)
    m_modbusTcpGate = std::make_unique<comm::TModbusTcpGate>(clock);
  // Set on each call, so a gst_Path changed after the gate was built still takes effect.
  m_modbusTcpGate->folder = gst_Path;
  return *m_modbusTcpGate;
}

TModbusReplyDecoders &ReadoutContext::replyDecoders()
{
  return *m_replyDecoders;
}

TModbusPoll &ReadoutContext::modbusPoll()
{
  if (!m_modbusPoll)
    m_modbusPoll = std::make_unique<TModbusPoll>(*this);
  return *m_modbusPoll;
}

}  // namespace quorvel::readout
