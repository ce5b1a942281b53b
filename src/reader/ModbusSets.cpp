/*
 * Turns a named list of device parameters into Modbus requests, sends them one after another over
 * the job's open link and stores the decoded values as database rows. A list comes from the
 * database or an ini file, and its first empty position after the time column ends it. The pass
 * talks to the driver and the decoders through the shared ReadoutContext: it sets the target cell
 * and frame buffer, calls the driver, then looks at the stop, error and answer fields. Writing a
 * set to the device uses the same list and link but a separate buffer and flag. The connection
 * save stands apart from the pass.
 */
#include "reader/ModbusSets.h"

#include "comm/CommClass.h"
#include "comm/DriverContract.h"
#include "comm/ModbusBytes.h"
#include "comm/ModbusDriver.h"
#include "common/FirebirdUtils.h"
#include "common/IniFile.h"
#include "reader/Lis200ParamSets.h"
#include "readout/ModbusDecoders.h"
#include "readout/ModbusPoll.h"
#include "readout/ReaderLog.h"
#include "readout/ReadoutErrors.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvel::reader {

using readout::ReadoutContext;

// The search starts at index 1, so "onic" at the very start of the type does not count: "QSonic"
// gives QS, "onic" gives FC.
QString ModbusSetKey(const QString &protocolDev, const QString &typeDevice, bool boolQS)
{
  const QString protocol = protocolDev.trimmed();
  if (!boolQS)
    return protocol + QStringLiteral("EK");
  return protocol + (typeDevice.indexOf(QLatin1String("onic"), 1) >= 1 ? QStringLiteral("QS") : QStringLiteral("FC"));
}

int ModbusTipCode(const QString &text)
{
  if (text == QLatin1String("RTU"))
    return 1;
  if (text == QLatin1String("ASCII"))
    return 2;
  if (text == QStringLiteral("Архив"))
    return 3;
  return 0;
}

// The ranges leave gaps (6 to 100, for example), where the count is inherited. With 16-bit
// registers, 205 gives 2 and a following 400 also gives 2; a 400 at the start of a list gives 0,
// which the pass treats as a parameter to skip.
int EKSetCount(int reg, int previous, bool size32)
{
  if (reg < 6 || reg == 820)
    return 1;
  if (reg > 100 && reg < 340)
    return size32 ? 1 : 2;
  if (reg > 500 && reg < 508)
    return size32 ? 1 : 3;
  if (reg == 817)
    return size32 ? 2 : 3;
  if (reg > 800 && reg < 814)
    return size32 ? 2 : 4;
  return previous;
}

QByteArray ModbusSetWriteFrame(quint8 busAddress, int reg, int logicLevel, const QString &value, int tip)
{
  // The logic level shifts only the address on the line; the range checks below use the unshifted
  // number. Register 301 at level 1 is addressed as 300.
  const quint16 address = quint16(reg - logicLevel);
  const QString v = value.trimmed();
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
  QByteArray request;
  if (reg == 820) {
    // Text after the first four digits is ignored here, whereas register 813 needs exactly 16
    // digits.
    if (v.size() < 4 || !hex.match(v.left(4)).hasMatch())
      return {};
    request = comm::WriteRequest(busAddress, address, {quint16(v.left(4).toUShort(nullptr, 16))});
  } else if (reg == 813) {
    if (v.size() != 16 || !hex.match(v).hasMatch())
      return {};
    QList<quint16> registers;
    for (int i = 0; i < 16; i += 4)
      registers << quint16(v.mid(i, 4).toUShort(nullptr, 16));
    request = comm::WriteRequest(busAddress, address, registers);
  } else if (reg > 300 && reg < 340) {
    bool ok = false;
    const float f = QString(v).replace(u',', u'.').toFloat(&ok);
    if (!ok)
      return {};
    // The float's bits are sent high word first: 1.0 is 3F800000, so the registers are 3F80 and
    // 0000.
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    request = comm::WriteRequest(busAddress, address, {quint16(bits >> 16), quint16(bits & 0xFFFF)});
  } else {
    return {};
  }
  // Any type other than 2 gets the RTU frame, not just type 1.
  return tip == 2 ? comm::AsciiFrame(request) : comm::RtuFrame(request);
}

