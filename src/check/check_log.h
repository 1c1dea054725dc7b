// The check log: a list of lines with at most one selected. The main window's
// list implements it; MemoryCheckLog serves headless use and tests.
#pragma once

#include <QString>
#include <QStringList>

namespace tessel {

class CheckLog {
public:
    virtual ~CheckLog() = default;
    virtual int count() const = 0;
    virtual int selectedIndex() const = 0;  // -1 when nothing is selected
    virtual void select(int index) = 0;
    virtual void append(const QString& line) = 0;
    virtual void removeFirst() = 0;
    virtual void clear() = 0;
    virtual QStringList lines() const = 0;
    virtual void repaint() {}
    // Many lines at once; a list that can do better than one by one says so here.
    virtual void appendLines(const QStringList& lines) {
        for (const QString& line : lines) append(line);
    }
    virtual void removeFirstLines(int n) {
        for (int k = 0; k < n; ++k) removeFirst();
    }
};

// Never holds more than this many lines: from then on each new line drops the oldest.
inline constexpr int kLogCapSelectedIndex = 30001;

// Appends one line and keeps the newest selected.
void AddLogLine(CheckLog& log, const QString& text);
// The same for many lines, with one append, one trim and one repaint: the log
// ends exactly as after AddLogLine for each line in turn.
void AddLogLines(CheckLog& log, const QStringList& lines);

class MemoryCheckLog : public CheckLog {
public:
    int count() const override { return static_cast<int>(lines_.size()); }
    int selectedIndex() const override { return selected_; }
    void select(int index) override { selected_ = (index >= 0 && index < count()) ? index : -1; }
    void append(const QString& line) override { lines_.append(line); }
    void removeFirst() override { removeFirstLines(1); }
    void clear() override {
        lines_.clear();
        selected_ = -1;
    }
    QStringList lines() const override { return lines_; }
    void appendLines(const QStringList& lines) override { lines_.append(lines); }
    void removeFirstLines(int n) override;

private:
    QStringList lines_;
    int selected_ = -1;
};

}  // namespace tessel
