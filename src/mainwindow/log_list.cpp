#include "mainwindow/log_list.h"

#include <algorithm>

namespace tessel {

LogList::LogList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // A verdict cut to "..." would hide what went wrong: long lines scroll instead.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int LogList::selectedIndex() const {
    const QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : row(items.constFirst());
}

void LogList::select(int index) {
    if (index >= 0 && index < count()) {
        setCurrentRow(index);
    } else {
        clearSelection();
    }
}

void LogList::append(const QString& line) { addItem(line); }

void LogList::removeFirst() { removeFirstLines(1); }

void LogList::removeFirstLines(int n) {
    n = std::min(n, count());
    if (n > 0) model()->removeRows(0, n);
}

QStringList LogList::lines() const {
    QStringList out;
    out.reserve(count());
    for (int k = 0; k < count(); ++k) out << item(k)->text();
    return out;
}

void LogList::repaint() {
    if (QListWidgetItem* it = currentItem()) scrollToItem(it);
    viewport()->update();
}

}  // namespace tessel
