/*
 * Builds the communication object of a job and signs on over a modem, a COM port or TCP.
 * commonStart picks the connection driver, puts the IEC driver beside it and keeps both in
 * job.link; the callers then set init text, port, flags and device address before opening. The
 * modem path has two stages: ModemInitialize must come first, because DialAndOpenConnection uses
 * the modem, the communication object and the driverFlags it left in the job.
 */
#include "readout/LinkSetup.h"

#include "comm/IecDriver.h"
#include "comm/Modem.h"
#include "comm/ModbusDriver.h"
#include "comm/ModbusPassThrough.h"
#include "comm/SerialDriver.h"
#include "comm/TcpDriver.h"
#include "readout/ArchivDef.h"
#include "readout/ReaderLog.h"
#include "readout/ReaderSettings.h"
#include "readout/ValueOrders.h"

namespace quorvel::readout {

using namespace quorvel::comm;

namespace {

const QString kIecActivation = QStringLiteral("Активизация протокола МЭК 61107");

// Creates the communication object with the IEC protocol on the link's drivers.
TCommClass &commonStart(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  TReadoutLink &link = job.link;
  // Modbus mode on a COM port: the Modbus serial driver under the IEC driver with Modbus pass-through.
  const bool modbus = ctx.paramMOdbusChaked && !ctx.gre_Settings.mbo_UseWiFi;
  // A driver factory in the link takes precedence over the settings, then comes TCP, then Modbus,
  // then plain serial.
  if (link.connectionDriver) {
    link.connection = link.connectionDriver(ctx);
  } else if (ctx.gre_Settings.mbo_UseWiFi) {
    TTcpDriver::instance().setContext(&ctx);
    link.connection = &TTcpDriver::instance();
  } else if (modbus) {
    // The link owns this driver and link.connection merely points to it; the TCP and serial
    // drivers are shared instances that the link does not own.
    link.modbusConnection = std::make_unique<TModbusSerialDriver>(ctx);
    link.connection = link.modbusConnection.get();
  } else {
    link.connection = &TSerialDriver::instance();
  }
  // Timeouts already placed in the link win over those of the settings file.
  const TIecTimeouts timeouts = link.iecTimeouts ? *link.iecTimeouts : TIecTimeouts::fromFile(ReaderSettingsFile(ctx));
  // Depends on the Modbus flag alone: a connection from link.connectionDriver also gets the
  // pass-through driver when Modbus is on and Wi-Fi is off.
  if (modbus)
    link.iec = std::make_unique<TIecModbusDriver>(ctx, timeouts);
  else
    link.iec = std::make_unique<TIecDriver>(ctx, timeouts);
  link.iec->bindAnswerNumbers(ctx.gin_AnswerNumber, ctx.gin_AnswerNumberGlobalNumber, ctx.gin_AnswerNumberRecording);
  // Looked up at call time, so an archive chosen after the link was built is seen. The lambdas
  // hold ctx by reference, and it must outlive the drivers.
  link.iec->archivDeviceType = [&ctx] { return ctx.gcl_Archiv ? ctx.gcl_Archiv->DeviceType() : QString(); };
  link.iec->GetErrKPRG = [&ctx](const QString &error) {
    ctx.gst_ErrKPRG = error;
    readout::GetErrKPRG(ctx);
  };
  TDriver *connection = link.connection;
  TIecDriver *iec = link.iec.get();
  // The factory captures raw pointers, so both drivers have to stay alive as long as CommClass may
  // call it.
  link.CommClass = std::make_unique<TCommClass>(ctx, nullptr, QStringLiteral("IEC"),
                                                [connection, iec](TCommClass &) { return TDriverSet{connection, iec}; });
  TCommClass &cc = *link.CommClass;
  cc.JobMsgDecoder = &JobMsgDecoder;
  cc.SetIdle([&ctx] { return Idle(ctx); });
  cc.SetTime(15000);
  return cc;
}

void logActivation(TReadoutJob &job)
{
  if (job.ctx.paramMOdbusChaked)
    Write2LogModbus(job.ctx, job.ctx.gst_LogFile, kLogMessage,
                    QStringLiteral("Активизация выбранного COM-порта для работы с протоколом Modbus"));
  else
    job.log(kIecActivation);
}

QString comPort(const TSettings &s)
{
  return QStringLiteral("COM%1").arg(s.min_COM);
}

}  // namespace

QString ReaderSettingsFile(const ReadoutContext &ctx)
{
  // Joined without a separator: gst_Path must already end with one.
  return ctx.gst_Path + QStringLiteral("QuorvelRDS.ini");
}

QString ModemInitString(const TSettings &s)
{
  // Reset ATZ with normal ATE0 gives "ATZ|ATE0". Without a reset text the result is mst_Init, not
  // the normal text; without a normal text the reset text is returned even when empty.
  if (s.mst_Normal.isEmpty())
    return s.mst_ResetString;
  return s.mst_ResetString.isEmpty() ? s.mst_Init : s.mst_ResetString + QLatin1Char('|') + s.mst_Normal;
}

QStringList DeviceAddressList(const TSettings &s)
{
  QStringList list;
  for (const QString &a : s.mar_DevAddrs)
    if (!a.trimmed().isEmpty())
      list << a.trimmed();
  return list;
}

QString LinkDeviceAddress(const ReadoutContext &ctx, int index)
{
  const TSettings &s = ctx.gre_Settings;
  if (!s.mbo_UseDevAddr)
    return {};
  const QStringList list = DeviceAddressList(s);
  // The index is clamped to the list: with three addresses, 5 gives the third and -1 the first.
  if (!list.isEmpty())
    return list.value(qBound(0, index, int(list.size()) - 1));
  if (ctx.controls) {
    const bool form = ctx.flagConnectWithDevice;
    const QString frame = form ? QStringLiteral("FormConnectWithDevice") : QStringLiteral("FrameEditingDevicesOptionsLis200");
    const QString field = form ? QStringLiteral("edtAdrDevice") : QStringLiteral("edtDevAddrs");
    // If the frame is not there, the address falls through to the settings; an existing frame with
    // an empty field gives an empty address.
    if (ctx.controls->hasFrame(frame))
      return ctx.controls->value(frame, field, QStringLiteral("text")).toString().trimmed();
  }
  return s.mst_DevAddr.trimmed();
}

bool ModemInitialize(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  const TSettings &s = ctx.gre_Settings;
  job.log(QStringLiteral("Инициализация модема"));
  TCommClass &cc = commonStart(job);
  cc.SetInit(s.mst_Init);
  TSetCommFlags flags = cfNoSetSpeedIEC | cfDeinitOnClose | cfUnloadOnClose;
  if (s.mbo_CTS)
    flags |= cfCheckCTS;
  if (s.mbo_DSR)
    flags |= cfCheckDSR;
  // Kept in the job because DialAndOpenConnection adds to this set later.
  job.driverFlags = flags;
  cc.SetFlags(flags);
  cc.SetPort(comPort(s));
  // The modem talks through the port of the communication object, opened here.
  cc.InitDriver();
  job.link.lcl_Modem = std::make_unique<TModem>(
      job.link.connection, &ctx,
      TModem::Decoders{&GetModemErrCode, [&ctx](int cause) { return ModemDecoder(ctx, cause); }});
  TModem &modem = *job.link.lcl_Modem;
  modem.StdTO = s.min_Timeout;
  modem.DialTO = s.min_DialTimeOut;
  modem.CmdTO = s.min_InitTimeOut;
  modem.Init(ModemInitString(s));
  WriteBoolConnect(ReaderSettingsFile(ctx), true);
  return true;
}

void DialAndOpenConnection(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  const TSettings &s = ctx.gre_Settings;
  TCommClass &cc = job.cc();
  job.log(QStringLiteral("Набор номера %1").arg(s.mar_Phones[0]));
  TModem &modem = *job.link.lcl_Modem;
  modem.IsExtension = false;
  modem.ExtensionStr.clear();
  modem.DialStr = s.mst_DialMode.trimmed();
  modem.Dial(s.mar_Phones[0].trimmed());
  // Carrier detect is checked only from here on, since a modem has no carrier before the call is
  // connected. SetFlags gets the kept set plus the new flag.
  if (s.mbo_DCD) {
    job.driverFlags |= cfCheckDCD;
    cc.SetFlags(job.driverFlags);
  }
  cc.SetDevAdd(LinkDeviceAddress(ctx, job.link.gin_iAuto));
  logActivation(job);
  cc.SetOpen(true);
  CheckAbort(ctx);
  cc.SetDevAdd(QString());
}

void OpenConnection(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  const TSettings &s = ctx.gre_Settings;
  TCommClass &cc = commonStart(job);
  cc.SetInit(s.mst_Init);
  cc.SetPort(comPort(s));
  job.driverFlags = cfCheckActivity | cfDeinitOnClose | cfUnloadOnClose;
  cc.SetFlags(job.driverFlags);
  cc.SetDevAdd(LinkDeviceAddress(ctx, job.link.gin_iAuto));
  logActivation(job);
  CheckAbort(ctx);
  // Written before SetOpen, so the entry is there even if the sign-on then fails; ModemInitialize
  // writes it after the modem's Init.
  WriteBoolConnect(ReaderSettingsFile(ctx), true);
  cc.SetOpen(true);
}

void OpenConnectionTCPIP(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  const TSettings &s = ctx.gre_Settings;
  TCommClass &cc = commonStart(job);
  // For TCP the init text carries the port number and the port text carries the IP address.
  cc.SetInit(s.mst_Port);
  cc.SetPort(s.mst_IPadres);
  job.driverFlags = cfCheckActivity | cfDeinitOnClose | cfUnloadOnClose;
  cc.SetFlags(job.driverFlags);
  cc.SetDevAdd(s.mbo_UseDevAddr ? LinkDeviceAddress(ctx, job.link.gin_iAuto) : QString());
  job.log(kIecActivation);
  CheckAbort(ctx);
  cc.SetOpen(true);
}

}  // namespace quorvel::readout
