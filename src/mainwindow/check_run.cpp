// The check run of the main window: the engine works on its own thread, one
// archive after another, while this thread keeps the window alive and shows
// the run's progress a few tens of times a second rather than after every
// archive.
#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <vector>

#include "check/inspect_worker.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/list_rows.h"
#include "mainwindow/log_list.h"
#include "platform/directory_list.h"
#include "platform/file_list.h"
#include "platform/file_lookup.h"
#include "platform/panel3d.h"

namespace tessel {

namespace {

const QString kRunFinished = QStringLiteral(u"全て終了しました");
const QString kRunCancelled = QStringLiteral(u"中断しました");

// The longest the window goes without serving its message loop during a run.
constexpr std::chrono::milliseconds kServeInterval{30};

// Archives handed to the engine's thread beyond the one it is checking, so it
// goes on to the next without waiting for this thread to take the last value.
constexpr int kHandedAhead = 1;

}  // namespace

void frmMain::setLocked(bool locked) {
    if (locked) {
        for (QPushButton* b : btnUnall_) b->setEnabled(false);
    }
    pnlLeft_->setEnabled(!locked);
    pnlRight_->setEnabled(!locked);
    for (QAction* a : {mnuFont_, mnuAbout_, mnuDefault_, mnuOption_, mnuExit_, mnuHelp_, mnuLog_->menuAction()}) {
        a->setEnabled(!locked);
    }
}

void frmMain::RequestCancel() {
    cancelRequested_ = true;
    // The press is taken at once; the button says so until the archive under way ends the run.
    if (running_) btnCancel_->setEnabled(false);
}

void frmMain::RunCheck(InspectLevel level) {
    using Clock = std::chrono::steady_clock;
    if (running_) return;
    running_ = true;
    setLocked(true);
    lstExec_->clear();
    flbFileIn_->clearSelection();
    btnCancel_->setEnabled(true);
    ltbKaitouIn_->selectAll();

    const int total = ltbKaitouIn_->count();
    std::vector<bool> done(static_cast<size_t>(total), false);
    std::vector<int> doneUnshown;  // deselected on the next showing
    int current = 0;
    // No archive is begun once a cancel is asked for: the run ends after the one under way.
    InspectWorker worker(settings_, archivers_, seams_.messages, &cancelRequested_);
    int handed = 0;  // entries handed to the worker

    // The run's changes reach the window together: new log lines, the entries
    // that are done, and the entry under way as the list's first visible line.
    auto show = [&] {
        AddLogLines(*lstExec_, worker.TakeLines());
        DeselectRows(ltbKaitouIn_, doneUnshown);
        doneUnshown.clear();
        if (current < total) ltbKaitouIn_->scrollToItem(ltbKaitouIn_->item(current), QAbstractItemView::PositionAtTop);
    };
    Clock::time_point lastServed = Clock::now() - kServeInterval;  // the first entry yields
    auto serve = [&] {
        show();
        platform::YieldToMessageLoop();
        lastServed = Clock::now();
    };

    for (int i = 0; i < total; ++i) {
        current = i;
        if (Clock::now() - lastServed >= kServeInterval) serve();
        // Between two archives, the one place where a cancel ends the run:
        // what was handed over and not begun is taken back.
        if (cancelRequested_) handed -= worker.Withdraw();
        if (i >= handed) {
            if (cancelRequested_) break;
            worker.Start(EntryPath(ltbKaitouIn_, handed++), level);
        }
        while (!cancelRequested_ && handed < total && handed <= i + kHandedAhead) {
            worker.Start(EntryPath(ltbKaitouIn_, handed++), level);
        }
        std::optional<int16_t> value;
        while (!(value = worker.Wait(lastServed + kServeInterval - Clock::now(), show))) {
            serve();
            // A cancel while waiting: what was not begun is not waited for,
            // this entry itself when the worker had not begun it yet.
            if (cancelRequested_) handed -= worker.Withdraw();
            if (i >= handed) break;
        }
        if (!value) break;
        if (*value == 0) {
            done[static_cast<size_t>(i)] = true;
            doneUnshown.push_back(i);
        }
    }
    show();

    // The entries still selected are kept; the rest are done and go. The
    // selection is cleared first, so the removal has no selection to carry.
    ltbKaitouIn_->clearSelection();
    RemoveRows(ltbKaitouIn_, done);
    AddLogLine(*lstExec_, cancelRequested_ ? kRunCancelled : kRunFinished);
    cancelRequested_ = false;
    btnCancel_->setEnabled(false);
    setLocked(false);
    dlbDirIn_->refresh();
    flbFileIn_->refresh();
    UpdateCheckButtons();
    running_ = false;
    emit checkRunFinished();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

}  // namespace tessel
