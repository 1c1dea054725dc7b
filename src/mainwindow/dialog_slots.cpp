#include "mainwindow/dialog_slots.h"

namespace tessel {

void DialogSlots::Show(Slot slot) {
    Entry& e = entries_.at(slot);
    if (!e.make) return;
    if (e.dialog.isNull()) {
        e.closedByFrame = false;
        e.dialog = e.make();
    }
    e.dialog->exec();
    // Closed through its frame: it has unloaded itself, the next opening loads a new one.
    if (e.closedByFrame) Discard(slot);
}

void DialogSlots::Discard(Slot slot) {
    Entry& e = entries_.at(slot);
    delete e.dialog.data();
    e.dialog.clear();
    e.closedByFrame = false;
}

void DialogSlots::DiscardAll() {
    for (int s = 0; s < kSlotCount; ++s) Discard(static_cast<Slot>(s));
}

}  // namespace tessel
