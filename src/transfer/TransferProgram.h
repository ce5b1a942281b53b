#pragma once

// The data transfer program without its window: the command line and the pages it selects, the caption,
// the period menu and check, the search in the source tree and the moves between the source tree and the
// tree of chosen objects.

#include <QDate>
#include <QString>
#include <QStringList>

namespace quorvel::common {
class TreeItem;
class TreeView;
}  // namespace quorvel::common

namespace quorvel::transfer {

inline const QString kTransferBadArgumentsText =
    QStringLiteral("КВОРВЕЛ-Перенос данных - ошибка: неправильно указаны параметры!");
inline const QString kTransferTitle = QStringLiteral("КВОРВЕЛ - перенос данных");
inline const QString kTransferInitialCaption = QStringLiteral("КВОРВЕЛ - Перенос данных");
// Class of the analysis program's main window, told after every import.
inline const QString kAnalysisWindowClass = QStringLiteral("TQuorvel_DataAnForm");
inline constexpr int WM_DATA_CHANGED = 1125;
// Exit code of missing arguments and of a failed start.
inline constexpr int kTransferFailureExitCode = 1;

enum class TTransferAction { None, Export, Import, Migrate };

struct TTransferArguments
{
    bool none = true;  // no argument at all
    QString dbType = QStringLiteral("LocalFB");
    QString encryptedPassword;
    QString action;
    TTransferAction kind = TTransferAction::None;
};

// Positions 1 to 3 ("dbtype\", "encword\", "action\"; prefixes compared exactly); a single argument that
// begins with "action\" is the action. Without an "encword\" argument the enciphered password comes from
// the environment (kEncwordEnvironment).
TTransferArguments ParseTransferArguments(const QStringList &arguments);
// "Migrat" anywhere, "Export" or "Import" whole; letter case ignored.
TTransferAction TransferActionOf(const QString &action);

// "КВОРВЕЛ - " + Экспорт/Импорт/Миграция (Перенос with no page shown) + " данных" + " - Локальная БД"/" - Серверная БД".
QString TransferCaption(bool exportShown, bool importShown, bool migrationShown, const QString &storageType);

// The period menu of the export page: the start of each item and tomorrow as the end.
enum class TDatesMenuItem { AllTime, ThisMonth, ThisAndLastMonth, ThisYear };
struct TDateRange
{
    QDate start;
    QDate end;
};
TDateRange DatesMenuRange(TDatesMenuItem item, const QDate &today);
inline const QString kExportPeriodWarning = QStringLiteral("Начальная дата периода больше конечной!");
inline bool ExportPeriodValid(const QDate &start, const QDate &end) { return start <= end; }

// The search of the source tree: the index (in display order) of the next node after `foundPos` whose text
// contains `text` (letter case ignored); -1 when none is left, so that the next search starts at the top.
int FindNextNodeIndex(const common::TreeView &tree, const QString &text, int foundPos);

// Copies the node with its subtree and its path into the chosen tree, collapsed, sorts the chosen tree and
// selects the copy. Returns the copy.
common::TreeItem *CopyToChosenTree(const common::TreeItem *node, common::TreeView &chosen);
// Removes the node and every ancestor left without children; selects the node after the removed one, else
// the one before it. Returns the selected node (null when none).
common::TreeItem *RemoveFromChosenTree(common::TreeView &chosen, common::TreeItem *node);

// The chosen tree of the object list editor: a copy of the source tree holding only the listed devices
// (DevNum texts) with their customer paths; customers left without nodes go too. The copies share the data
// objects of the source tree.
void InitializeChosenTree(const common::TreeView &source, common::TreeView &chosen, const QStringList &deviceNumbers);
// DevNum of every device node and CustNum of every customer node of the tree, in tree order.
void ChosenNumbers(const common::TreeView &chosen, QStringList &devices, QStringList &customers);

}  // namespace quorvel::transfer
