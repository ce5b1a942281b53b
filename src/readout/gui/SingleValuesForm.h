#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace quorvel::comm {
class TCommClass;
}

namespace quorvel::readout {

struct ReadoutContext;

// Sets up the five-column result grid of a console: titles, whole-row single selection, read-only.
void SetupResultsGrid(QTableWidget *grid);
// Writes the five cells into the first row of `grid` whose status cell is empty (a new row when none) and
// selects it.
void Add2Grid(QTableWidget *grid, const QStringList &cells);

// "Чтение-запись отдельных значений": sends the read or write order of the memo line under the caret over
// the open link and lists the results in the grid.
class TfrmESValue : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmESValue(ReadoutContext &ctx, QWidget *parent = nullptr);

    void btReadClick();
    void btWriteClick();
    void btExecuteClick() {}
    void btFromFileClick();
    void btExitClick();

    // Writes the five ";"-separated fields into the first row whose status cell is empty (a new row when
    // none) and selects it.
    void Add2Grid(const QString &text);
    void Add2Grid(const QStringList &cells);

    // The open link; null while none is open.
    comm::TCommClass *link = nullptr;
    // Shows a message that ends an operation; a modal error box unless replaced.
    std::function<void(const QString &)> showError;
    // Asks for a command file starting in the folder given; a file dialog unless replaced.
    std::function<QString(const QString &folder)> chooseFile;

    QTableWidget *sgResults;
    QPushButton *btRead, *btWrite, *btExecute, *btFromFile, *btExit;
    QLabel *lblCommand;
    QPlainTextEdit *memCommand;

    bool mbo_Break = false;
    int min_State = 0;

private:
    // Runs one console order with the buttons locked; refuses while another one runs.
    void runOrder(bool write);
    void setButtons(bool enabled);
    QString caretLine() const;

    ReadoutContext &m_ctx;
};

}  // namespace quorvel::readout
