// "Считать архивы" of the MMS read-out page: the ticked journal boxes read one after the other by device
// family and read mode, progress, log lines, the release of the link and the device's read-out time; the
// grid list and the saving of the shown grid.
#pragma once

#include "reader/mms/JournalReader.h"

#include <QStringList>

#include <optional>

namespace quorvel::reader {

// The journal boxes of the page, in read-out order.
enum class ArchiveBox {
  chkMMSArc1HourlyCounters = 1,
  chkMMSArc2DailyCounters,
  chkMMSArc3Errors,
  chkMMSArc4EventLog,
  chkArc5SysParam,
  chkArc6MetParam,
  chkMMSArc7IntervalGQ,
};
constexpr int kArchiveBoxCount = 7;

struct BoxColor {
  int red = 0, green = 0, blue = 0;
  bool operator==(const BoxColor &) const = default;
};
// The caption colour of a box that was read.
constexpr BoxColor kReadBoxColor{136, 181, 225};

// What the archive read-out needs of the page beyond the journal readers' part.
class MmsArchivePage : public MmsJournalPage {
public:
  virtual bool EnableConnectMMS() const = 0;
  virtual QString infoCaption() const = 0;  // pnlInfo: holds "QSonic" or "FC1"
  virtual bool boxTicked(ArchiveBox box) const = 0;
  virtual void setBoxTicked(ArchiveBox box, bool ticked) = 0;
  virtual void setBoxColor(ArchiveBox box, BoxColor color) = 0;
  virtual void setKeepAlive(bool running) = 0;         // tmrNotDestroyConnection
  virtual void showArchivePanels() = 0;                // archive and online-view panels on, set panel off
  virtual void setReadButtonEnabled(bool enabled) = 0; // "Считать архивы"
  virtual void setArchiveProgress(int position, int maximum) = 0;  // pbMMSArchive2 and its panel
  virtual void setCardProgress(int position, int maximum) = 0;     // the device card's bar
  virtual void fillParameterProgress() = 0;            // the parameter bar at its maximum, with its panel
  virtual void readFc1Software() = 0;                  // the FC1 software records (MMS_FC1_SOFTWARE_INFO)
  virtual void btnDisConnMMSClick() = 0;               // releases the association; clears EnableConnectMMS
  virtual void alignJournalColumns() = 0;              // every journal grid column widened to its texts
  virtual void setOptionDates(const QDateTime &dateTime) = 0;  // dtpBeginDate and dtpEndDate
};

class MmsArchiveReadout {
public:
  explicit MmsArchiveReadout(MmsArchivePage &page) : m_page(page) {}

  // Reads the ticked journals; returns false when the read-out ended early (broken link or an error).
  bool btnReadoutArcMMSClick();
  // Boxes ticked for the read-out that runs.
  int EnumArc() const { return m_enumArc; }

  // Items of cbbListOfNamesArchives, one per journal grid in grid order.
  static QStringList archiveListItems();
  // The grid an item index shows; none for another index.
  static std::optional<JournalGrid> cbbListOfNamesArchivesChange(int index);
  // "Сохранить параметры в файл": the grid named by the list's text saved to the chosen file; nothing is
  // written when the dialog was cancelled or no file was chosen. False when writing fails.
  bool btn1Click(const QString &listText, const std::optional<QString> &chosenFile);

private:
  bool runBranch(ArchiveBox box, bool fc1, int &done);
  bool runReaders(ArchiveBox box, bool fc1, JournalReadMode mode);
  void recordReadoutTime();

  MmsArchivePage &m_page;
  int m_enumArc = 0;
  bool m_silent = false;  // the device fell silent: the boxes after it are named, not read
  QStringList m_notRead;  // the journals a read-out ended early left unread
};

// The log line of a journal read to its end that stored nothing: what it read, or what it asked for.
QString NothingNewText(const QString &title, const MmsJournalReaders &readers);

// The grid as text: appended to the file; a line break before every later row whose first cell is filled;
// each filled cell as its column number, ":(", the trimmed text and ") ".
bool SaveStringGrid(const common::TextGrid &grid, const QString &fileName);

}  // namespace quorvel::reader
