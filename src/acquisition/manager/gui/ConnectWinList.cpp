/*
 * Shows the configured servers and this computer's channels in two tables and keeps them in step
 * with the topology and the channel list. The constructor builds the widgets and then FormCreate
 * loads the tables; FormRefresh later repeats the loading and rebuilds the channel list around the
 * records still in use. Channel rows are written from the list by LoadParamWindow and
 * RefreshParamWindow_1, with record i in row i + 1, and the cell delegate reads the same list
 * while painting to colour busy channels. A label covers the channel table until HideStartupPanel
 * removes it.
 */
#include "acquisition/manager/gui/ConnectWinList.h"

#include "acquisition/protocol/MessCodes.h"
#include "common/TextGrid.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>

namespace quorvel::acquisition {

namespace {

// One caption for each of the nine columns of sgDeviceList; LoadParamWindow writes them by index,
// so their order must match the order in which it fills the cells.
const QStringList kChannelCaptions{
    QStringLiteral("№"), QStringLiteral("Порт"), QStringLiteral("Пуск №"), QStringLiteral("Статус"),
    QStringLiteral("Соединение"), QStringLiteral("Тип соединения"), QStringLiteral("Прибор"),
    QStringLiteral("Модем/IP адрес"), QStringLiteral("Моб. оператор")};
// makeGrid reads as many widths as the column count it is given, so this array must keep at least
// 7 entries and the next one at least 9.
constexpr int kConfigNetWidths[] = {35, 68, 77, 84, 84, 74, 80};
constexpr int kDeviceWidths[] = {35, 68, 77, 84, 84, 74, 80, 64, 64};
constexpr int kRowHeight = 15;

// A string grid as a text grid: row 0 is the caption row.
class TableTextGrid : public common::TextGrid
{
public:
    explicit TableTextGrid(QTableWidget &t) : m_t(t) {}
    int columnCount() const override { return m_t.columnCount(); }
    void setColumnCount(int count) override { m_t.setColumnCount(count); }
    int rowCount() const override { return m_t.rowCount(); }
    void setRowCount(int count) override { m_t.setRowCount(count); }
    QString cell(int column, int row) const override { return TfusConnectWinList::CellText(&m_t, column, row); }
    // Writes outside the table are dropped. A cell that was never written has no item, so the
    // first write creates one, which the table then owns. Note the swapped order: this interface
    // takes column, row, while QTableWidget takes row, column.
    void setCell(int column, int row, const QString &text) override
    {
        if (column < 0 || row < 0 || column >= m_t.columnCount() || row >= m_t.rowCount())
            return;
        if (QTableWidgetItem *item = m_t.item(row, column))
            item->setText(text);
        else
            m_t.setItem(row, column, new QTableWidgetItem(text));
    }

private:
    // Held by reference, so the adapter must not outlive the table; here it is created on the
    // stack for a single operation.
    QTableWidget &m_t;
};

void setCell(QTableWidget *grid, int column, int row, const QString &text)
{
    TableTextGrid(*grid).setCell(column, row, text);
}

// Letter case is ignored for the modem and non-modem types, and a type that matches nothing gets
// the "not defined" text. The leading space matches the one LoadParamWindow puts before the other
// values.
QString channelTypeText(const QString &type)
{
    if (type.compare(kChannelTypeModem, Qt::CaseInsensitive) == 0)
        return QStringLiteral(" Модемное");
    if (type.compare(kChannelTypeNoModem, Qt::CaseInsensitive) == 0)
        return QStringLiteral(" Безмодемное");
    if (IsTcpIpChannelType(type))
        return QStringLiteral(" TCP/IP");
    return QStringLiteral(" Не определено");
}

// Busy channels green from column 1 on; the caption row and the number column keep the grid's look.
class ChannelCellDelegate : public QStyledItemDelegate
{
public:
    // The table is the delegate's parent and deletes it, so sgDeviceList must already exist when
    // the delegate is made.
    ChannelCellDelegate(TfusConnectWinList &window) : QStyledItemDelegate(window.sgDeviceList), m_window(window) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int col = index.column();
        const int row = index.row();
        if (col == 0 || row == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QColor brush = TfusConnectWinList::kPanelColor;
        QColor pen = Qt::white;
        if (option.state & QStyle::State_Selected) {
            brush = Qt::black;
            pen = Qt::white;
        }
        // Tested after the selection, so a selected cell of a busy channel is still green. The
        // state is read from the list at paint time, not from the cell, so updating the viewport
        // is enough to change the colour.
        if (TfusConnectWinList::IndicationWindow(row, m_window.QuorvelConnectManager.FListCOM_Result) == row)
            brush = TfusConnectWinList::kBusyColor;
        painter->fillRect(option.rect, brush);
        painter->setPen(pen);
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
    }

private:
    TfusConnectWinList &m_window;
};

// Both built-in headers are hidden because row 0 of the table itself carries the captions; data
// rows therefore start at 1. The grid belongs to the parent, and widths must hold at least as many
// entries as there are columns.
QTableWidget *makeGrid(QWidget *parent, const char *name, int columns, const int *widths)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setColumnCount(columns);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight + 2);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < columns; ++i)
        grid->setColumnWidth(i, widths[i]);
    QPalette p = grid->palette();
    p.setColor(QPalette::Base, TfusConnectWinList::kPanelColor);
    p.setColor(QPalette::Text, Qt::white);
    grid->setPalette(p);
    return grid;
}

