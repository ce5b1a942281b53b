// The parameter-set editor and the parameter-set page of the reader: the editor builds a set from the
// catalogue and stores it; the page lists the NaborParam.ini sets and the virtual archives of the device's
// protocol, shows their parameters, deletes them and hands them to the editor.
#pragma once

#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "reader/ParameterCatalogue.h"
#include "reader/ParameterSets.h"
#include "reader/gui/ReaderFrames.h"

class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace quorvel::comm {
class Clock;
}
namespace quorvel::common {
class FirebirdDatabase;
class TValueListEditor;
}  // namespace quorvel::common

namespace quorvel::reader {

struct ReaderState;

// What both frames take from the main window.
struct ParameterSetHost {
  ReaderState *state = nullptr;
  bool *boolQS = nullptr;                    // the device served is a QSonic or FC1
  common::FirebirdDatabase *db = nullptr;    // the main database (DM.IBDatabase1)
  comm::Clock *clock = nullptr;              // the system clock when null
  QString programFolder;                     // where NaborParam.ini lies
  std::function<void()> slidePageIn;         // opens the page's panel when it is closed
  std::function<void()> closeEditor;         // "Закрыть": flags cleared, previous panel
  std::function<QString()> chooseSetFile;    // "Набор из файла": a text file, empty when cancelled
  QString deviceType;                        // the set filter's device type, in place of TypeDevice when set
  CatalogueSelection selection() const;
  bool dbReady() const;
  QString naborParam() const;
};

class TFrameEditingDevicesOptionsMMS;

class TFrameDevicesClusterOptionsMMS : public TReaderFrame {
  Q_OBJECT
public:
  TFrameDevicesClusterOptionsMMS(ParameterSetHost &host, QWidget *owner);

  QLabel *lbl3;  // "Доступные параметры " + protocol and models
  common::TValueListEditor *vledMMSReadyToOrderParameterList, *vledMMSUserParametersList, *vledMMSSetOfParameters;
  QLineEdit *edtNameNabor;
  QLabel *lblTimeReadout;
  QTimeEdit *edtTimeReadout;
  QPushButton *btnAddParameter, *btnAddAllParameters, *btnUp, *btnDown, *btnDeleteParameter,
      *btnDeleteAllParameters, *btnSaveMMSUserPrmListTo, *btnLoadSetFromFile, *btnHideMMSUserPrmListToFile,
      *btnEditSetOfParameters, *btnDeleteSetOfParameters;
  TFrameEditingDevicesOptionsMMS *page = nullptr;  // refreshed on "Закрыть" and after a save

  bool ForEdit = false;
  int ChangeTime = 0;
  bool ChangeTimeSave = false;
  int vhod = 0;

  // The set's parameters in row order up to the last filled row.
  QStringList userParameters() const;
  void setUserParameters(const QStringList &parameters);
  void setAvailable(const QStringList &catalogue);
  // The time shown without counting as a change of the user.
  void loadTime(const QTime &time);
  // Puts the editor into its existing-set mode for that set.
  void editExisting(const QString &name);
  // The key the sets of the editor's protocol are stored under.
  QString protocolKey() const;
  // Lists the sets stored under the key.
  void fillStoredSets(const QString &key);

  void btnAddParameterClick();
  void btnAddAllParametersClick();
  void btnUpClick();
  void btnDownClick();
  void btnDeleteParameterClick();
  void btnDeleteAllParametersClick();
  void btnEditSetOfParametersClick();
  void btnSaveMMSUserPrmListToClick();
  void btnDeleteSetOfParametersClick();
  void btnLoadSetFromFileClick();
  void btnHideMMSUserPrmListToFileClick();
  void vledMMSSetOfParametersClick();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void afterSave();
  // Gives each list of the editor a share of the width by the names it holds.
  void balanceLists();
  ParameterSetHost &m_host;
  QString m_editedName;  // the set's name when it was loaded for editing
  QGridLayout *m_grid = nullptr;
  QLayout *m_moves = nullptr, *m_fields = nullptr;
  QTimer m_balance;
};

class TFrameEditingDevicesOptionsMMS : public TReaderFrame, public ParameterSetPageAccess {
  Q_OBJECT
public:
  TFrameEditingDevicesOptionsMMS(ParameterSetHost &host, TFrameDevicesClusterOptionsMMS &editor, QWidget *owner);

  QPushButton *btnMMSParametersOfGasMeter;
  common::TValueListEditor *vledMMSSetOfParameters, *vledMMSVirtualArchives, *vledMMSSetParameterList;
  QPushButton *btnCreateMMSSetOfParameters, *btnMMSEditSetOfParameters, *btnMMSDeleteSetOfParameters,
      *btnCreateMMSVirtualArchives, *btnEditMMSVirtualArchives, *btnDeleteMMSVirtualArchives;

  void vledMMSSetOfParametersClick();
  void vledMMSVirtualArchivesClick();
  void btnMMSDeleteSetOfParametersClick();
  void btnDeleteMMSVirtualArchivesClick();
  void btnCreateMMSSetOfParametersClick();
  void btnCreateMMSVirtualArchivesClick();
  void btnMMSEditSetOfParametersClick();
  void btnEditMMSVirtualArchivesClick();
  // Refreshes the set and virtual-archive lists of the read-out pages of the current protocol.
  int GetNumberOfSections(const QString &IniFileName);
  // The NaborParam.ini sets of the current protocol into the set list (the main window's refresh).
  void FillSetsOfCurrentProtocol(const QString &iniFile);
  // Refills the virtual-archive lists of the read-out pages of a set's protocol key.
  void RefreshVirtualArchivesOf(const QString &protocolKey);

  // ParameterSetPageAccess
  void ShowParameterSetPage(const QString &virtualArchiveKey, const std::optional<QString> &deviceCaption) override;
  void ShowChosenSetParameters(const QStringList &parameters) override;
  void RegisterSetListPage(SetListPage *page) override;
  void UnregisterSetListPage(SetListPage *page) override;

private:
  ParameterSetHost &m_host;
  TFrameDevicesClusterOptionsMMS &m_editor;
  std::vector<SetListPage *> m_pages;
};

}  // namespace quorvel::reader
