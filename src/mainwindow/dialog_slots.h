// The dialogs the main window owns. Each slot holds the loaded instance, if
// any, and the factory that loads a new one: constructing a dialog is its Load,
// destroying it unloads it (it writes its place).
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

namespace tessel {

class DialogSlots {
public:
    // Also the order in which they are unloaded.
    enum Slot { Default, Option, About };
    static constexpr int kSlotCount = 3;

    DialogSlots() = default;
    DialogSlots(const DialogSlots&) = delete;
    DialogSlots& operator=(const DialogSlots&) = delete;
    ~DialogSlots() { DiscardAll(); }

    // D is a dialog with a signal unloaded(), raised when it is closed through
    // its frame; such a dialog is discarded once its modal run has ended.
    template <typename D>
    void SetFactory(Slot slot, std::function<D*()> make) {
        Entry& e = entries_.at(slot);
        e.make = [make = std::move(make), flag = &e.closedByFrame]() -> QDialog* {
            D* dialog = make();
            QObject::connect(dialog, &D::unloaded, dialog, [flag] { *flag = true; });
            return dialog;
        };
    }

    // The loaded instance, or null.
    QDialog* Loaded(Slot slot) const { return entries_.at(slot).dialog.data(); }

    // Loads the dialog when it is not loaded, then shows it modally. A slot
    // without a factory does nothing.
    void Show(Slot slot);

    // Unloads and destroys the dialog; one that is not loaded is left alone.
    void Discard(Slot slot);
    // The three, in slot order.
    void DiscardAll();

private:
    struct Entry {
        std::function<QDialog*()> make;
        QPointer<QDialog> dialog;
        bool closedByFrame = false;
    };
    std::array<Entry, kSlotCount> entries_;
};

}  // namespace tessel