// The caption row drawn in the fixed-row colour.
void paintCaptionRow(QTableWidget *grid)
{
    for (int c = 0; c < grid->columnCount(); ++c) {
        QTableWidgetItem *item = grid->item(0, c);
        // A caption cell without text may have no item yet, and the colours need one to be set on.
        if (!item) {
            item = new QTableWidgetItem;
            grid->setItem(0, c, item);
        }
        item->setBackground(TfusConnectWinList::kFixedRowColor);
        item->setForeground(Qt::white);
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
}

}  // namespace

QString TfusConnectWinList::CellText(const QTableWidget *grid, int column, int row)
{
    if (!grid)
        return {};
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Members are built in the order of their declaration, which matters here: Verifier is given
// QuorvelConnectManager, and the two mcl_ references bind to lists living inside Verifier, so the
// window and the verification work on the same lists. The callback handed to Topology logs through
// m_log, which is built later, so it may run only once the members are complete.
TfusConnectWinList::TfusConnectWinList(QWidget *owner, QWidget *parentControl, const TStructuredLog *log,
                                       bool debugLog, const QString &localAddress)
    : TChildForm(owner, parentControl),
      Topology([this](const QString &text) { logDebug(text); }),
      QuorvelConnectManager(log, debugLog),
      Verifier(QuorvelConnectManager, log, debugLog),
      mcl_StrListConfigNet(Verifier.mcl_StrListConfigNet),
      mcl_StrListTemplateConnect(Verifier.mcl_StrListTemplateConnect),
      m_log(log, debugLog),
      m_localAddress(localAddress)
{
    setObjectName(QStringLiteral("fusConnectWinList"));
    setWindowTitle(QStringLiteral("Линии связи"));
    resize(kDesignWidth, kDesignHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPanelColor);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    Label8 = new QLabel(QStringLiteral("Конфигурация топологии"), this);
    QFont bold = Label8->font();
    bold.setBold(true);
    Label8->setFont(bold);
    Label8->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label8);

    auto *pcRow = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Текущий компьютер"), this);
    lbl1 = new QLabel(QStringLiteral("IP ПК"), this);
    edIP_PK = new QLineEdit(this);
    edIP_PK->setObjectName(QStringLiteral("edIP_PK"));
    edIP_PK->setReadOnly(true);
    edIP_PK->setMaximumWidth(160);
    lblIPAddressMatchesConfiguration = new QLabel(QStringLiteral("не соответствует конфигурации!"), this);
    lblIPAddressMatchesConfiguration->setObjectName(QStringLiteral("lblIPAddressMatchesConfiguration"));
    // Red, light enough to read on the panel.
    lblIPAddressMatchesConfiguration->setStyleSheet(QStringLiteral("color: #ffc0c0; font-weight: bold;"));
    lblIPAddressMatchesConfiguration->hide();
    pcRow->addWidget(Label1);
    pcRow->addSpacing(20);
    pcRow->addWidget(lbl1);
    pcRow->addWidget(edIP_PK);
    pcRow->addWidget(lblIPAddressMatchesConfiguration);
    pcRow->addStretch();
    layout->addLayout(pcRow);

    sgConfigNet = makeGrid(this, "sgConfigNet", 7, kConfigNetWidths);
    // Room for eight rows of 17 pixels plus 4 for the frame, 140 in all; the channel table takes
    // the remaining height through its stretch factor.
    sgConfigNet->setMaximumHeight(8 * (kRowHeight + 2) + 4);
    layout->addWidget(sgConfigNet);
    Label2 = new QLabel(QStringLiteral("Каналы связи ПК"), this);
    Label2->setFont(bold);
    layout->addWidget(Label2);
    sgDeviceList = makeGrid(this, "sgDeviceList", 9, kDeviceWidths);
    sgDeviceList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sgDeviceList->setItemDelegate(new ChannelCellDelegate(*this));
    layout->addWidget(sgDeviceList, 1);

    // Deliberately not added to the layout: it lies over the channel table, and placeStartupPanel
    // gives it its geometry.
    pnlCheckChannelsStartup = new QLabel(QStringLiteral("Идёт проверка каналов ..."), this);
    pnlCheckChannelsStartup->setObjectName(QStringLiteral("pnlCheckChannelsStartup"));
    pnlCheckChannelsStartup->setAlignment(Qt::AlignCenter);
    pnlCheckChannelsStartup->setAutoFillBackground(true);
    QPalette pp = pnlCheckChannelsStartup->palette();
    pp.setColor(QPalette::Window, kPanelColor);
    pp.setColor(QPalette::WindowText, QColor(0, 255, 0));  // bright enough to read on the dark panel
    pnlCheckChannelsStartup->setPalette(pp);
    QFont big = pnlCheckChannelsStartup->font();
    big.setBold(true);
    big.setPointSize(20);
    pnlCheckChannelsStartup->setFont(big);
    pnlCheckChannelsStartup->raise();

    Verifier.RefreshGrid = [this] { RefreshChannelGrid(); };
    // Answers "0" whatever channel is asked about.
    QuorvelConnectManager.GetStatusChanSocket = [](const QString &, const QString &, const QString &) {
        return QStringLiteral("0");
    };
    // Comes last because it writes into the tables and reads the address field created above.
    FormCreate();
}

