#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLineEdit;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace quorvel::readout {

struct ReadoutContext;

// Port settings shown in the dialog: the speed text and the character format (true 8N1, false 7E1).
struct TPortSettings
{
    QString mst_Speed;
    bool mbo_StdFmt = false;
};

// The readers whose dialog differs: the classic one lists the ports of the machine, adds the WiFi/TCP link
// and keeps its own port-settings and modem-type rules.
enum class TIntStngVariant { Multifunction, Classic };

// "Настройки связи": the serial connection settings of the read-out held in ctx.gre_Settings, and the
// command set of one modem type of modem.ops. Opens showing the present settings; "Сохранить" applies
// them and closes with OK, "Отменить" closes without changes.
class TfrmIntStng : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmIntStng(ReadoutContext &ctx, QWidget *parent = nullptr,
                         TIntStngVariant variant = TIntStngVariant::Multifunction);

    // The port number text of a port name: the one to three digits after "COM"; empty without them.
    static QString CheckCOMPortNum(const QString &port);

    // Fills the controls from the settings record and the modem types from modem.ops.
    void LoadFromSettings();
    // Applies the controls to the settings record; false (with a message) when the entries are not valid,
    // and then nothing changes.
    bool OKBtnClick();

    void chk1Click();
    void cbbModbusTipChange();
    void chkBoxViaModemClick();
    // Asks "Установить стандартные настройки порта?" and on Yes sets the standard port settings.
    void StdPortStng();
    void ShowPortSettings();
    void ComboBox1Change();
    void Button2Click();
    void LoadMSettings(const QString &modem);
    void SaveMSettings(const QString &modem);
    // Classic: the speed and format of an INITCOM text; any form other than "<speed>,N,8,1,BIN..." or
    // "<speed>,E,7,1,BIN..." with a listed speed gives 300 and 7E1.
    static TPortSettings ReadPortSettings(const QString &init);
    // Classic: "COM" and the up to three digits that follow it.
    static QString COMPortName(const QString &port);
    // Classic: the ports of the machine that exist, free or held by another program.
    static QStringList ListComPorts(const QString &quorvelIni);
    void chkUseTCPIPClick();
    // Reads the device addresses of section [COM<n>] of the given QuorvelRDS.ini into the settings.
    void ReadIniDevAddres(const QString &rdsIni);

    bool lbo_ModemStgChnged = false;
    TPortSettings lre_PortSettings;

    QTabWidget *pages;
    QComboBox *cbPort;
    QCheckBox *chkBoxViaModem;
    QComboBox *cbSpeed;
    QRadioButton *rb7E1;
    QRadioButton *rb8N1;
    QPushButton *Button1;
    QCheckBox *chkBoxUseKprg;
    QCheckBox *chk1;
    QComboBox *cbbModbusTip;
    QComboBox *cbPhone;
    QRadioButton *rbPulse;  // "Способ набора ": "Импульсный"
    QRadioButton *rbTone;   // "Тональный"
    QSpinBox *SpEditDialNum;
    QSpinBox *SpEditDialInterv;
    QComboBox *ComboBox1;
    QTableWidget *sgMSettings;
    QPushButton *Button2;
    QCheckBox *chkUseTCPIP = nullptr;  // classic only, like the WiFi page and its fields
    QLineEdit *edtIPadres = nullptr;
    QLineEdit *edtPort = nullptr;
    // Classic: the main window's TCP flag follows the WiFi box at once.
    std::function<void(bool)> onUseTcp;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setGridEditable(bool editable);
    void appendPortFile(const QString &fileName, const QString &deviceName);
    QString modemOpsPath() const;

    void buildClassic();
    void loadClassic();
    void saveClassic();
    QString rdsIniPath() const;

    ReadoutContext &m_ctx;
    TIntStngVariant m_variant;
    int m_wifiPage = -1;
};

}  // namespace quorvel::readout
