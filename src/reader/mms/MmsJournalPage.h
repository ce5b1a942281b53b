// What the MMS read-out page gives the journal readers: the open association, the journal handles, the
// current device, the database, the device options, the journal grids and the sinks of progress, status,
// log and messages.
#pragma once

#include "common/FirebirdDatabase.h"
#include "common/TextGrid.h"
#include "reader/mms/JournalRequests.h"
#include "reader/mms/MmsTransport.h"

#include <QDateTime>
#include <QString>

namespace quorvel::reader {

// The journal grids of the page, in the order of the grid list.
enum class JournalGrid { Hours, Daily, Error, Event, SysP, MP };
constexpr int kJournalGridCount = 6;

class MmsJournalPage {
public:
  virtual ~MmsJournalPage() = default;

  virtual MmsTransport &MMSClient() = 0;                 // the associated link
  virtual const JournalHandles &journalHandles() const = 0;
  virtual common::FirebirdDatabase &IBDatabase1() = 0;   // the reader's main database
  virtual qint64 NumberDevice() const = 0;               // the selected device
  virtual QString TypeDevice() const = 0;
  virtual JournalReadOptions readOptions() const = 0;    // the device options frame
  virtual common::TextGrid &journalGrid(JournalGrid grid) = 0;

  // pbMMSComData2 and its percentage panel.
  virtual void setJournalProgress(int position, int maximum) = 0;
  // Panel 0 of the main window's status bar.
  virtual void setStatusText(const QString &text) = 0;
  virtual void Write2LogMMS(const QString &kind, const QString &message) = 0;
  // A centred error box with OK, waiting for the user.
  virtual void showError(const QString &message) = 0;
  // The link broke: mark it (no "Соединение завершено." line) and bring the page to the disconnected state.
  virtual void connectionBroken() = 0;

  virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

// The link broke during a journal read.
class MmsLinkBroken : public common::Error {
public:
  using common::Error::Error;
};

}  // namespace quorvel::reader
