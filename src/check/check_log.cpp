#include "check/check_log.h"

namespace tessel {

void AddLogLine(CheckLog& log, const QString& text) {
    const int selected = log.selectedIndex();
    if (selected >= kLogCapSelectedIndex) {
        log.removeFirst();
        log.append(text);
        log.select(selected);
    } else {
        log.append(text);
        log.select(selected + 1);
    }
    log.repaint();
}

void MemoryCheckLog::removeFirst() {
    if (lines_.isEmpty()) {
        return;
    }
    lines_.removeFirst();
    // A list box shifts its selection with the lines.
    if (selected_ >= 0) {
        --selected_;
    }
}

}  // namespace tessel
