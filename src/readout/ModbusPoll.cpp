/*
 * Builds and sends the Modbus read requests of a job, at most one register-list entry per call of
 * WriteValuemodebus, which picks the list or the archive from the context. Places in a list are
 * byte offsets that grow by 2, so entry i sits at offset 2 * i. sendEntry brackets each pass with
 * the decoders' BeginReading and EndReading, and starts the pass over when the context reports a
 * shift. StartReadings has to run before a job's first reading, because the indexes and the
 * started mark outlive a job. Requests, stop flags and results travel through the shared
 * ReadoutContext.
 */
#include "readout/ModbusPoll.h"

#include "comm/CommClass.h"
#include "comm/ModbusBytes.h"
#include "comm/ModbusDriver.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"

#include <utility>

namespace quorvel::readout {

using namespace quorvel::comm;

namespace {

const QString kPage = QStringLiteral("ModbusReadout");

// 47 + 14 + 25 + 32 entries make 118, so the last byte offset is 2 * 117 = 234, the limit
// WriteValuemodebus passes to step. Adding a register here means changing that limit too.
QList<quint16> qsonicList()
{
  QList<quint16> l;
  for (int r = 0; r <= 46; ++r)
    l << quint16(r);
  for (int r = 200; r <= 213; ++r)
    l << quint16(r);
  for (int r = 400; r <= 424; ++r)
    l << quint16(r);
  for (int r = 600; r <= 662; r += 2)
    l << quint16(r);
  return l;
}

// 7 + 25 + 4 = 36 entries, hence the limit 70 in WriteValuemodebus.
QList<quint16> fc1List()
{
  QList<quint16> l{1000, 1004, 1006, 1010, 1012, 1016, 1020};
  for (int r = 1024; r <= 1072; r += 2)
    l << quint16(r);
  l << 1073 << 1075 << 1077 << 1079;
  return l;
}

// 8 + 20 + 9 = 37 entries, hence the limit 72. EKQuantity is keyed to positions in this list, so
// inserting or moving a register shifts the counts of the entries after it.
QList<quint16> ekList()
{
  QList<quint16> l{1, 2, 3, 4, 5, 101, 103, 105};
  for (int r = 301; r <= 339; r += 2)
    l << quint16(r);
  l << 501 << 504 << 507 << 801 << 805 << 809 << 813 << 817 << 820;
  return l;
}

QList<quint16> fcParamSet()
{
  QList<quint16> l;
  for (int r = 1000; r <= 1062; r += 2)
    l << quint16(r);
  l << 1063 << 1065 << 1067 << 1069;
  // The 36 entries so far are padded with zeros to the length of the QSonic list.
  while (l.size() < 118)
    l << 0;
  return l;
}

}  // namespace

TModbusPoll::TModbusPoll(ReadoutContext &ctx) : m_ctx(ctx) {}

bool TModbusPoll::ShortArchive(const QString &typeDevice)
{
  return typeDevice.indexOf(QLatin1String("260"), 1) >= 1;
}

const QList<quint16> &TModbusPoll::QSonicRegisters()
{
  static const QList<quint16> l = qsonicList();
  return l;
}

const QList<quint16> &TModbusPoll::FC1Registers()
{
  static const QList<quint16> l = fc1List();
  return l;
}

const QList<quint16> &TModbusPoll::EKRegisters()
{
  static const QList<quint16> l = ekList();
  return l;
}

const QList<quint16> &TModbusPoll::adressQS()
{
  return QSonicRegisters();
}

const QList<quint16> &TModbusPoll::adressEK()
{
  return EKRegisters();
}

const QList<quint16> &TModbusPoll::adressFC()
{
  static const QList<quint16> l = fcParamSet();
  return l;
}

// Half the offset is the index in EKRegisters: offset 56 is entry 28, register 501, read as 3
// registers of 16 bits, which reaches just up to the next entry at 504. The tests rely on their
// ascending order.
int TModbusPoll::EKQuantity(int offset, bool size32)
{
  if (offset <= 8)
    return 1;
  if (offset <= 54)
    return size32 ? 1 : 2;
  if (offset <= 60)
    return size32 ? 1 : 3;
  if (offset <= 68)
    return size32 ? 2 : 4;
  if (offset == 70)
    return size32 ? 2 : 3;  // the 12 digits of the serial number take two 32-bit registers
  return 1;
}

int TModbusPoll::FC1Quantity(int reg)
{
  switch (reg) {
  case 1000:
  case 1006:
  case 1012:
  case 1016:
  case 1020:
    return 4;
  case 1072:
    return 1;
  default:
    return 2;
  }
}

void TModbusPoll::PrepareRequest(CommContext &ctx, const QByteArray &request, qint32 tip)
{
  // Only the buffer of the chosen frame type is written; tip 3, the archive, goes out as an RTU
  // frame.
  if (tip == 2)
    ctx.lcha_BufferASCII = AsciiFrame(request);
  else
    ctx.lcha_Buffer = RtuFrame(request);
}

quint8 TModbusPoll::CheckedBusAddress(const QString &text)
{
  // 0 can mark a refused text because Modbus keeps address 0 for broadcasts, so no device owns it.
  const int address = BusAddress(text);
  if (address == 0)
    throw EWrongDevice(QStringLiteral("Неверный адрес устройства Modbus \"%1\": допустимы адреса от 1 до 247")
                           .arg(text.trimmed()));
  return quint8(address);
}

void TModbusPoll::ResetOnConnect(bool archiveRead)
{
  kolvo = 0;
  m_ctx.stop = false;
  if (archiveRead) {
    numaddr = 0;
    perviiraz = false;
  }
}

void TModbusPoll::StartReadings()
{
  numaddr = 0;
  nextadr = 0;
  perviiraz = false;
  m_readsAgain = 0;
}

void TModbusPoll::step(int &index, int limit)
{
  // The first call after a reset only sets the mark, so offset 0 is not skipped. Both indexes
  // share that mark: on the first framed turn of a QSonic or FC1 poll nextadr stays 0 while
  // numaddr already moves to 2.
  if (index >= limit) {
    index = 0;
    if (&index == &numaddr && m_ctx.ModbusTip == 2 && m_ctx.pbModbusComData2)
      m_ctx.pbModbusComData2->setPosition(0);
  } else if (perviiraz) {
    index += 2;
  } else {
    perviiraz = true;
  }
}

bool TModbusPoll::send(TCommClass &cc, const QByteArray &request, qint32 tip, bool progress)
{
  PrepareRequest(m_ctx, request, tip);
  if (progress && m_ctx.pbModbusComData2) {
    if (numaddr != 0) {
      m_ctx.pbModbusComData2->step();
      m_ctx.actions->repaintProgressPanels();
    } else {
      m_ctx.pbModbusComData2->setPosition(0);
    }
  }
  QString none;
  qint64 p1 = 8, p2 = 0;
  // A lost line or a silent device is the job's to see (CommContext), after this step.
  m_status = cc.ProtDriver(mbSend, none, p1, p2);
  // True says that a request went out, not that it was answered; the outcome of the receive is in
  // m_status.
  return true;
}

comm::TModbusDecoders &TModbusPoll::decoders()
{
  static comm::TModbusDecoders none;
  return m_ctx.modbusDecoders ? *m_ctx.modbusDecoders : none;
}

bool TModbusPoll::sendEntry(TCommClass &cc, const QByteArray &request, qint32 tip, bool first, bool last,
                            quint8 address)
{
  // Each pass over the register list is a reading of its own: it starts empty and ends with its last
  // register, whether that answered or not. Before the last value is taken the line's step is checked.
  if (first)
    decoders().BeginReading(m_ctx);
  if (last)
    m_ctx.ModbusCheckRequest = ModbusStepCheck(m_ctx, readingRequests(address), tip);
  const bool sent = send(cc, request, tip, true);
  m_ctx.ModbusCheckRequest.clear();
  // The flag is read and cleared together, so it cannot count against the next request. A shifted
  // reading leaves here before EndReading and is not closed as a complete one.
  if (std::exchange(m_ctx.ModbusShifted, false)) {
    readAgain();
    return sent;
  }
  if (last && sent) {
    decoders().EndReading(m_ctx);
    m_readsAgain = 0;
  }
  return sent;
}

void TModbusPoll::readAgain()
{
  if (m_ctx.stop)
    return;
  // The first shift makes the count 1 and the reading restarts; a second one before a reading has
  // completed makes it 2 and ends the connection. sendEntry zeroes the count after a completed
  // reading, which gives the next one its own repeat.
  if (++m_readsAgain > 1) {
    m_readsAgain = 0;
    EndModbusConnection(m_ctx, kModbusRepeats);
    return;
  }
  Write2LogModbus(m_ctx, m_ctx.gst_LogFile, kLogMessage, kModbusReadAgain);
  numaddr = 0;
  nextadr = 0;
  perviiraz = false;
  m_ctx.numrow = 0;
}

// Has to match what WriteValuemodebus sends in registers, counts and order, since ModbusStepCheck
// gets this list as the requests of the reading. Change both together.
QList<QByteArray> TModbusPoll::readingRequests(quint8 address) const
{
  QList<QByteArray> requests;
  if (m_ctx.boolQS && m_ctx.nameQS.contains(QLatin1String("QSonic"))) {
    for (const quint16 reg : QSonicRegisters())
      requests << ReadRequest(address, reg, 1);
  } else if (m_ctx.boolQS) {
    for (const quint16 reg : FC1Registers())
      requests << ReadRequest(address, reg, quint16(FC1Quantity(reg)));
  } else {
    const bool size32 = m_ctx.modbusOptions.size32();
    for (qsizetype i = 0; i < EKRegisters().size(); ++i)
      requests << ReadRequest(address, quint16(EKRegisters().at(i) - m_ctx.Logiclevel),
                              quint16(EKQuantity(int(2 * i), size32)));
  }
  return requests;
}

void TModbusPoll::ArchiveFinished()
{
  m_ctx.stop = true;
  if (m_ctx.pbModbusArchive2)
    m_ctx.pbModbusArchive2->toMaximum();
  m_ctx.actions->repaintProgressPanels();
  m_ctx.EnableConnectModbus = false;
  Write2LogModbus(m_ctx, m_ctx.gst_LogFile, kLogMessage, QStringLiteral("Считывание архива завершено"));
  kolvo = 0;
  m_ctx.actions->btnDisconnectClick();
  m_ctx.gbo_UsrCancel = true;  // the disconnect ends the job
}

bool TModbusPoll::archiveBlock(TCommClass &cc, quint8 address)
{
  const bool ek260 = ShortArchive(m_ctx.TypeDevice);
  const int block = ek260 ? 26 : 46;
  // For an EK260 block 256 starts at 8656 and is still asked, while block 257 would start at 8682
  // and ends the archive. With 46 registers block 1380 ends at 65525; block 1381 would run past
  // 65535, the last register a request can name.
  const int reg = 2000 + block * kolvo;
  // The EK260's archive ends above register 8657; any other block must end within the register range.
  if ((ek260 && reg > 8657) || (!ek260 && reg + block - 1 > 65535)) {
    ++kolvo;
    ArchiveFinished();
    return false;
  }
  // A block that brings no record is asked again; the archive never goes on past a hole. Until a record
  // has come the device's no-answer limit ends the read first.
  const QByteArray request = ReadRequest(address, quint16(reg), quint16(block));
  const int attempts = kolvo > 0 ? kArchiveAttempts : TModbusSerialDriver::kMaxEmptyAnswers + 1;
  for (int attempt = 1;; ++attempt) {
    send(cc, request, 3, false);
    const bool missed = m_status == stTimeOut || m_status == stTelegram;
    if (!missed || m_ctx.stop || m_ctx.gbo_UsrCancel || m_ctx.ModbusPortError != 0)
      break;  // answered (a record or an exception), or the read has ended (its end, the link)
    if (attempt >= attempts) {
      archiveHole(reg, attempts);
      break;
    }
    Write2LogModbus(m_ctx, m_ctx.gst_LogFile, kLogMessage, ModbusAskedAgain(reg));
  }
  ++kolvo;
  return true;
}

void TModbusPoll::archiveHole(int reg, int attempts)
{
  // The records before the hole are stored; the block's own record follows the last one shown.
  QString where = QStringLiteral("регистр %1").arg(reg);
  bool numbered = false;
  // Record numbers fall from one block to the next: after record 120 the missing one is 119. A
  // cell that holds no number leaves only the register in the message.
  const int previous = m_ctx.modbusGridCell(m_ctx.numcol - 1, 0).toInt(&numbered);
  if (!ShortArchive(m_ctx.TypeDevice) && numbered && previous > 1)
    where = QStringLiteral("запись %1 (регистр %2)").arg(previous - 1).arg(reg);
  m_ctx.stop = true;
  m_ctx.ModbusArchiveFailure =
      QStringLiteral("%1: %2, попыток %3").arg(where, m_ctx.ModbusLastMiss).arg(attempts);
}

bool TModbusPoll::WriteValuemodebus(TCommClass &cc)
{
  ReadoutContext &ctx = m_ctx;
  const quint8 address = CheckedBusAddress(ctx.modbusOptions.vledGasMeterConnectAddress);
  const qint32 tip = ctx.ModbusTip;
  const bool framed = tip == 1 || tip == 2;
  if (ctx.boolQS) {
    // QSonic and FC1: the next entry of the list; in archive mode a block count and register 2000.
    bool sent = false;
    auto next = [&](int limit, const QList<quint16> &list, int (*quantity)(int)) {
      step(nextadr, limit);
      if (framed)
        step(numaddr, limit);
      if (tip == 3) {
        ++kolvo;
        sent = send(cc, ReadRequest(address, 2000, 1), 1, false);
      } else if (framed && nextadr <= limit) {
        const quint16 reg = list.at(nextadr / 2);
        sent = sendEntry(cc, ReadRequest(address, reg, quint16(quantity(reg))), tip, nextadr == 0, nextadr == limit,
                         address);
      }
    };
    if (ctx.nameQS.contains(QLatin1String("QSonic")))
      next(234, QSonicRegisters(), [](int) { return 1; });
    if (ctx.nameQS.contains(QLatin1String("FC1")))
      next(70, FC1Registers(), &FC1Quantity);
    return sent;
  }
  if (ctx.stop)
    return false;
  if (tip == 3)
    return archiveBlock(cc, address);
  if (!framed)
    return false;
  step(numaddr, 72);
  if (numaddr >= 73)
    return false;
  // Logiclevel shifts the list's numbers to the addresses sent: with 1, register 801 goes out as
  // 800. readingRequests applies the same shift.
  const int reg = EKRegisters().at(numaddr / 2) - ctx.Logiclevel;
  // The counts follow the register width on every transport.
  const bool size32 = ctx.modbusOptions.size32();
  return sendEntry(cc, ReadRequest(address, quint16(reg), quint16(EKQuantity(numaddr, size32))), tip, numaddr == 0,
                   numaddr == 72, address);
}

}  // namespace quorvel::readout
