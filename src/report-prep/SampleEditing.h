#pragma once
// The sample editor's work on its two trees (all objects, the sample), without the window: which nodes may
// enter a sample, copies with their paths, pruning, removal upwards, the area filter and the save checks.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "common/FirebirdDatabase.h"
#include "common/TreeItems.h"

namespace quorvel::report_prep {

// A LIS-200 device, or a node with children.
bool MayEnterSample(const common::TreeItem *node);

// Replaces an earlier copy of the node by a full copy of it and its subtree under its path (the copies share
// the source's objects, which keep their own tree nodes); the copy.
common::TreeItem *CopyNodeWithPath(const common::TreeItem *node, common::TreeView &other);

// Removes, children first, every node that may not enter a sample (folders left empty go too).
void PruneSampleTree(common::TreeView &tree);
// Removes the node and the ancestors it leaves childless; the node to select next (the one after it in tree
// order, else the one before), or none.
common::TreeItem *RemoveSampleNode(common::TreeView &tree, common::TreeItem *node);

// Area numbers of the filter text ("1,,2, 3" gives 1, 2, 3); none when an element is not an integer.
std::optional<QList<int>> ParseAreaNumbers(QString text);
// Devices.DevNum of the areas, in query order.
QList<qint64> DevicesOfAreas(common::FirebirdDatabase &db, const QList<int> &areas);
inline const QString kAreaFilterFailedText =
    QStringLiteral("Не удалось применить фильтр! Проверьте\rправильность списка номеров участков");
inline const QString kAreaFilterEmptyText =
    QStringLiteral("Не найдены узлы по указанному условию фильтра.\rПопробуйте изменить список номеров участков");
// Fills the sample tree with the first source node containing each device's number; the message to show
// (failure or nothing found; the sample unchanged then), empty when applied.
QString ApplyAreaFilter(common::FirebirdDatabase &db, const QString &text, const common::TreeView &source,
                        common::TreeView &target);

// The refusal of a save (caption, text), none when it may go on.
struct SaveRefusal
{
    QString caption, text;
};
std::optional<SaveRefusal> SampleSaveRefusal(const common::TreeView &sample, const QString &name);
// The samples folder + the name's first 30 characters (+ "_yyyy-mm-dd_hh-nn-ss" with the date) + ".xek".
QString SampleFileNameFor(const QString &folder, const QString &name, bool addDate, const QDateTime &now);

// Device types of the non-LIS-200 devices of the tree, first occurrence order.
QStringList ExcludedDeviceTypes(const common::TreeView &source);
// "Исключаемые типы" or "Исключаемые типы отсутствуют".
QString ExcludedTypesCaption(const QStringList &types);

}  // namespace quorvel::report_prep
