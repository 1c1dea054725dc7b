#include "mainwindow/log_list.h"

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

void LogList::removeFirst() {
    if (count() > 0) delete takeItem(0);
}

QStringList LogList::lines() const {
    QStringList out;
    out.reserve(count());
    for (int k = 0; k < count(); ++k) out << item(k)->text();
    return out;
}

void LogList::repaint() {
    if (QListWidgetItem* it = currentItem()) scrollToItem(it);
    viewport()->repaint();
}

}  // namespace tessel
