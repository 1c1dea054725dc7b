#include "check/check_log.h"

#include <algorithm>

namespace tessel {

void AddLogLine(CheckLog& log, const QString& text) { AddLogLines(log, QStringList{text}); }

void AddLogLines(CheckLog& log, const QStringList& lines) {
    if (lines.isEmpty()) return;
    // Line by line, a log whose selection has reached the cap drops its first
    // line for each new one and keeps the selected index; below the cap the
    // selection moves one line down. Only the counts matter, so they are
    // worked out first and the list is changed once.
    int selected = log.selectedIndex();
    int drops = 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (selected >= kLogCapSelectedIndex) {
            ++drops;
        } else {
            ++selected;
        }
    }
    log.appendLines(lines);
    log.removeFirstLines(drops);
    log.select(selected);
    log.repaint();
}

void MemoryCheckLog::removeFirstLines(int n) {
    n = std::min(n, count());
    if (n <= 0) return;
    lines_.remove(0, n);
    // A list box shifts its selection with the lines.
    if (selected_ >= 0) selected_ = std::max(selected_ - n, -1);
}

}  // namespace tessel