TfusConnectWinList::~TfusConnectWinList() = default;

void TfusConnectWinList::logDebug(const QString &line) const
{
    m_log.D(line);
}

void TfusConnectWinList::fillConfigNet()
{
    // mst_SeparatorConfigNet and the list must be set before this call. An empty result has no row
    // 0 to paint, hence the row check.
    TableTextGrid grid(*sgConfigNet);
    FillGridFromDelimitedList(mcl_StrListConfigNet, grid, mst_SeparatorConfigNet);
    if (sgConfigNet->rowCount() > 0)
        paintCaptionRow(sgConfigNet);
}

// The red base colour stays until FormRefresh loads the same table successfully and puts the panel
// colour back.
void TfusConnectWinList::markFailed(QTableWidget *grid)
{
    QPalette p = grid->palette();
    p.setColor(QPalette::Base, Qt::red);
    grid->setPalette(p);
}

// The server list is loaded first because LoadTemplateConnect takes it as input. A failed load is
// logged and marks its table red, but the remaining steps still run; a std::exception ends the
// loading with a log line and does not leave the constructor.
void TfusConnectWinList::FormCreate()
{
    try {
        mst_SeparatorConfigNet = QStringLiteral("|");
        mcl_StrListConfigNet.clear();
        edIP_PK->setText(m_localAddress);
        if (Topology.LoadConfigNet(mcl_StrListConfigNet)) {
            fillConfigNet();
            AutoSizeGridColumns(sgConfigNet);
        } else {
            logDebug(QStringLiteral("Ошибка загрузки списка конфигурации сети при создании окна."));
            markFailed(sgConfigNet);
        }
        sgDeviceList->setEnabled(true);
        TConnectManager::CreateListCOM_Result(256, QuorvelConnectManager.FListCOM_Result);
        mcl_StrListTemplateConnect.clear();
        if (Topology.LoadTemplateConnect(mcl_StrListTemplateConnect, mcl_StrListConfigNet, m_localAddress)) {
            AutoSizeGridColumns(sgDeviceList);
        } else {
            logDebug(QStringLiteral("Ошибка загрузки списка конфигурации каналов при создании окна."));
            markFailed(sgDeviceList);
        }
        // An empty list draws the captions and 20 blank rows; the channels appear with the first
        // RefreshChannelGrid.
        LoadParamWindow({});
    } catch (const std::exception &) {
        logDebug(QStringLiteral("Ошибка загрузки списка конфигурации при создании окна."));
    }
}

