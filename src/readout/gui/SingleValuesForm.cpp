/*
 * Sends single read and write orders typed into a memo and collects their results in a grid. A
 * click takes the line under the caret, passes it with the link to the esvalues console functions,
 * adds the returned row to the grid and shows an error text last. Two flags in ReadoutContext are
 * shared state: gbo_RW_Parametric marks an order in progress, gbo_RW_Parametric_File a run from a
 * file. With paramMOdbusChaked set, reading does nothing and writing goes to the Modbus poll
 * instead. The grid code sits in two free functions that work on whatever table they are given.
 */
#include "readout/gui/SingleValuesForm.h"

#include "common/gui/MessageDlgCenter.h"
#include "platform/AppFolder.h"
#include "readout/ModbusPoll.h"
#include "readout/ReadoutContext.h"
#include "readout/SingleValues.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace quorvel::readout {

TfrmESValue::TfrmESValue(ReadoutContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("Чтение-запись отдельных значений"));
    // The four blank rows are used up first: as long as every result has a status text, the fifth
    // one is the first to add a row.
    sgResults = new QTableWidget(4, 5, this);
    SetupResultsGrid(sgResults);

    btRead = new QPushButton(QStringLiteral("Считать"), this);
    btWrite = new QPushButton(QStringLiteral("Записать"), this);
    btExecute = new QPushButton(QStringLiteral("Выполнить"), this);
    btFromFile = new QPushButton(QStringLiteral("Из файла"), this);
    btExit = new QPushButton(QStringLiteral("Выход"), this);
    lblCommand = new QLabel(QStringLiteral("Команды:"), this);
    memCommand = new QPlainTextEdit(this);
    // Without wrapping, one visible line is one text block, which is the unit caretLine() reads.
    memCommand->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btRead, btWrite, btExecute, btFromFile})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btExit);
    auto *commands = new QVBoxLayout;
    commands->addWidget(lblCommand);
    commands->addWidget(memCommand);
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(commands, 1);
    bottom->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sgResults, 3);
    layout->addLayout(bottom, 2);
    resize(620, 440);

    connect(btRead, &QPushButton::clicked, this, &TfrmESValue::btReadClick);
    connect(btWrite, &QPushButton::clicked, this, &TfrmESValue::btWriteClick);
    connect(btExecute, &QPushButton::clicked, this, &TfrmESValue::btExecuteClick);
    connect(btFromFile, &QPushButton::clicked, this, &TfrmESValue::btFromFileClick);
    connect(btExit, &QPushButton::clicked, this, &TfrmESValue::btExitClick);

    // Both hooks may be replaced or emptied from outside, so the callers test them before use.
    showError = [](const QString &text) { common::MessageDlgCenter(text, common::MsgDlgType::Error, QMessageBox::Ok); };
    chooseFile = [this](const QString &folder) { return QFileDialog::getOpenFileName(this, QString(), folder); };

    // FormCreate
    m_ctx.gbo_RW_Parametric = false;
    btRead->show();
    btFromFile->show();
}

void TfrmESValue::setButtons(bool enabled)
{
    for (QPushButton *b : {btRead, btWrite, btExecute})
        b->setEnabled(enabled);
}

QString TfrmESValue::caretLine() const
{
    return memCommand->textCursor().block().text().trimmed();
}

