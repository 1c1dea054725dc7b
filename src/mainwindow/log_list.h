// The check log list lstExec: a list box that the engine writes through the
// CheckLog interface.
#pragma once

#include <QListWidget>

#include "check/check_log.h"

namespace tessel {

class LogList : public QListWidget, public CheckLog {
    Q_OBJECT

public:
    explicit LogList(QWidget* parent = nullptr);

    int count() const override { return QListWidget::count(); }
    int selectedIndex() const override;
    void select(int index) override;
    void append(const QString& line) override;
    void removeFirst() override;
    void clear() override;
    QStringList lines() const override;
    void appendLines(const QStringList& lines) override;
    void removeFirstLines(int n) override;
    // Brings the selected (newest) line into view; the paint follows with the next event round.
    void repaint() override;

protected:
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Every line is as wide as the widest one, so the horizontal scroll bar
    // reaches the end of every verdict (the list lays out one size for all).
    void Widen(const QStringList& lines);
    int widest_ = 0;
};

}  // namespace tessel