bool FastSaveModbusConnectOptions(common::FirebirdDatabase &db, ReadoutContext &ctx, QuickReadDeviceData &device,
                                  TConnectionRowsSource &frame)
{
  common::ExecIBQueryInTransaction(
      db,
      QStringLiteral("UPDATE Connectopt SET COMPORT = :p4,SPEED = :p5,Format = :p6,Tipmodbus = :p11,Busadress = :p12 "
                     "WHERE Devnum = :p1"),
      QVariantList{frame.connectionRow(1).trimmed(), frame.connectionRow(2).trimmed(),
                   frame.connectionRow(3).trimmed(), ModbusTipCode(frame.connectionRow(4)), frame.connectionRow(5),
                   device.number});
  // The reread also replaces ctx.ModbusTip with the stored code, so a changed transfer type
  // reaches the job through the database row.
  const int rows = ReadBackConnectOptions(db, ctx, device);
  if (rows < 1)
    return false;
  frame.showStored(device);
  return rows == 1;
}

QStringList ModbusSetNames(common::FirebirdDatabase &db, const QString &key)
{
  try {
    const auto names = common::GetQuerySingleFieldValuesAsStringList(
        db, QStringLiteral("SELECT name FROM Group_Param_Name where paramprotocol=:p4"), QVariantList{key});
    QStringList out;
    for (const QString &n : names.value_or(QStringList()))
      out << n.trimmed();
    return out;
  } catch (const std::exception &) {
    return {};
  }
}

namespace {

QStringList emptyList()
{
  // The list has its full length from the start, with empty strings as free positions. The loaders
  // fill it by index and parameterCount looks for the first empty one.
  QStringList list(TModbusSetPass::kPositions);
  list[0] = QStringLiteral("Время считывания");
  return list;
}

}  // namespace

QStringList ModbusDatabaseSet(common::FirebirdDatabase &db, const QString &name)
{
  QStringList list = emptyList();
  if (name.isEmpty())
    return list;
  const QVariant id = common::GetQueryAloneFieldValue(
      db, QStringLiteral("SELECT ID FROM Group_Param_name where Name = :p2"), QVariantList{name}, 0);
  const auto params = common::GetQuerySingleFieldValuesAsStringList(
      db, QStringLiteral("SELECT paramname FROM Group_Param where GROUPID = :p1"),
      QVariantList{QString::number(id.toLongLong())});
  // Position 0 belongs to the time column, so parameters start at 1. Rows beyond the last position
  // are dropped, and a blank name keeps its position and so ends the list for parameterCount.
  int p = 1;
  for (const QString &param : params.value_or(QStringList())) {
    if (p >= list.size())
      break;
    list[p++] = param.trimmed();
  }
  return list;
}

QStringList ModbusFileSet(const QString &iniFile, const QString &name)
{
  QStringList list = emptyList();
  QFile file(iniFile);
  // An empty name or a file that cannot be opened gives the list with the time column alone, not
  // an error.
  if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
    return list;
  const common::IniDocument ini = common::IniDocument::parse(file.readAll());
  int p = 1;
  for (const QString &key : ini.keyNames(name)) {
    if (p >= list.size())
      break;
    list[p++] = ini.value(name, key);
  }
  return list;
}

// --- one pass -------------------------------------------------------------------------------------------

namespace {

void pumpEvents()
{
  // Handling events here can run page code in the middle of a pass, which is why the pass guards
  // itself with m_busy. Without an application object there is nothing to pump.
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
}

void logModbus(ReadoutContext &ctx, const QString &kind, const QString &message)
{
  readout::Write2LogModbus(ctx, ctx.gst_LogFile, kind, message);
}

// A text cut to its column's length.
QVariant cut(const QString &text, int length) { return text.left(length); }

}  // namespace

TModbusSetPass::TModbusSetPass(ReadoutContext &ctx) : m_ctx(ctx)
{
  resetList();
}

void TModbusSetPass::resetList() { ListParamModbus = emptyList(); }

int TModbusSetPass::parameterCount() const
{
  // With positions 1 to 3 filled and 4 empty, p stops at 4 and the count is 3. Anything after the
  // gap is not read or written.
  int p = 1;
  while (p < ListParamModbus.size() && !ListParamModbus.at(p).isEmpty())
    ++p;
  return p - 1;
}