// Without the file flag, a set gbo_RW_Parametric refuses the order and the buttons are unlocked
// again. With the file flag on, this method neither tests nor clears gbo_RW_Parametric and returns
// with the three buttons still disabled, so unlocking is left to the code that set the flag.
void TfrmESValue::runOrder(bool write)
{
    setButtons(false);
    const bool fromFile = m_ctx.gbo_RW_Parametric_File;
    if (!fromFile) {
        if (m_ctx.gbo_RW_Parametric) {
            setButtons(true);
            return;
        }
        m_ctx.gbo_RW_Parametric = true;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    // Catching here lets the flag, the buttons and the cursor be restored below. After a throw no
    // row is added, while an error that comes back in r.error still gets its row.
    try {
        const QString line = caretLine();
        const esvalues::TConsoleResult r = write ? esvalues::ConsoleWrite(link, line) : esvalues::ConsoleRead(link, line);
        Add2Grid(r.row);
        error = r.error;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!fromFile) {
        setButtons(true);
        m_ctx.gbo_RW_Parametric = false;
    }
    // Qt stacks override cursors, so the one set above needs exactly one restore. It comes before
    // the message, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty() && showError)
        showError(error);
}

void TfrmESValue::btReadClick()
{
    if (m_ctx.paramMOdbusChaked)
        return;
    runOrder(false);
}

void TfrmESValue::btWriteClick()
{
    if (!m_ctx.paramMOdbusChaked) {
        runOrder(true);
        return;
    }
    // Modbus: the next entry of the poll.
    TModbusPoll &poll = m_ctx.modbusPoll();
    // The address moves on by 2 before the write call and stops once it is above 295: 293 becomes
    // 295, then 297, and stays there.
    if (poll.perviiraz && poll.nextadr <= 295)
        poll.nextadr += 2;
    if (link)
        poll.WriteValuemodebus(*link);
}

void TfrmESValue::btFromFileClick()
{
    if (min_State != 0) {
        m_ctx.gbo_RW_Parametric = false;
        m_ctx.gbo_RW_Parametric_File = false;
        mbo_Break = true;
        return;
    }
    // With an order still marked as running, the click only drops both flags and unlocks the
    // buttons; no file is asked for.
    if (m_ctx.gbo_RW_Parametric) {
        btFromFile->setText(QStringLiteral("Из файла"));
        m_ctx.gbo_RW_Parametric = false;
        m_ctx.gbo_RW_Parametric_File = false;
        setButtons(true);
        return;
    }
    m_ctx.gbo_RW_Parametric = true;
    m_ctx.gbo_RW_Parametric_File = true;
    if (chooseFile)
        chooseFile(platform::appFolder());
    btFromFile->setText(QStringLiteral("Из файла"));
    setButtons(true);
    mbo_Break = false;
    min_State = 0;
    m_ctx.gbo_RW_Parametric = false;
    m_ctx.gbo_RW_Parametric_File = false;
}

void TfrmESValue::btExitClick()
{
    mbo_Break = true;
    close();
}

void TfrmESValue::Add2Grid(const QString &text)
{
    Add2Grid(esvalues::RowCells(text));
}

void TfrmESValue::Add2Grid(const QStringList &cells)
{
    // The qualifier is needed because the member functions of the same name hide the free one.
    readout::Add2Grid(sgResults, cells);
}

void SetupResultsGrid(QTableWidget *grid)
{
    // Labels reach only columns that exist, so the table must have its five columns before this
    // call.
    grid->setHorizontalHeaderLabels({QStringLiteral("Статус"), QStringLiteral("Код"), QStringLiteral("Команда"),
                                     QStringLiteral("Адрес"), QStringLiteral("Значение")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 55);
    grid->setColumnWidth(1, 45);
    grid->setColumnWidth(2, 170);
    grid->setColumnWidth(3, 90);
}

void Add2Grid(QTableWidget *grid, const QStringList &cells)
{
    int row = 0;
    while (row < grid->rowCount()) {
        const QTableWidgetItem *status = grid->item(row, 0);
        // A cell never written has no item at all, so a null pointer counts as free just like an
        // empty text. A row written with an empty status is therefore overwritten by the next
        // call.
        if (!status || status->text().isEmpty())
            break;
        ++row;
    }
    if (row == grid->rowCount())
        grid->insertRow(row);
    // value() gives an empty string past the end, so a short list leaves blank cells, and a sixth
    // field is ignored. The table owns the new items and deletes those they replace.
    for (int col = 0; col < 5; ++col)
        grid->setItem(row, col, new QTableWidgetItem(cells.value(col)));
    grid->selectRow(row);
}

}  // namespace quorvel::readout