void TfusConnectWinList::showEvent(QShowEvent *event)
{
    TChildForm::showEvent(event);
    placeStartupPanel();
    if (m_shown)
        return;
    // Done on the first show only, so a later hide and show keeps the row the operator selected
    // and the column widths.
    m_shown = true;
    SelectOwnServerRow();
    AutoSizeGridColumns(sgDeviceList);
}

void TfusConnectWinList::resizeEvent(QResizeEvent *event)
{
    TChildForm::resizeEvent(event);
    placeStartupPanel();
}

void TfusConnectWinList::placeStartupPanel()
{
    // Both widgets are children of this window, so the table's geometry can be used unchanged. The
    // check covers a call made before they are created.
    if (pnlCheckChannelsStartup && sgDeviceList)
        pnlCheckChannelsStartup->setGeometry(sgDeviceList->geometry());
}

void TfusConnectWinList::HideStartupPanel()
{
    // Columns are fitted while the label still covers the table, so the change of widths is not
    // seen.
    AutoSizeGridColumns(sgDeviceList);
    pnlCheckChannelsStartup->hide();
}

void TfusConnectWinList::closeEvent(QCloseEvent *event)
{
    // Without a MayClose callback the window refuses to close, just as when the callback returns
    // false.
    if (MayClose && MayClose())
        event->accept();
    else
        event->ignore();
}

// Compares column 2 with the address field as exact text, so both must be filled beforehand. The
// search does not stop at the first match: with matches in rows 2 and 5 it selects 5. Without a
// match the current cell stays as it was.
int TfusConnectWinList::SelectOwnServerRow()
{
    int found = -1;
    for (int r = 1; r < sgConfigNet->rowCount(); ++r)
        if (CellText(sgConfigNet, 2, r) == edIP_PK->text())
            found = r;
    if (found > 0)
        sgConfigNet->setCurrentCell(found, 0);
    return found;
}

