// The connection-options editor: the connection settings of the current device in one value list per
// protocol family, the physical interface and protocol, saved to Quorvel.ini or to the template file. While
// FormConnect is 1 it is the editor of the editable objects.
#pragma once

#include <memory>

#include "reader/gui/ReaderFrames.h"
#include "topology/EditDbObj.h"

class QComboBox;
class QPushButton;

namespace quorvel::common {
class TValueListEditor;
}

namespace quorvel::reader {

class TReaderEditing;

class TFrameEditingConnectionOptions : public TReaderFrame, public topology::TObjectEditor {
  Q_OBJECT
public:
  TFrameEditingConnectionOptions(TReaderEditing &editing, QWidget *owner);
  ~TFrameEditingConnectionOptions() override;

  static QString TemplateFileName() { return QStringLiteral("Template ") + QStringLiteral(".ini"); }

  void btnSaveConnectionClick();
  void btnSaveConnectionTemplateClick();
  void btnConnectMMSClick();
  void cbbInterfaceChange();
  void cbbProtocolChange();
  // Appends the usable serial ports ("\"COMn\"," each) to the text.
  void CreatePortSettings(QString &text) const;

  void GetObjectTypeTable(QString &kind);
  topology::TEditableDatabaseObject *CreateOrFindFormOfObjectBeingCreated(const QString &aDBObjectType);
  void FillPropertyNamesAndDefaultValues() override;
  void AssignEvidentOrCustomizableCellProperties() override;

  const QString &tipTable() const { return m_tipTable; }
  topology::TEditableDatabaseObject *edbo() const { return m_edbo.get(); }
  bool PropertiesLoaded() const { return _PropertiesLoaded; }
  // The value list of the current kind; null for kinds this frame does not show.
  common::TValueListEditor *CurrentList() const;

  QFrame *pnlEditingConnectionOptions;
  common::TValueListEditor *lstConnectInterface, *lstConnectEnebleInt, *lstConnectEnebleProt;
  common::TValueListEditor *vleConnectLis200, *vleConnectModbus, *vleConnectMMS, *vleConnectModem;
  QComboBox *cbbInterface, *cbbProtocol;
  QPushButton *btnSaveConnection, *btnSaveConnectionTemplate, *btnConnectMMS;

private:
  void saveTo(const QString &file, const QString &addressKey);

  TReaderEditing &m_editing;
  std::unique_ptr<topology::TEditableDatabaseObject> m_edbo;
  QString m_tipTable;
  bool _PropertiesLoaded = false;
};

}  // namespace quorvel::reader