// Picks the decoding and storing rules from the job's context. A corrector needs only a transfer
// type of 1 or 2; a meter also needs a Modbus protocol and a known caption. FC1 is tested before
// QSonic and is accepted with RTU only.
TModbusSetPass::Family TModbusSetPass::family() const
{
  const qint32 tip = m_ctx.ModbusTip;
  if (!m_ctx.boolQS)
    return tip == 1 || tip == 2 ? Family::EK : Family::None;
  if (!m_ctx.ProtocolDev.contains(QLatin1String("Modbus")))
    return Family::None;
  if (m_ctx.nameQS.contains(QLatin1String("FC1")))
    return tip == 1 ? Family::FC1 : Family::None;
  if (m_ctx.nameQS.contains(QLatin1String("QSonic")))
    return tip == 1 || tip == 2 ? Family::QSonic : Family::None;
  return Family::None;
}

// Turns the exception of the address check into a text, so callers test for an empty string; bus
// is set only in that case.
QString TModbusSetPass::busAddress(quint8 &bus) const
{
  try {
    bus = readout::TModbusPoll::CheckedBusAddress(m_ctx.modbusOptions.vledGasMeterConnectAddress);
    return {};
  } catch (const std::exception &e) {
    logModbus(m_ctx, readout::kLogError, QString::fromUtf8(e.what()));
    return QString::fromUtf8(e.what());
  }
}

bool TModbusSetPass::send(const QByteArray &frame, bool ascii)
{
  comm::TCommClass *link = m_ctx.modbusLink;
  if (!link)
    return false;
  // The driver call carries no frame, so the frame has to be in the buffer of its transfer type
  // before the call. The result tells only that a link existed, not that the device answered.
  if (ascii)
    m_ctx.lcha_BufferASCII = frame;
  else
    m_ctx.lcha_Buffer = frame;
  QString none;
  qint64 p1 = 8, p2 = 0;
  link->ProtDriver(comm::mbSend, none, p1, p2);
  return true;
}

