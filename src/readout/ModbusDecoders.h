// Decoders of the Modbus replies the poll asks for: EK corrector archive records and parameters, QSonic
// meter registers and FC1 flow computer registers. They fill the connection's records, write the Modbus
// page's online grids and store each complete reading in the reader's database.
#pragma once

#include "comm/ModbusState.h"

#include <QVariant>
#include <QVariantMap>

#include <array>

namespace quorvel::readout {

struct ReadoutContext;

class TModbusReplyDecoders : public comm::TModbusDecoders {
public:
  explicit TModbusReplyDecoders(ReadoutContext &ctx);

  void EKArchive(comm::CommContext &, const comm::TModbusReply &reply) override;
  void EKParam(comm::CommContext &, const comm::TModbusReply &reply) override;
  void QSonic(comm::CommContext &, const comm::TModbusReply &reply) override;
  void FC1(comm::CommContext &, const comm::TModbusReply &reply) override;

private:
  void archive46(const QByteArray &r);
  void archive260(const QByteArray &r);
  void archiveRecordDone(int progressStep);
  void ekValue(int reg, int byteCount, const QByteArray &r);
  void storeEKParam();
  void qsonicValue(int reg, int byteCount, const QByteArray &r);
  void storeQSonic();
  void storeFC1();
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
