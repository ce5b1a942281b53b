// The MMS read-out of the automatic reader: the device looked up and, when new, registered; the association
// with a QSonic meter or an FC1 flow computer; its number checked; the selected journals brought up to date
// from the newest stored entry (24 months back for a journal without one) straight into the MMS tables.
#pragma once

#include "acquisition/autoreader/ReaderProcess.h"
#include "comm/Clock.h"
#include "common/FirebirdDatabase.h"
#include "reader/mms/JournalReader.h"
#include "reader/mms/MmsAssociation.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace quorvel::readout {
struct ReadoutContext;
}

namespace quorvel::acquisition::autoreader {

// One journal slot of the frame: its box, the reader per model and the start line.
struct TMmsSlot {
  int slot;                                   // index of mar_ReadArc
  const char *box;                            // check box of the frame
  std::optional<reader::JournalKind> fc1;     // the FC1 reader
  std::optional<reader::JournalKind> qsonic;  // the QSonic reader
  std::optional<reader::JournalKind> any;     // the reader of any type
  const char *startLine;
};
const QList<TMmsSlot> &MmsSlots();

// The models a device type names: "FC1" and "QS", the latter in any case ("QsonicMax"); both may hold.
inline bool IsFc1Type(const QString &type) { return type.contains(QLatin1String("FC1")); }
inline bool IsQsType(const QString &type) { return type.contains(QLatin1String("QS"), Qt::CaseInsensitive); }
// Flows of a new device: 8 for "QsonicMax", 6 for "QsonicPlus", 1 for any other type.
int MmsFlowCount(const QString &type);

// End codes of the MMS read-out.
// A read cut by the user's stop (a stop signal) ends 7210: what was stored stays, the next read resumes.
enum TMmsEnd { kMmsDone = 7201, kMmsFailed = 7202, kMmsCancelled = 7210, kMmsExitPeriod = 7212 };

class TMmsReadout {
public:
  struct Times {
    qint64 connectMs = 60000;
    reader::MmsAssociationTimes association;  // its reply time is the link's answer time-out
  };

  TMmsReadout(TReaderProcess &process, comm::Clock &clock, readout::ReadoutContext &context, QString programFolder);

  // The whole read-out; returns 7201, 7202, 7210 (stopped while `cancelled` holds) or 7212 (the exit period
  // ran out: asked by `stopRequested`).
  int run(const std::function<bool()> &stopRequested);
  // The device's number did not match the topology's: the window closes right after the end message.
  bool refused() const { return m_refused; }
  // Steps of the journal progress and the boxes ticked, for the frame's tests.
  int journalSteps() const { return m_steps; }

  Times times;
  std::function<QDateTime()> now;  // present wall-clock time (tests)
  std::function<bool()> cancelled; // the stop is the user's, not the exit period's

  // Registers a device the database does not hold (Devices, Connectopt, MMS_Devices, Lis200_option) in one
  // transaction; a known device (non-empty TYPE) gets nothing. Returns whether it was registered.
  bool registerDevice(common::FirebirdDatabase &db);

private:
  int readArchive(reader::MmsTransport &link, const reader::JournalHandles &handles, common::FirebirdDatabase &db,
                  const std::function<bool()> &stopRequested);
  bool checkDevice(const reader::SerialReply &serial);
  // The end of a read the stop cut: 7210 for the user's stop, 7212 for the exit period's.
  int stopped();
  void close(reader::MmsTransport &link);
  QDateTime wallClockNow() const;

  TReaderProcess &m_process;
  comm::Clock &m_clock;
  readout::ReadoutContext &m_context;
  QString m_programFolder;
  bool m_refused = false;
  int m_steps = 0;
};

}  // namespace quorvel::acquisition::autoreader
