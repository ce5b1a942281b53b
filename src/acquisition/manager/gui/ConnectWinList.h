// The channel list window of the communication manager: the server list with each server's network state
// and this PC's channels with their states. It owns the channel list, the topology tables and the
// verification routines.
#pragma once

#include "acquisition/manager/ConnectManager.h"
#include "acquisition/manager/ManagerLog.h"
#include "acquisition/manager/Topology.h"
#include "acquisition/manager/VerifyConnect.h"
#include "acquisition/manager/gui/ChildForm.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace quorvel::acquisition {

class TfusConnectWinList : public TChildForm
{
    Q_OBJECT
public:
    static inline const QColor kPanelColor = QColor(63, 89, 115);
    static inline const QColor kFixedRowColor = QColor(43, 64, 85);
    static inline const QColor kBusyColor = QColor(0, 128, 0);
    static constexpr int kDesignWidth = 1006;
    static constexpr int kDesignHeight = 676;
    static constexpr int kMinChannelRows = 21;

    TfusConnectWinList(QWidget *owner, QWidget *parentControl, const TStructuredLog *log, bool debugLog,
                       const QString &localAddress);
    ~TfusConnectWinList() override;

    QMenuBar *GetFormMenu() override { return nullptr; }

    // The main window's may-close flag: the window closes only while it is true.
    std::function<bool()> MayClose;

    QString mst_SeparatorConfigNet = QStringLiteral("|");
    TTopologyAccess Topology;
    TConnectManager QuorvelConnectManager;
    TChannelVerifier Verifier;
    QStringList &mcl_StrListConfigNet;
    QStringList &mcl_StrListTemplateConnect;

    QLabel *Label8 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lbl1 = nullptr;
    QLineEdit *edIP_PK = nullptr;
    QLabel *lblIPAddressMatchesConfiguration = nullptr;
    QTableWidget *sgConfigNet = nullptr;
    QLabel *Label2 = nullptr;
    QTableWidget *sgDeviceList = nullptr;
    QLabel *pnlCheckChannelsStartup = nullptr;

    // Reloads the tables and restarts the channel list; reader objects and reservations of readers still
    // starting are carried over.
    void FormRefresh();
    void LoadParamWindow(const TChannelList &list);
    void RefreshParamWindow_1(const TChannelList &list);
    // ARow when that channel (row ARow, record ARow - 1) is busy, else -1.
    static int IndicationWindow(int ARow, const TChannelList &list);
    void AutoSizeGridColumns(QTableWidget *grid);
    // The grid refresh of the verification: columns 1 and 3, then the whole grid.
    void RefreshChannelGrid();
    // Makes the row of sgConfigNet holding this PC's address current (the last of several); its index or -1.
    int SelectOwnServerRow();
    // After the first verification pass.
    void HideStartupPanel();

    // Text of a cell of a grid; "" outside.
    static QString CellText(const QTableWidget *grid, int column, int row);

signals:
    void Repaint();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void fillConfigNet();
    void markFailed(QTableWidget *grid);
    void placeStartupPanel();
    void logDebug(const QString &line) const;

    TManagerLog m_log;
    QString m_localAddress;
    bool m_shown = false;
};

}  // namespace quorvel::acquisition
