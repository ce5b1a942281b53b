// The database connection settings page of the reader: the keys of Quorvel.ini for the local, server, Modbus,
// MMS and Ririzi databases, their tests, and which of local or server the reader opens by default.
#pragma once

#include <QLabel>

#include <functional>

#include "dbparams/DbParams.h"
#include "reader/gui/ReaderFrames.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace quorvel::dbparams::gui {
class TDBInfoForm;
}

namespace quorvel::reader {

class TFrameQuorvelADP : public TReaderFrame {
  Q_OBJECT
public:
  explicit TFrameQuorvelADP(QWidget *owner);

  struct Group {
    QGroupBox *box = nullptr;
    QLabel *label = nullptr;
    QLineEdit *file = nullptr, *login = nullptr, *password = nullptr;
    QPushButton *test = nullptr;
  };

  QPushButton *btn1;  // title "Расположение баз данных"
  QLineEdit *fneQuorvelIni;
  Group Server, Modbus, Mms, Ririzi, Local;
  QCheckBox *chkUseServerBD, *chkUseLocalBD;
  QPushButton *btnSave, *btnBack, *btnHelp;

  QString QuorvelIni;  // the settings file last loaded
  bool bSaveChanged = false;
  QString stTempStingDB;
  bool iPerviiRazNotChange = false;
  QString lastHint;  // the hint shown last

  // What the window does for the page.
  std::function<void()> onSaved;        // after the keys were saved: the default database switch
  std::function<void()> onBack;         // history back
  std::function<void()> clearOpenFlags;

  void fneQuorvelIniChange();
  void LoadCustomDBConnectionDataFromINI();
  bool SaveCustomDBConnectionDataToINI();
  void chkUseLocalBDClick();
  void chkUseServerBDClick();
  void TestDBLink(const Group &group);
  void btnSaveClick();
  void btnBackClick();
  void btnHelpClick();

private:
  Group makeGroup(const QString &title, const QString &suffix, const char *labelName);
  void fileEdited(QLineEdit *edit);
  void enableSides();
  void hint(const QString &text, QWidget *control);

  dbparams::DbConnectionSettings m_loaded;
  dbparams::gui::TDBInfoForm *DBInfoForm = nullptr;
  bool m_loading = false;
};

}  // namespace quorvel::reader
