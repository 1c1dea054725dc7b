// Whole-list changes of a list box in one pass each, so that their cost grows
// with the list once and not with the list for every row.
#pragma once

#include <vector>

class QListWidget;

namespace tessel {

// One flag per row: whether it is selected.
std::vector<bool> SelectedRows(const QListWidget* list);

// Removes every row whose flag is set, one model call for each run of adjacent
// rows, the last run first.
void RemoveRows(QListWidget* list, const std::vector<bool>& remove);

// Deselects the given rows (in any order) with one call to the selection.
void DeselectRows(QListWidget* list, const std::vector<int>& rows);

}  // namespace tessel
