#pragma once

class QTreeWidget;

namespace quorvel::processing_programs::gui {

// Collapses the whole tree, then expands every node whose depth (0 for the roots) is below `level`, in display
// order. With `bracket` the tree is not redrawn meanwhile and the wait cursor is shown.
void ExpandTreeToLevel(QTreeWidget *tree, int level, bool bracket);

}  // namespace quorvel::processing_programs::gui
