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
};

// Never holds more than this many lines: from then on each new line drops the oldest.
inline constexpr int kLogCapSelectedIndex = 30001;

// Appends one line and keeps the newest selected.
void AddLogLine(CheckLog& log, const QString& text);

class MemoryCheckLog : public CheckLog {
public:
    int count() const override { return static_cast<int>(lines_.size()); }
    int selectedIndex() const override { return selected_; }
    void select(int index) override { selected_ = (index >= 0 && index < count()) ? index : -1; }
    void append(const QString& line) override { lines_.append(line); }
    void removeFirst() override;
    void clear() override {
        lines_.clear();
        selected_ = -1;
    }
    QStringList lines() const override { return lines_; }

private:
    QStringList lines_;
    int selected_ = -1;
};

}  // namespace tessel