// True means that the pass was not refused as busy, not that it read something; a failed pass also
// returns true and leaves its cause in failure.
bool TModbusSetPass::ModbusReadSingleListPrm()
{
  if (m_busy)
    return false;
  m_busy = true;
  // Clears the flag on every return and also when store throws, as a flag left set would refuse
  // all later passes.
  struct ClearBusy {
    bool &busy;
    ~ClearBusy() { busy = false; }
  } clearBusy{m_busy};

  // In the grids numcol is the row of the pass and numrow the column of the parameter. Only the
  // first pass of this object sets the start; later ones continue on the row below the last.
  if (m_first) {
    m_ctx.numrow = 0;
    m_ctx.numcol = 1;
    m_first = false;
  }
  if (m_ctx.EKMP)
    m_ctx.EKMP->FDevType = m_ctx.TypeDevice;
  if (m_ctx.QSMP)
    m_ctx.QSMP->FDevType = m_ctx.TypeDevice;
  const int count = parameterCount();
  if (progress) {
    progress->setPosition(0);
    progress->setMaximum(count);
  }
  if (m_ctx.stop)
    return true;
  const Family f = family();
  if (f == Family::None)
    return true;
  if (!m_ctx.modbusLink) {
    logModbus(m_ctx, readout::kLogError, QStringLiteral("Нет соединения с устройством Modbus"));
    return true;
  }
  quint8 bus = 0;
  if (!busAddress(bus).isEmpty())
    return true;

  const qint32 tip = m_ctx.ModbusTip;
  const bool ascii = tip == 2;
  failure.clear();
  // Compared after the loop to tell whether this pass got any answer, since the counter belongs to
  // the job and is not reset here.
  const qint64 answersBefore = m_ctx.ModbusAnswers;
  m_ctx.replyDecoders().beginSetReading();
  const int row = m_ctx.numcol;
  const QString passTime = m_ctx.now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  for (readout::GridView *grid : {m_ctx.sgModbusViewOnline, m_ctx.sgModbusViewOnlineMini})
    if (grid)
      grid->setCell(row, 0, passTime);
  // The pass's requests, each with its parameter's position.
  QList<QPair<int, QByteArray>> requests;
  // The same requests without line framing, for the check attached to the last one.
  QList<QByteArray> reading;
  int previous = 0;
  const bool size32 = m_ctx.modbusOptions.size32();
  for (int p = 1; p <= count; ++p) {
    const QString entry = ListParamModbus.at(p);
    bool ok = false;
    // An entry without parentheses or with text that is no decimal number leaves ok false and is
    // skipped with a log line.
    const int reg = Lis200SetAddress(entry).value_or(QString()).toInt(&ok);
    int n = 0;
    quint16 address = quint16(reg);
    if (ok && f == Family::EK) {
      n = EKSetCount(reg, previous, size32);
      // A count of 0 is carried on too, so registers in a gap are skipped until one with a count
      // of its own comes.
      previous = n;
      address = quint16(reg - m_ctx.Logiclevel);
    } else if (ok && f == Family::FC1) {
      n = readout::TModbusPoll::FC1Quantity(reg);
    } else if (ok) {
      n = 1;
    }
    if (!ok || reg < 0 || n == 0) {
      logModbus(m_ctx, readout::kLogError, QStringLiteral("Параметр пропущен, не определено число регистров: %1").arg(entry));
      continue;
    }
    // The position is kept with the request because skipped entries make the two indexes differ:
    // if parameter 2 is skipped, the second request belongs to column 3.
    requests << qMakePair(p, comm::ReadRequest(bus, address, quint16(n)));
    reading << requests.last().second;
  }
  // In ASCII mode the first frame is sent twice. The flag is not set again when the pass restarts,
  // so the repeat happens once per pass.
  bool repeatFirst = ascii;
  bool linkLost = false;
  int readsAgain = 0;
  for (qsizetype i = 0; i < requests.size(); ++i) {
    const int p = requests.at(i).first;
    const QByteArray &request = requests.at(i).second;
    if (!ascii)
      pumpEvents();
    const QByteArray frame = ascii ? comm::AsciiFrame(request) : comm::RtuFrame(request);
    // Each value goes into its parameter's column, whether or not the ones before it answered; the last
    // one is taken once the line's step has been checked.
    m_ctx.numrow = p;
    if (i + 1 == requests.size())
      m_ctx.ModbusCheckRequest = comm::ModbusStepCheck(m_ctx, reading, tip);
    send(frame, ascii);
    if (repeatFirst) {
      repeatFirst = false;
      m_ctx.numrow = p;
      send(frame, ascii);
    }
    // Cleared after each send so that the check cannot stay attached to a later request.
    m_ctx.ModbusCheckRequest.clear();
    if (progress)
      progress->setPosition(p);
    // All three can change during the driver call or while events are handled, so they are checked
    // before the next request uses the link.
    if (m_ctx.stop || !m_ctx.modbusLink || m_ctx.ModbusPortError != 0) {
      linkLost = true;  // the connection ended for lack of answers, was closed, or the line is lost
      break;
    }
    // The exchange reads and resets the mark in one step, so a restarted pass does not see the old
    // one. The first shift makes readsAgain 1 and restarts, with i = -1 becoming 0 on the loop's
    // increment; a second makes it 2 and leaves the loop.
    if (std::exchange(m_ctx.ModbusShifted, false)) {
      // Its frames and requests did not add up: the pass is read again from its first parameter, once.
      if (++readsAgain > 1)
        break;
      logModbus(m_ctx, readout::kLogMessage, comm::kModbusReadAgain);
      m_ctx.replyDecoders().beginSetReading();
      i = -1;
    }
  }
  m_ctx.numrow = 0;
  // The row is used up whatever the outcome, so the next pass does not overwrite the values of a
  // failed one.
  m_ctx.numcol = row + 1;
  if (m_ctx.ModbusPortError != 0)
    return true;  // the job ends on the lost line
  if (readsAgain > 1) {
    fail(comm::kModbusRepeats);
    return true;
  }
  if (linkLost && m_ctx.stop) {  // stopped at the no-answer limit
    fail(m_ctx.ModbusNoAnswerCause.isEmpty() ? QStringLiteral("устройство не отвечает") : m_ctx.ModbusNoAnswerCause);
    return true;
  }
  // This also catches a pass in which every entry was skipped or the list was empty, as no request
  // means no new answer.
  if (!linkLost && m_ctx.ModbusAnswers == answersBefore) {
    fail(QStringLiteral("ни один параметр набора не ответил"));
    return true;
  }
  // A link that was closed without a stop reaches this point with linkLost set: nothing is stored
  // and no failure is recorded.
  if (!linkLost && !m_ctx.SaveInFile)
    store(f);
  return true;
}

void TModbusSetPass::fail(const QString &cause)
{
  failure = cause;
  logModbus(m_ctx, readout::kLogError, QStringLiteral("Считывание набора \"%1\" не выполнено: %2").arg(NameNabor.trimmed(), cause));
  // The job ends on it as on a device that stopped answering; the cause is told.
  m_ctx.ModbusNoAnswer = true;
  // The cause is cleared only after the log line above has told it.
  m_ctx.ModbusNoAnswerCause.clear();
}

