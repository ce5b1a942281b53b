// "Настройки пользователя": user name, mark and password, access level, read-out range, clock check,
// device addresses, archives and file format of the classic reader.
#pragma once

#include "readout/ReadoutContext.h"

#include <QDateTime>
#include <QDialog>
#include <QMap>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QSpinBox;
class QTabWidget;

namespace quorvel::classic_reader {

class TfrmUsrStng : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmUsrStng(readout::ReadoutContext &ctx, QWidget *parent = nullptr);

    // Fills the controls from the settings (the period choice always starts at "автоматически").
    void FormActivate();
    // "Сохранить": false when the dialog has to stay open (password length, clock difference).
    bool OKBtnClick();
    void RadioGroup1Click();
    void rgFileFormatClick();
    void sEdtUserMarkChange();
    void cbDevAddrClick();
    // "..." of the address list: the list editor of the read-out.
    void BitBtn1Click();

    // The moment the range checks take as now (tests set it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Main window's archive boxes, enabled after saving for the selected archives.
    std::function<void(int archive, bool enabled)> enableArchiveBox;

    QTabWidget *pages;
    QLineEdit *EdtUserName;
    QSpinBox *sEdtUserMark;
    QCheckBox *cbDialog;
    QLineEdit *edLogFile;
    QPushButton *btSeleLogFile;
    QComboBox *cbUserLevel;
    QLineEdit *LEditPassword;
    QCheckBox *cbDevAddr;
    QComboBox *cbDevAddrs;
    QPushButton *BitBtn1;
    QButtonGroup *RadioGroup1;  // ids 0..3
    QDateTimeEdit *dtpArcDate;
    QDateTimeEdit *DateTimePickefromRORange;
    QDateTimeEdit *DateTimePickertoRORange;
    QCheckBox *ChkBoxCheckTime;
    QCheckBox *ChkBoxAdTime;
    QSpinBox *SpEditMin;
    QSpinBox *SpEditMax;
    QMap<int, QCheckBox *> archiveBoxes;  // archive number -> cbYNArc<n>, cbParametric (16), cbParametric2 (36)
    QButtonGroup *rgFileFormat;  // 0 "*.RDT", 1 "*.AGR"
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void warnUserName();
    void warnPassword();
    bool userNameKey(QKeyEvent *key);
    bool passwordKey(QKeyEvent *key);
    void pasteChecked(QLineEdit *edit);

    readout::ReadoutContext &m_ctx;
};

}  // namespace quorvel::classic_reader
