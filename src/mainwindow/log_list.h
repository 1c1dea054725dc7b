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
    void clear() override { QListWidget::clear(); }
    QStringList lines() const override;
    void appendLines(const QStringList& lines) override { addItems(lines); }
    void removeFirstLines(int n) override;
    // Brings the selected (newest) line into view; the paint follows with the next event round.
    void repaint() override;
};

}  // namespace tessel