// Runs the same order as FormCreate, servers before channel templates, and likewise goes on after
// a failed load. The texts of the channel rows are not rewritten here; RefreshChannelGrid does
// that from the rebuilt list.
void TfusConnectWinList::FormRefresh()
{
    try {
        mst_SeparatorConfigNet = QStringLiteral("|");
        edIP_PK->setText(m_localAddress);
        mcl_StrListConfigNet.clear();
        if (Topology.LoadConfigNet(mcl_StrListConfigNet)) {
            // Takes back the red that an earlier failed load may have left.
            QPalette p = sgConfigNet->palette();
            p.setColor(QPalette::Base, kPanelColor);
            sgConfigNet->setPalette(p);
            fillConfigNet();
        } else {
            logDebug(QStringLiteral("Ошибка загрузки списка конфигурации сети."));
            markFailed(sgConfigNet);
        }
        sgDeviceList->setEnabled(true);
        SelectOwnServerRow();

        // Readers still starting keep their reader object and their channel record.
        TChannelList &list = QuorvelConnectManager.FListCOM_Result;
        // These records are moved out before the list is cleared, so the same objects, with their
        // reader and state, go back in afterwards. Between the move and the clearing the list
        // holds emptied entries and must not be read.
        TChannelList kept;
        for (auto &record : list)
            if (record->mcl_ConnectReader || QuorvelConnectManager.IsPortReserved(record->mst_COM))
                kept.push_back(std::move(record));
        TConnectManager::ClearListCOM_Result(list);
        TConnectManager::CreateListCOM_Result(256, list);
        for (auto &record : kept) {
            // Records are matched by port name. A kept record for COM7 replaces the fresh COM7
            // entry and keeps its row; if the new list has no COM7, it is appended and shown in
            // the last row, so a running reader does not lose its record.
            auto same = std::find_if(list.begin(), list.end(),
                                     [&](const auto &r) { return r->mst_COM == record->mst_COM; });
            if (same != list.end())
                *same = std::move(record);
            else
                list.push_back(std::move(record));
        }

        mcl_StrListTemplateConnect.clear();
        if (Topology.LoadTemplateConnect(mcl_StrListTemplateConnect, mcl_StrListConfigNet, m_localAddress)) {
            QPalette p = sgDeviceList->palette();
            p.setColor(QPalette::Base, kPanelColor);
            sgDeviceList->setPalette(p);
            AutoSizeGridColumns(sgDeviceList);
        } else {
            logDebug(QStringLiteral("Ошибка загрузки списка конфигурации каналов."));
            markFailed(sgDeviceList);
        }
    } catch (const std::exception &) {
        logDebug(QStringLiteral("Ошибка загрузки списка конфигурации."));
    }
}

// Rewrites the whole table: captions, blanks, then one row per record. The row count is the number
// of records plus the caption and one blank row, but at least kMinChannelRows: 5 channels give 21
// rows, 25 give 27.
void TfusConnectWinList::LoadParamWindow(const TChannelList &list)
{
    int rows = int(list.size()) + 2;
    if (rows < kMinChannelRows)
        rows = kMinChannelRows;
    sgDeviceList->setRowCount(rows);
    for (int c = 0; c < kChannelCaptions.size(); ++c)
        setCell(sgDeviceList, c, 0, kChannelCaptions[c]);
    paintCaptionRow(sgDeviceList);
    // Cleared first so that a list that became shorter leaves no old channels below its last row.
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < 9; ++c)
            setCell(sgDeviceList, c, r, QString());
    // Record i goes to row i + 1; IndicationWindow relies on this when it maps a row back to its
    // record.
    int row = 1;
    for (const auto &rec : list) {
        const bool tcp = IsTcpIpChannelType(rec->mst_Type);
        const bool modem = rec->mst_Type.compare(kChannelTypeModem, Qt::CaseInsensitive) == 0;
        setCell(sgDeviceList, 0, row, QStringLiteral(" ") + QString::number(row));
        setCell(sgDeviceList, 1, row, QStringLiteral(" ") + rec->mst_COM);
        setCell(sgDeviceList, 2, row, QStringLiteral(" ") + QString::number(rec->dwo_CounterNumberOfStarts));
        setCell(sgDeviceList, 3, row, QStringLiteral(" ") + ChStatDecoder(rec->mst_StatusSched));
        setCell(sgDeviceList, 4, row, QStringLiteral(" ") + rec->mst_Name);
        setCell(sgDeviceList, 5, row, channelTypeText(rec->mst_Type));
        setCell(sgDeviceList, 6, row, QStringLiteral(" ") + rec->mst_Device);
        // TCP/IP channels show their init parameters as the address; the others show the modem
        // field.
        setCell(sgDeviceList, 7, row,
                tcp ? QStringLiteral(" IP:") + rec->mst_InitParams : QStringLiteral(" ") + rec->mst_ViaModem);
        // The operator name is shown for modem channels only and the cell stays blank for the
        // rest.
        setCell(sgDeviceList, 8, row, modem ? QStringLiteral(" ") + rec->mst_MobileOperName : QString());
        ++row;
    }
    emit Repaint();
    // The busy colour is not stored in the cells, so the table is repainted to make the delegate
    // look at the list again.
    sgDeviceList->viewport()->update();
}