void TModbusSetPass::store(Family f)
{
  if (!database || f == Family::FC1)
    return;
  TimeWrite = m_ctx.now();
  readout::TModbusReplyDecoders &decoders = m_ctx.replyDecoders();
  const QString name = NameNabor.trimmed().left(64);
  common::FirebirdDatabase &db = *database;
  // Stands before the try, so a failure here leaves without the rollback; the inserts below then
  // share one commit or are rolled back together.
  common::Commit_Transaction(db);
  try {
    // One set row: the set's name and store time (TIMEWRITE, in place of PARAMDATE), then the reading's columns.
    const auto setRow = [&](const QString &table, QVariantMap row, int typeLength, const QStringList &reading) {
      // The row map is the lambda's own copy, so adding the device fields does not change the
      // decoder's reading.
      row.insert(QStringLiteral("DEVNUM"), m_ctx.NumberDevice);
      row.insert(QStringLiteral("DEVTYPE"), cut(m_ctx.TypeDevice, typeLength));
      QStringList columns{QStringLiteral("NAMENABOR"), QStringLiteral("TIMEWRITE")};
      QVariantList values{name, TimeWrite};
      for (const QString &c : reading) {
        if (c == QLatin1String("PARAMDATE"))
          continue;
        columns << c;
        // Columns and values grow in step. A column the reading lacks gets an invalid QVariant, so
        // the statement keeps the full column list however few parameters answered.
        values << row.value(c);
      }
      readout::InsertReadingRow(db, table, columns, values, false);
    };
    // A row without any value (nothing of it answered) is not stored.
    if (f == Family::EK) {
      if (!decoders.ekReading().isEmpty())
        setRow(QStringLiteral("MB_EK_PARAMETRIC"), decoders.ekReading(), 6, readout::ekParamColumns());
    } else {
      if (!decoders.qsonicReading().isEmpty())
        setRow(QStringLiteral("QSONIC_PARAMETRIC"), decoders.qsonicReading(), 20, readout::qsonicColumns());
      // The path record: the first path's values.
      const QVariantList values = decoders.pathReading(0);
      if (std::any_of(values.begin(), values.end(), [](const QVariant &v) { return v.isValid(); })) {
        // Device, path number and time come first and the decoded values after them, so this order
        // has to match pathColumns.
        QVariantList path{m_ctx.NumberDevice, 1, TimeWrite};
        path << values;
        readout::InsertReadingRow(db, QStringLiteral("QSONIC_PATHPARAM"), readout::pathColumns(), path, false);
      }
    }
    common::Commit_Transaction(db);
  } catch (...) {
    db.rollback();
    // Passed on to the caller of the pass once the rows are rolled back.
    throw;
  }
}

QStringList TModbusSetPass::WriteSet(const readout::GridView &grid)
{
  QStringList skipped;
  quint8 bus = 0;
  // With an invalid bus address nothing is sent, and the returned list holds the error text
  // instead of parameter names.
  if (const QString error = busAddress(bus); !error.isEmpty())
    return {error};
  const int count = parameterCount();
  for (int p = 1; p <= count; ++p) {
    const QString entry = ListParamModbus.at(p);
    bool ok = false;
    const int reg = Lis200SetAddress(entry).value_or(QString()).toInt(&ok);
    // Grid columns count from 0 and parameters from 1, so parameter 1 takes its value from column
    // 0. A bad address gives an empty frame, which the next check handles like a value that does
    // not fit.
    const QByteArray frame =
        ok ? ModbusSetWriteFrame(bus, reg, m_ctx.Logiclevel, grid.cell(1, p - 1), m_ctx.ModbusTip) : QByteArray();
    if (frame.isEmpty() || !m_ctx.modbusLink) {
      skipped << entry;
      continue;
    }
    m_ctx.lcha_Bufferzap = frame;
    // The flag marks the job as writing for just this driver call, so later reads do not run with
    // it set.
    m_ctx.WriteParam = true;
    QString none;
    qint64 p1 = 8, p2 = 0;
    m_ctx.modbusLink->ProtDriver(comm::mbSendzap, none, p1, p2);
    m_ctx.WriteParam = false;
    if (m_ctx.stop)
      break;
  }
  return skipped;
}

}  // namespace quorvel::reader
