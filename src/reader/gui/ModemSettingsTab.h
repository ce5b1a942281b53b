// The modem tab shared by the device options frame, the connect-with-device dialog and the new-device
// wizard (the place decides where modem.ops is found and the small differences), and the check of a typed
// device bus address.
#pragma once

#include <QWidget>

#include <functional>

#include "reader/ModemHelpers.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace quorvel::comm {
struct TSettings;
}
namespace quorvel::common {
class TRadioGroup;
}

namespace quorvel::reader {

struct ReaderState;

class TModemSettingsTab : public QWidget {
  Q_OBJECT
public:
  TModemSettingsTab(TModemPlace place, ReaderState &state, comm::TSettings &settings, QWidget *parent = nullptr);

  TModemPlace place() const { return m_place; }
  QString programFolder;  // the program folder (with a trailing separator)
  // The options frame asks for modem.ops when saving fails: returns the chosen file, empty when cancelled.
  std::function<QString(const QString &title)> chooseFile;

  // Fills the tab from the read-out settings record.
  void Fill();
  // Another modem type chosen: its settings, the grid read-only.
  void cbb1Change();
  // The edit/save toggle of the grid.
  void btnEditClick();
  void LoadMSettings(const QString &pst_Modem);
  // Writes the grid to the type's section and sets the modem-settings-changed flag.
  void SaveMSettings(const QString &pst_Modem);
  bool GridEditable() const;
  int PhoneTypeIndex() const;

  QComboBox *cbbPhone, *cbb1;
  common::TRadioGroup *rgGroupPhoneType;  // 0 pulse, 1 tone
  QSpinBox *seSpEditDialNum, *seSpEditDialInterv;
  QTableWidget *sgMSettings;
  QPushButton *btnEdit;  // btn5 in the options frame, btn11 elsewhere

private:
  QString modemOps(TModemFileOp op) const;
  void setGridEditable(bool editable);

  TModemPlace m_place;
  ReaderState &m_st;
  comm::TSettings &m_settings;
};

// Checks the address in the field (12 digits), talks to the user and may rewrite the field: -2 valid, -3 too
// short (padded or not), -1 too long, 0 empty or a bad character. In the wizard `pageAdvance` tells whether
// the page may advance (valid, or padded after Yes).
int CheckStringList(QLineEdit *p_Edit, bool *pageAdvance = nullptr);
// CheckStringList; a valid address is confirmed except in the wizard. Returns the check's result.
int AddStringList(QLineEdit *p_Edit, TModemPlace place, bool *pageAdvance = nullptr);

}  // namespace quorvel::reader
