// The state of one read-out, kept by the reader for the job at hand and passed down to the read-out,
// the communication class and the drivers (which see its CommContext part).
#pragma once

#include "comm/CommContext.h"
#include "comm/ModbusDump.h"
#include "readout/ReadoutTypes.h"
#include "readout/ReadoutViews.h"

#include <QStringList>

#include <array>
#include <memory>

namespace quorvel::common {
class FirebirdDatabase;
}
namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

class TArchivDef;
class TModbusReplyDecoders;
class TModbusPoll;
class TS2DeviceInfo;

struct ReadoutContext : comm::CommContext {
  ReadoutContext();
  ~ReadoutContext() override;
  ReadoutContext(const ReadoutContext &) = delete;
  ReadoutContext &operator=(const ReadoutContext &) = delete;

  // --- Views of the reader's windows (null when the window does not exist) ---
  LogList *lis200Log = nullptr;            // Lis200Readout.cbb_Log
  LogList *deviceCardLog = nullptr;        // Lis200ViewDeviceDetails.cbb_Log
  LogList *modbusLog = nullptr;            // ModbusReadout.cbb_Log
  LogList *mmsLog = nullptr;               // MMSReadout.cbb_Log
  LogList *connectDialogLog = nullptr;     // FormConnectWithDevice.cbb_Log
  LogList *connectDialogLogMMS = nullptr;  // FormConnectWithDevice.cbb_LogMMS
  LogList *openPanelLog = nullptr;         // log of the quick-read device panel that is open
  ProgressView *pbArchive2 = nullptr;
  ProgressView *pbComData2 = nullptr;
  ProgressView *pbInfoConnect1 = nullptr;
  ProgressView *pbModbusArchive2 = nullptr;
  ProgressView *pbModbusComData2 = nullptr;
  GridView *sgModbusViewOnline = nullptr;
  GridView *sgModbusViewOnlineMini = nullptr;
  FrameControls *controls = nullptr;
  ReaderActions *actions = nullptr;  // never null: a do-nothing set by default

  // --- Reader main window ---
  qint64 NumberDevice = 0;
  QStringList StringlistNameFiles;  // files finished by the current job (names without "~")
  // A finished file gets its CRC tail before its final name (a file under its final name is complete).
  bool crcTailBeforeFinish = false;
  // Reads of the device number until it looks like one.
  int deviceNumberReads = 16;
  // The parameter archive knows the types ЭK270, ОРН-TK12 and ОРН-ЭK22: their type comes from the sign-on
  // instead of the device, and the type names EK271, ORN-EK, ORN-TK and TK12 are written in their own
  // form. The unattended reader's build reads and writes every type as the device gives it.
  bool paramArchiveTypeCases = true;
  bool Readoutready = false;
  bool GetLogMany = false;
  qint32 NumberOpenDevices = 0;
  quint16 gwo_ROMode = 0;
  bool flagDefinitionsDevice = false;
  bool bPropertyOrNewDevice = false;
  bool bConnectWithDevice = false;
  // A read-out job runs: the job sets and clears it; nothing that loads a device's options may clear it
  // under a running job.
  bool gbo_Busy = false;
  // The program's help file, named when a device's options are loaded (ProgramHelpFile).
  QString HelpFile;
  TReadoutParameter gre_Parameter;
  TS2DeviceInfo *gcl_S2DevData = nullptr;  // owned by the job's caller

  // The classic reader's build: job log names carry no device number, and with the interactive mode on the
  // mode dialog (ReaderActions::SelectReadMode) follows the connection.
  bool classicBuild = false;

  // --- Read-out pages ---
  bool perviiraz = false;
  bool readNabor = false;
  bool CheckBox1 = false;  // Modbus page: interval archive wanted
  // The link of the running Modbus job while the page's set reading may use it (null otherwise).
  comm::TCommClass *modbusLink = nullptr;

  // The Modbus page as the Modbus driver sees it: its button, its online grid and its log.
  // Pressed while connected it disconnects, which ends the running job.
  void btnConnectModbusClick() override
  {
    const bool disconnect = EnableConnectModbus;
    actions->btnConnectModbusClick();
    if (disconnect)
      gbo_UsrCancel = true;
  }
  QString modbusGridCell(int row, int col) const override
  {
    return sgModbusViewOnline ? sgModbusViewOnline->cell(row, col) : QString();
  }
  void modbusLogLine(const QString &kind, const QString &message) override;

  // --- Device and connection editing ---
  bool flagConnectWithDevice = false;
  qint32 KolvoZapiseyInLog = 0;
  QString TypeInterface;

  // --- Read-out state ---
  QString gst_FileName;      // current AGR file
  QString gst_FileName_txt;  // current RDT file
  TArchivDef *gcl_Archiv = nullptr;  // owned by the job's caller
  TDeviceRecord gDeviceRecord;
  bool gbo_Debug = false;
  qint32 gin_PressNumberArc = 0;
  bool gbo_CurrentNumDev = false;
  qint32 gin_cLinesBlock = 0;
  qint32 gin_AnswerNumber = 0;
  qint32 gin_AnswerNumberRecording = 0;
  qint32 gin_AnswerNumberGlobalNumber = 0;
  bool gbo_RW_Parametric = false;
  bool gbo_RW_Parametric_File = false;
  TLis200_Option L200P;
  bool bTheGatewayNotFoundInDB = false;
  QString PathDB;
  QString gst_DeviceNo;
  QString gst_StringDate;

  // The program's file name without extension, in capitals (job log names).
  QString programName;
  // Time of the log lines and names; the local clock unless a test sets it.
  std::function<QDateTime()> now;

  // The reader's database, where the Modbus decoders store what they read; nothing is stored when null.
  common::FirebirdDatabase *readerDatabase = nullptr;
  // The decoders of the Modbus replies; modbusDecoders points at them unless something else is set.
  TModbusReplyDecoders &replyDecoders();

  // The Modbus poll of the reader (its request and progress indexes outlive a job).
  TModbusPoll &modbusPoll();
  // The gate of the Modbus page's TCP exchange; it dumps into the program folder.
  comm::TModbusTcpGate &ModbusTcpGate();

private:
  std::unique_ptr<TModbusPoll> m_modbusPoll;
  std::unique_ptr<TModbusReplyDecoders> m_replyDecoders;
  std::unique_ptr<comm::TModbusTcpGate> m_modbusTcpGate;
  std::unique_ptr<comm::LogSink> m_jobLog;
  std::unique_ptr<ReaderActions> m_noActions;
};

}  // namespace quorvel::readout
