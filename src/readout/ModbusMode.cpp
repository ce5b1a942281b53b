/*
 * Carries a Modbus readout job and the page's connect button. ModbusPrepare clears what an earlier
 * job left in the shared context and lays out the online grid; ModbusTurn then does one step per
 * call, either an identification, one poll step or event handling for the page's set reading.
 * Failures travel as flags in the context, which checkModbusLink turns into a thrown TJobEnd, so a
 * turn looks at them after each point where they may have been set. TModbusPage creates the
 * records the decoders fill, and puts off dropping them until the job using them has ended.
 */
#include "readout/ModbusMode.h"

#include "comm/ModbusBytes.h"
#include "readout/ModbusPoll.h"
#include "readout/ReaderLog.h"

#include <QCoreApplication>

#include <cstring>
#include <utility>

namespace quorvel::readout {

using namespace quorvel::comm;

namespace {

// Pause of a turn that sent nothing, so an idle job does not spin.
constexpr qint64 kIdleMs = 50;
// Width of the widest layout, the 28 titles of ModbusParamTitles; clearing this many columns also
// covers both archive layouts.
constexpr int kGridColumns = 28;

const QString kPage = QStringLiteral("ModbusReadout");

void logModbus(ReadoutContext &ctx, const QString &message)
{
  Write2LogModbus(ctx, ctx.gst_LogFile, kLogMessage, message);
}

void setHeader(GridView &grid, const QStringList &titles)
{
  // Row 0 holds the titles and must exist before they are written. Columns past the last title
  // keep their text, so a shorter header needs the grid cleared first.
  if (grid.rowCount() < 1)
    grid.setRowCount(1);
  for (int col = 0; col < titles.size(); ++col)
    grid.setCell(0, col, titles.at(col));
}

// A lost line, a broken-off archive or a device that stopped answering ends the job as failed.
void checkModbusLink(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  // Taking the code also resets it, so one port error ends one job and is not reported again by
  // the next check.
  if (const int error = std::exchange(ctx.ModbusPortError, 0); error != 0) {
    Write2LogModbus(ctx, ctx.gst_LogFile, kLogError,
                    QStringLiteral("Ошибка порта %1: %2 (системная ошибка %3)")
                        .arg(job.cc().portShown(), QString::fromLocal8Bit(std::strerror(error)))
                        .arg(error));
    throw TJobEnd{RF_COMREADERR};
  }
  if (!ctx.ModbusArchiveFailure.isEmpty()) {
    Write2LogModbus(ctx, ctx.gst_LogFile, kLogError,
                    QStringLiteral("Считывание архива прервано: ") + std::exchange(ctx.ModbusArchiveFailure, QString()));
    throw TJobEnd{RF_READARCHIV};
  }
  if (ctx.ModbusNoAnswer) {
    ctx.ModbusNoAnswer = false;
    // The specific cause, when there is one, is logged ahead of the general message; both flag and
    // cause are cleared before the throw.
    if (const QString cause = std::exchange(ctx.ModbusNoAnswerCause, QString()); !cause.isEmpty())
      Write2LogModbus(ctx, ctx.gst_LogFile, kLogError, cause);
    Write2LogModbus(ctx, ctx.gst_LogFile, kLogError, JobMsgDecoder(RF_UNKOWN));
    throw TJobEnd{RF_UNKOWN};
  }
}

// Identification of a device on the bus: one read of the serial number, registers 816.. (logical 817..),
// at the address typed in the connect-with-device window; its decoder puts the number into gst_DeviceNo.
void identify(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  const quint8 address = TModbusPoll::CheckedBusAddress(ctx.modbusOptions.edtAdrDevice);
  const quint16 count = quint16(TModbusPoll::EKQuantity(70, ctx.modbusOptions.size32()));
  // The low byte depends on the addressing: Logiclevel 1 gives 49 - 1 = 48, so 0x0330 = 816, and
  // Logiclevel 0 gives 0x0331 = 817.
  const QByteArray request = ReadRequest(address, quint16(0x0300 | quint8(49 - ctx.Logiclevel)), count);
  int status = stOK;
  // Emptied before the request, so a number found below can't be left over from an earlier device.
  ctx.gst_DeviceNo.clear();
  // With another ModbusTip nothing is sent and status stays stOK; the empty number then leads to
  // the "not determined" message.
  if (ctx.ModbusTip == 1 || ctx.ModbusTip == 2) {
    TModbusPoll::PrepareRequest(ctx, request, ctx.ModbusTip);
    QString none;
    qint64 p1 = 8, p2 = 0;
    status = job.cc().ProtDriver(mbSend, none, p1, p2);
  }
  // Closed ahead of the checks, because every way out from here is a throw.
  ctx.actions->closeConnectWithDevice();
  checkModbusLink(job);
  if (status != stOK) {
    Write2LogModbus(ctx, ctx.gst_LogFile, kLogError, JobMsgDecoder(RF_UNKOWN));
    throw TJobEnd{RF_UNKOWN};
  }
  if (ctx.gst_DeviceNo.isEmpty())
    Write2LogModbus(ctx, ctx.gst_LogFile, kLogError, QStringLiteral("Прибор не определен!"));
  // Reached with or without a number: identification is a job of its own and ends here, so control
  // does not come back to the poll step in ModbusTurn.
  throw TJobEnd{RF_WRONGDEVICE};
}

}  // namespace

const QStringList &ModbusArchiveTitles()
{
  // Built on the first call and kept, so the returned reference stays valid. A title's position is
  // its grid column, here 0 to 16.
  static const QStringList t{
      QStringLiteral("Номер записи"), QStringLiteral("Время записи"), QStringLiteral("Счётчик ст. объёма"),
      QStringLiteral("Общий стандартный объём"), QStringLiteral("Рабочий объём"), QStringLiteral("Общий рабочий объём"),
      QStringLiteral("Среднее давл. за период измерения"), QStringLiteral("Средняя темп. за период измерения"),
      QStringLiteral("Среднее зн. коэф. сжимаемости газа"), QStringLiteral("Среднее зн. коэф. коррекции"),
      QStringLiteral("Абсолютное давление"), QStringLiteral("Измеренная темп. окр. среды"), QStringLiteral("Статус 2"),
      QStringLiteral("Статус 4"), QStringLiteral("Статус 7"), QStringLiteral("Статус 6"), QStringLiteral("Статус системный")};
  return t;
}

const QStringList &ModbusArchive260Titles()
{
  // Eleven titles, columns 0 to 10; the order must match the columns the values are shown in.
  static const QStringList t{QStringLiteral("Десятичная часть относительного рабочего объема"),
                             QStringLiteral("Десятичная часть относительного стандартного объема"),
                             QStringLiteral("Целая часть относительного рабочего объема"),
                             QStringLiteral("Целая часть относительного стандартного объема"),
                             QStringLiteral("Статус"),
                             QStringLiteral("Относительный рабочий объем"),
                             QStringLiteral("Относительный стандартный объем"),
                             QStringLiteral("Среднее давление"),
                             QStringLiteral("Средняя температура"),
                             QStringLiteral("Относительный рабочий объем"),
                             QStringLiteral("Относительный стандартный объем")};
  return t;
}

const QStringList &ModbusParamTitles()
{
  static const QStringList t{
      QStringLiteral("Остаток батареи питания"), QStringLiteral("Статус системный"), QStringLiteral("Давление"),
      QStringLiteral("Температура"), QStringLiteral("Абсолютное давление"), QStringLiteral("Измеренное давление"),
      QStringLiteral("Измеренная температура"), QStringLiteral("Коэффициент коррекции"),
      QStringLiteral("Коэффициент сжимаемости газа"), QStringLiteral("Подстановочное значение давления"),
      QStringLiteral("Подстановочное значение температуры"), QStringLiteral("Содержание азота"),
      QStringLiteral("Содержание водорода"), QStringLiteral("Содержание двуокиси углерода"),
      QStringLiteral("Плотность газа при нормальных условиях"), QStringLiteral("Рабочий расход газа"),
      QStringLiteral("Стандартный расход газа"), QStringLiteral("Мощность"), QStringLiteral("Теплотворная способность"),
      QStringLiteral("Коэффициент плотности"), QStringLiteral("Давление"), QStringLiteral("Температура"),
      QStringLiteral("Рабочий объём"), QStringLiteral("Стандартный объём"), QStringLiteral("Энергия"),
      QStringLiteral("Время записи"), QStringLiteral("Номер"), QStringLiteral("Начало газового дня")};
  return t;
}

void ModbusPrepare(TReadoutJob &job)
{
  ReadoutContext &ctx = job.ctx;
  ctx.gre_Settings.mbo_Dialog = true;
  ctx.ModbusPortError = 0;
  ctx.ModbusArchiveFailure.clear();
  ctx.ModbusShifted = false;
  ctx.ModbusCheckRequest.clear();
  ctx.iCountAnswerZero = 0;  // the misses in a row are the job's own
  // Value polling starts with empty readings; an archive job (CheckBox1) leaves them alone.
  if (!ctx.CheckBox1)
    ctx.modbusPoll().StartReadings();
  logModbus(ctx, QStringLiteral("Соединение с выбранным COM-портом для работы по протоколу Modbus установлено"));
  // An identification run leaves the page's buttons as they are.
  if (!ctx.flagDefinitionsDevice && ctx.controls) {
    ctx.controls->setValue(kPage, QStringLiteral("btnConnectModbus"), QStringLiteral("text"), QStringLiteral("Отключить"));
    ctx.controls->setEnabled(kPage, QStringLiteral("btnModbusActivateSelectedVirtArchive"), true);
    ctx.controls->setEnabled(kPage, QStringLiteral("btnModbusReadAlwaysListPrm"), true);
  }
  // Set reading leaves before the grid is touched, so the online values shown earlier stay
  // visible.
  if (ctx.readNabor) {
    logModbus(ctx, QStringLiteral("Считывание наборов параметров Modbus!"));
    return;
  }
  GridView *grid = ctx.sgModbusViewOnline;
  // Row 0 is cleared too, since the titles differ between the layouts.
  if (grid)
    for (int col = 0; col < kGridColumns; ++col)
      for (int row = 0; row < grid->rowCount(); ++row)
        grid->setCell(row, col, QString());
  if (ctx.CheckBox1) {
    logModbus(ctx, QStringLiteral("Считывание интервального архива Modbus"));
    if (grid) {
      if (TModbusPoll::ShortArchive(ctx.TypeDevice)) {
        setHeader(*grid, ModbusArchive260Titles());
        // These are the columns the long archive layout has beyond the short one's eleven.
        for (int col = 11; col <= 16; ++col)
          for (int row = 0; row < grid->rowCount(); ++row)
            grid->setCell(row, col, QString());
      } else {
        setHeader(*grid, ModbusArchiveTitles());
      }
    }
    if (ctx.pbModbusArchive2)
      ctx.pbModbusArchive2->setMaximum(1500);
  } else if (!ctx.boolQS) {
    // With boolQS set neither branch runs, and the grid stays blank without titles.
    logModbus(ctx, QStringLiteral("Автоматическое считывание параметров Modbus"));
    if (ctx.pbModbusComData2)
      ctx.pbModbusComData2->setMaximum(33);
    if (grid)
      setHeader(*grid, ModbusParamTitles());
  }
}

void ModbusTurn(TReadoutJob &job, TModbusPoll &poll)
{
  ReadoutContext &ctx = job.ctx;
  if (ctx.flagDefinitionsDevice)
    identify(job);
  // While the page reads its sets, it sends over this job's link from inside the event handling below.
  struct LinkLent {
    // The destructor takes the link back on every exit, including a TJobEnd thrown by a check, so
    // the page can't keep a pointer to a finished job's link.
    ReadoutContext &ctx;
    ~LinkLent() { ctx.modbusLink = nullptr; }
  } lent{ctx};
  if (ctx.readNabor)
    ctx.modbusLink = &job.cc();
  // Page handlers run here, a disconnect click among them; gbo_UsrCancel is therefore read after
  // this call, and a cancelled job sends no further request.
  QCoreApplication::processEvents();
  checkModbusLink(job);
  // The page drives the reads of parameter sets; otherwise one poll step.
  const bool sent = !ctx.readNabor && !ctx.gbo_UsrCancel && poll.WriteValuemodebus(job.cc());
  checkModbusLink(job);
  // A turn that sent a request goes on without the pause, and so does a cancelled one.
  if (!sent && !ctx.gbo_UsrCancel)
    ctx.clock->wait(kIdleMs);
  // A set pass runs inside the wait: what it met ends the job, also when it closed the connection.
  checkModbusLink(job);
}

TModbusPage::TModbusPage(ReadoutContext &ctx, TModbusPoll &poll) : m_ctx(ctx), m_poll(poll) {}

void TModbusPage::btnConnectModbusClick()
{
  // One button does both: EnableConnectModbus set means connected, so the click disconnects and
  // returns.
  ReadoutContext &ctx = m_ctx;
  if (ctx.EnableConnectModbus) {
    if (ctx.controls) {
      for (const QString &button : {QStringLiteral("btnModbusActivateSelectedVirtArchive"),
                                    QStringLiteral("btnModbusReadAlwaysListPrm")})
        ctx.controls->setEnabled(kPage, button, false);
    }
    // The job still runs and its decoders still fill the records: they go once it has ended.
    m_releaseAfterJob = true;
    ctx.EnableConnectModbus = false;
    ctx.actions->btnDisconnectClick();
    ctx.gbo_UsrCancel = true;  // the disconnect ends the running job
    return;
  }
  // Fresh records for the connection (a running job's records are never replaced under it).
  ctx.QSMP = std::make_shared<TQSonicParam>();
  ctx.EKMP = std::make_shared<TEKModbusParam>();
  ctx.FCMP = std::make_shared<TFC1ModbusParam>();
  ctx.EnableConnectModbus = true;
  ctx.ModbusNoAnswer = false;
  ctx.ModbusNoAnswerCause.clear();
  ctx.ModbusPortError = 0;
  ctx.ModbusArchiveFailure.clear();
  m_poll.ResetOnConnect(ctx.CheckBox1);
  ctx.numcol = 1;
  ctx.gbo_UsrCancel = false;
  // Addressing chosen on the page; identify subtracts this value from the register number.
  ctx.Logiclevel = ctx.modbusOptions.cbbTypeAddres.contains(QStringLiteral("Логический")) ? 1 : 0;
  if (ctx.controls)
    ctx.controls->setValue(kPage, QStringLiteral("btnConnectModbus"), QStringLiteral("text"), QStringLiteral("Отключить"));
  ctx.QSPP = std::make_shared<TQsonicParamPath>();
  // Withdraws a release still pending from the last disconnect, which would otherwise drop the
  // records just made. It must precede connect(), so that a release requested while that runs is
  // still honoured by the call below.
  m_releaseAfterJob = false;
  if (connect)
    connect();
  ReleaseAfterJob();
}

void TModbusPage::releaseRecordsAfterJob(bool all)
{
  // Just notes the request; the records stay until ReleaseAfterJob is called.
  m_releaseAfterJob = true;
  // Requests add up: a later call with false does not cancel an earlier one for all records.
  m_releaseAll = m_releaseAll || all;
}

void TModbusPage::ReleaseAfterJob()
{
  // Without a pending request this does nothing, so calling it repeatedly does no harm.
  if (!m_releaseAfterJob)
    return;
  m_ctx.QSPP.reset();
  m_ctx.FCMP.reset();
  // After a plain disconnect the EK and QSonic values stay available; they go when all records
  // were asked for.
  if (m_releaseAll) {
    m_ctx.EKMP.reset();
    m_ctx.QSMP.reset();
  }
  m_releaseAfterJob = m_releaseAll = false;
}

}  // namespace quorvel::readout
