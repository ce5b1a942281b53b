// Decoders of the Modbus replies the poll asks for: EK corrector archive records and parameters, QSonic
// meter registers and FC1 flow computer registers. They fill the connection's records, write the Modbus
// page's online grids and store each complete reading in the reader's database.
#pragma once

#include "comm/ModbusState.h"

#include <QVariant>
#include <QVariantMap>

#include <array>

namespace quorvel::common {
class FirebirdDatabase;
}

namespace quorvel::readout {

struct ReadoutContext;

// Inserts one row, the values bound in the order of the columns (our own identifiers); in a transaction of
// its own or in the database's open one.
void InsertReadingRow(common::FirebirdDatabase &db, const QString &table, const QStringList &columns,
               const QVariantList &values, bool ownTransaction);
// Columns of a stored reading, as the readings name them: EK parameters (DEVNUM, DEVTYPE, "DATETIME", the
// values), QSonic values (DEVNUM, DEVTYPE, the values, PARAMDATE) and a QSonic path (DEVNUM, PATHNUM,
// PARAMDATE, the values).
const QStringList &ekParamColumns();
const QStringList &qsonicColumns();
const QStringList &pathColumns();

class TModbusReplyDecoders : public comm::TModbusDecoders {
public:
  explicit TModbusReplyDecoders(ReadoutContext &ctx);

  void EKArchive(comm::CommContext &, const comm::TModbusReply &reply) override;
  void EKParam(comm::CommContext &, const comm::TModbusReply &reply) override;
  void QSonic(comm::CommContext &, const comm::TModbusReply &reply) override;
  void FC1(comm::CommContext &, const comm::TModbusReply &reply) override;
  // A pass of the poll starts empty; at its end what answered is stored, unless the last register stored
  // it already (a reading in which nothing answered stores no row).
  void BeginReading(comm::CommContext &) override;
  void EndReading(comm::CommContext &) override;

  // Set reading (the page's parameter sets, `readNabor`): nothing is stored here; the page starts an empty
  // reading before its requests and takes the values by column afterwards (a register that did not answer
  // is missing). A path's values follow the path columns from VALIDSAMPLES on; path 0 to 7.
  void beginSetReading();
  QVariantMap ekReading() const { return m_ek; }
  QVariantMap qsonicReading() const { return m_qs; }
  QVariantList pathReading(int path) const;

private:
  // A 46-register record answering the block at `reg`; one whose number is not the one asked is refused.
  void archive46(const QByteArray &r, int reg);
  void archive260(const QByteArray &r);
  void archiveRecordDone(int progressStep);
  void ekValue(int reg, int byteCount, const QByteArray &r);
  void storeEKParam();
  void qsonicValue(int reg, int byteCount, const QByteArray &r);
  void storeQSonic();
  void storeFC1();
  bool hasPathValues(int path) const;
  bool hasQSonicValues() const;
  // Writes both online grids; show() writes the cursor's cell and moves the cursor on.
  void setCell(int row, int col, const QString &text);
  void show(const QString &text, bool advance = true);
  void startReadings();

  ReadoutContext &m_ctx;
  // Values of the reading under way, by column; a register that has not answered stays Null. A reading
  // starts empty, after each stored reading and whenever the page makes new records (a new connection).
  const void *m_records = nullptr;
  QVariantMap m_ek;
  QVariantMap m_qs;
  QVariant m_seqLo, m_seqHi;
  std::array<std::array<QVariant, 8>, 12> m_paths;  // rows of ParamPathInteger (0-5), ParamPathDouble (6-11)
  std::array<QVariant, 36> m_fc;
};

}  // namespace quorvel::readout
