// The Modbus poll of the reader: each call builds and sends one read request (function 3) for the next
// register of the device's register list, or in archive mode for the next block of the EK archive; and
// the request of a bus identification.
#pragma once

#include "readout/ReadoutContext.h"

#include <QByteArray>
#include <QList>

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

class TModbusPoll {
public:
  explicit TModbusPoll(ReadoutContext &ctx);

  // Poll lists (register numbers in poll order) and the parameter-set tables.
  static const QList<quint16> &QSonicRegisters();  // 118 entries
  static const QList<quint16> &FC1Registers();     // 36 entries
  static const QList<quint16> &EKRegisters();      // 37 entries
  static const QList<quint16> &adressQS();          // = the QSonic poll list
  static const QList<quint16> &adressEK();          // = the EK poll list
  static const QList<quint16> &adressFC();          // 1000..1062 step 2, 1063..1069 step 2, then zeros (118)

  // Registers asked for at an EK entry (byte offset into the list) with 16-bit or 32-bit registers.
  static int EKQuantity(int offset, bool size32);
  // Registers asked for at an FC1 register: its 64-bit counters take 4, VolMeasAlarm 1, the others 2.
  static int FC1Quantity(int reg);

  // Places one read request in the prepared buffers of the frame type (RTU/archive: lcha_Buffer with
  // CRC; ASCII: lcha_BufferASCII with LRC and CR LF).
  static void PrepareRequest(comm::CommContext &ctx, const QByteArray &request, qint32 tip);
  // The device reads 26-register archive records (an EK260: "260" after the first character of the model).
  static bool ShortArchive(const QString &typeDevice);
  // Bus address of a text; raises EWrongDevice unless it is 1..247.
  static quint8 CheckedBusAddress(const QString &text);

  // Times an archive block is asked before the archive ends as failed at it.
  static constexpr int kArchiveAttempts = 3;

  // One poll step (WriteValuemodebus): sends at most one request; true when one was sent.
  bool WriteValuemodebus(comm::TCommClass &cc);
  // The page's reset at connect: kolvo and stop, and for an archive read the progress index and the
  // started mark as well.
  void ResetOnConnect(bool archiveRead);
  // A job's first reading starts at the first register of the list, whatever the last job did.
  void StartReadings();
  // The archive has ended: stops the poll, fills the progress, logs it and disconnects (ends the job).
  void ArchiveFinished();

  // Poll state.
  int nextadr = 0;         // request index: byte offset into the QSonic/FC1 list
  int numaddr = 0;         // progress index: byte offset, the EK request index
  bool perviiraz = false;  // started mark
  int kolvo = 0;           // archive block requests sent

private:
  void step(int &index, int limit);
  bool send(comm::TCommClass &cc, const QByteArray &request, qint32 tip, bool progress);
  // A request of the register list: the first of a pass starts a reading, the last ends it once the
  // line's step has been checked.
  bool sendEntry(comm::TCommClass &cc, const QByteArray &request, qint32 tip, bool first, bool last, quint8 address);
  // The reading's frames and requests did not add up: it is read again from its first register, once;
  // the second time the connection ends with the cause.
  void readAgain();
  // The read requests of a whole reading of the selected device, in poll order.
  QList<QByteArray> readingRequests(quint8 address) const;
  comm::TModbusDecoders &decoders();
  bool archiveBlock(comm::TCommClass &cc, quint8 address);
  // A block asked `attempts` times without a record ends the archive as failed.
  void archiveHole(int reg, int attempts);

  ReadoutContext &m_ctx;
  int m_status = 0;  // what the last request's receive returned
  int m_readsAgain = 0;  // times the reading under way was started again
};

}  // namespace quorvel::readout
