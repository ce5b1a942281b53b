// The interactive read-out job of the multifunction reader: the read-out of the current device in a loop
// of tries with pauses, then the CRC tails, the processing of the read-out files and the notice to the
// analysis program; and the range texts of the device card turned into the read-out parameters.
#pragma once

#include "reader/ConnectionFiles.h"
#include "readout/ReadoutContext.h"
#include "readout/ReadoutTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvel::comm {
class TCommClass;
}
namespace quorvel::common {
class FirebirdDatabase;
class TreeItem;
}  // namespace quorvel::common
namespace quorvel::readout {
class TArchivDef;
class TReadoutEntry;
class TReadoutSteps;
}  // namespace quorvel::readout

namespace quorvel::reader {

struct ReaderState;

// The main window's captions of the analysis program that hear message 1125.
inline const QString kAnalysisCaptionLocal = QStringLiteral("КВОРВЕЛ - Анализ данных - Локальная БД");
inline const QString kAnalysisCaptionServer = QStringLiteral("КВОРВЕЛ - Анализ данных - Серверная БД");
inline constexpr int kDataChangedMessage = 1125;

// Parses one range text ("RO", "TA", "TO", "LA:<n>[H|D|M]", "MO:<mode>") for archive n into the
// parameter record; 0 when understood, 10 otherwise. `settings` gives the "TA" bounds.
int CheckRoRange(const comm::TSettings &settings, readout::TReadoutParameter &parameter, const QString &text, int n);
// The parameters of a try: the first try takes mst_RORange for every archive of the device type; later
// tries resume the archive min_CurrentArc from its last position with the prefix of `rangeChoice`
// (0 "RO", 1 "MO", 2 "TO", 3 "TA"). The archives are those of `deviceType` (empty: all of an EK290).
void CreateParams(const comm::TSettings &settings, readout::TReadoutParameter &parameter, int rangeChoice,
                  const QString &deviceType);

// What the job asks of the window; the defaults do nothing and say yes.
class TReaderJobHost {
public:
  virtual ~TReaderJobHost() = default;
  // Saves the connection options of the LIS-200 link (btn7Click); false when they were refused (the job
  // then does not start, or stops before its next try).
  virtual bool SaveConnectOptions() { return true; }
  // The device card stores its read-out range choice into the settings (cbb1Change).
  virtual void StoreRangeChoice() {}
  // "Выбраны не все архивы. Продолжить считывание?": true goes on.
  virtual bool ConfirmPartialSelection() { return true; }
  // The collapsed quick-read panels are disabled for the job (false) and enabled again (true).
  virtual void QuickReadPanelsEnabled(bool) {}
  // The device options page prepares its modem options.
  virtual void CreateOptionModem() {}
  // Refreshes the device list (the device moved to another folder).
  virtual void RefreshDeviceList() {}
  // Processes the read-out files of the job (the LIS-200 page's processing): what became of each.
  virtual QList<FiledFile> ProcessingProcess(const QStringList &) { return {}; }
  // Message 1125 to the analysis program's main windows.
  virtual void PostDataChanged() {}
  // Item index of the range choice of the device options page (0 "RO", 1 "MO", 2 "TO", 3 "TA").
  virtual int RangeChoice() { return 0; }
};

class TReaderJob {
public:
  TReaderJob(readout::ReadoutContext &ctx, common::FirebirdDatabase &db, readout::FrameControls &controls,
             TReaderJobHost &host);
  ~TReaderJob();
  TReaderJob(const TReaderJob &) = delete;
  TReaderJob &operator=(const TReaderJob &) = delete;

  // "Соединить": one job on the device ctx.NumberDevice with the files listed in ctx.StringlistNameFiles.
  // Returns the job code; -1 when nothing was read (a job runs, the connection options were refused, or the
  // partial selection was declined).
  int btnConnectClick();
  // "Отключить": stops the job at its next check or when the running read-out returns.
  void btnDisconnectClick();

  bool gbo_Busy() const { return ctx.gbo_Busy; }
  // The link of the running read-out; null when none is open.
  comm::TCommClass *openLink() const;
  int gin_Tries() const { return m_tries; }
  int readouts() const { return m_readouts; }  // read-outs of the last job

  // State the quick-read list sets.
  bool FlagInsertOrUpdeteInBdDate = false;
  bool bFastReadoutClick = false;

  // Steps of the read-out (null: the standard ones) and the hook run on each new read-out entry.
  readout::TReadoutSteps *steps = nullptr;
  std::function<void(readout::TReadoutEntry &)> prepareEntry;
  // The read-out itself; by default the LIS-200 read-out entry.
  std::function<int(const readout::TReadoutParameter &, readout::TS2DeviceInfo &)> readOut;

private:
  void log(const QString &text);
  bool allArchivesChosen() const;
  void abortBeforeStart();
  int readOnce();
  bool pause();
  void finish(int code);
  void processFiles(bool success);
  void copySelection(std::initializer_list<int> archives);
  void setCaption(const char *frame, const char *control, const QString &text);
  void setEnabled(const char *frame, const char *control, bool on);

  readout::ReadoutContext &ctx;
  common::FirebirdDatabase &m_db;
  readout::FrameControls &m_controls;
  TReaderJobHost &m_host;
  std::unique_ptr<readout::TReadoutEntry> m_entry;
  std::unique_ptr<readout::TArchivDef> m_archiv;
  int m_tries = 0;
  int m_readouts = 0;
  QString m_failure;  // the cause the last read-out of the job gave for its failure
  bool m_movedToProcessed = false;
};

// Whether the device of a type needs the archives chosen in `settings` (290: 1-5, 7, 16, 21-23, 27; TC
// and TK: 3 and 16; others 1-5, 7 and 16).
bool AllArchivesChosen(const QString &deviceType, const comm::TSettings &settings);

// Moves the device from the unsorted folder to the processed folder (folders found by their kind);
// true when it was moved.
bool MoveDeviceToProcessedFolder(common::FirebirdDatabase &db, qint64 devNum);

// The node of the other stream of an EK290: ".2" gives the previous sibling, else ".1" the next one;
// null for other nodes.
common::TreeItem *SelectOtherThreadOfEK290(common::TreeItem *node);

// The protocol choices of the device options page after an unsaved protocol change, by the protocol of the
// panel left (`tempNameQS`) and the device type; empty when the panel names no protocol with a choice.
QStringList ProtocolChoicesIfNotSaved(const QString &tempNameQS, const QString &typeDevice);
// ReturnProtocolIfNotSaved: while a protocol change is unsaved, moving through the panel history refills the
// protocol list of the device options page (cbbSetNewProtocol, first item chosen); the change is dropped.
void ReturnProtocolIfNotSaved(ReaderState &state, readout::FrameControls &controls, const QString &gsTempNameQS,
                              const QString &typeDevice, bool movingThroughHistory);

}  // namespace quorvel::reader