// Updates port and status and leaves the other columns alone. The table grows when needed but does
// not shrink: 21 rows hold 20 channels, and with 21 channels it is set to 23.
void TfusConnectWinList::RefreshParamWindow_1(const TChannelList &list)
{
    if (sgDeviceList->rowCount() < int(list.size()) + 1)
        sgDeviceList->setRowCount(int(list.size()) + 2);
    int row = 1;
    for (const auto &rec : list) {
        setCell(sgDeviceList, 1, row, QStringLiteral(" ") + rec->mst_COM);
        setCell(sgDeviceList, 3, row, QStringLiteral(" ") + ChStatDecoder(rec->mst_StatusSched));
        ++row;
    }
    emit Repaint();
    sgDeviceList->viewport()->update();
}

// Both calls emit Repaint, so a connected slot runs twice per refresh. Widgets are changed here,
// so Qt requires the call to come on the GUI thread.
void TfusConnectWinList::RefreshChannelGrid()
{
    RefreshParamWindow_1(QuorvelConnectManager.FListCOM_Result);
    LoadParamWindow(QuorvelConnectManager.FListCOM_Result);
}

// The range test comes before the list access, so the caption row and the blank rows below the
// channels give -1. Row 3 looks at list[2].
int TfusConnectWinList::IndicationWindow(int ARow, const TChannelList &list)
{
    if (ARow >= 1 && ARow <= int(list.size()) && list[size_t(ARow - 1)]->mst_StatusSched == QLatin1String(ChannelForSchedBusy))
        return ARow;
    return -1;
}

// Works in two passes: the first measures the text and sets minimum widths, the second shares the
// free viewport width equally. Only the first 10 rows are measured, so longer text further down
// does not widen a column.
void TfusConnectWinList::AutoSizeGridColumns(QTableWidget *grid)
{
    const int measured = std::min(grid->rowCount(), 10);
    const QFontMetrics fm(grid->font());
    QFont captionFont = grid->font();
    captionFont.setBold(true);
    const QFontMetrics captionFm(captionFont);
    // The item view's own text margins.
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    const int line = grid->showGrid() ? 1 : 0;
    std::vector<int> widths(size_t(grid->columnCount()), 0);
    int sum = 0;
    for (int c = 0; c < grid->columnCount(); ++c) {
        int w = 0;
        // Row 0 is measured in bold because paintCaptionRow draws it so; the normal font would
        // come out too narrow.
        for (int r = 0; r < measured; ++r)
            w = std::max(w, (r == 0 ? captionFm : fm).horizontalAdvance(CellText(grid, c, r)));
        w += margins;
        widths[size_t(c)] = w + line;
        grid->setColumnWidth(c, w + line + 4);
        sum += w + line + 4;
    }
    const int avail = grid->viewport()->width();
    // With 9 columns needing 600 pixels in a viewport of 1005, each gets 405 / 9 = 45 more. If the
    // columns already fill the width, or there are none, the share is 0, which also avoids
    // dividing by zero.
    const int extra = grid->columnCount() > 0 && sum < avail ? (avail - sum) / grid->columnCount() : 0;
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, widths[size_t(c)] + extra + 3);
    emit Repaint();
}

}  // namespace quorvel::acquisition
