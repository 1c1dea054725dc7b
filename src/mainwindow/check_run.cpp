// The check run of the main window: the engine works on its own thread, one
// archive after another, while this thread keeps the window alive and shows
// the run's progress a few tens of times a second rather than after every
// archive.
//
// What a cancel means: the run ends after the archives the window has shown
// begun when the press is taken, and after no other. The engine begins nothing
// while the window serves its events (where a press is taken), and every
// showing first takes all that the engine has begun.
#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <utility>
#include <vector>

#include "check/inspect_worker.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/list_rows.h"
#include "mainwindow/log_list.h"
#include "mainwindow/stall_watch.h"
#include "platform/bytes_read.h"
#include "platform/directory_list.h"
#include "platform/file_list.h"
#include "platform/file_lookup.h"
#include "platform/panel3d.h"

namespace tessel {

namespace {

const QString kRunFinished = QStringLiteral(u"全て終了しました");
const QString kRunCancelled = QStringLiteral(u"中断しました");
// Logged once of an archive whose check has read nothing for the stall time.
// The module works in this process and cannot be stopped from here: the run
// waits on, and the window stays alive.
const QString kTakingLong = QStringLiteral(u"　この圧縮ファイルの検査に時間がかかっています");

// The longest the window goes without serving its message loop during a run.
constexpr std::chrono::milliseconds kServeInterval{30};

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
    if (!running_) return;
    // The press is taken at once; the button says so until the archive under
    // way ends the run, and the window shows which archive that is.
    btnCancel_->setEnabled(false);
    if (showRun_) showRun_();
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
    std::vector<int> doneUnshown;                      // deselected on the next showing
    std::vector<std::pair<int, int>> finishedUnshown;  // entry and value, announced on the next showing
    int announced = 0;                                 // entries whose beginning has been announced
    // No archive is begun once a cancel is asked for: the run ends after the one under way.
    InspectWorker worker(settings_, archivers_, seams_.messages, &cancelRequested_);
    int handed = 0;  // entries handed to the worker
    StallWatch stall(stallTime_);

    // The run's changes reach the window together: new log lines, the entries
    // that are done, and the entry under way (or next) as the list's first
    // visible line. Then the run's events, in their order, each once the window
    // shows what it tells.
    bool showing = false;
    auto show = [&] {
        if (showing) return;  // a press from a handler of the events below
        showing = true;
        const InspectWorker::Progress progress = worker.TakeProgress();
        AddLogLines(*lstExec_, progress.lines);
        DeselectRows(ltbKaitouIn_, doneUnshown);
        doneUnshown.clear();
        const bool underWay = progress.begun > progress.finished;
        const int top = underWay ? progress.begun - 1 : progress.finished;
        if (top < total) ltbKaitouIn_->scrollToItem(ltbKaitouIn_->item(top), QAbstractItemView::PositionAtTop);
        const bool stalled = underWay && stall.Stalled(top, progress.begunAt, platform::BytesReadSoFar(), Clock::now());
        if (stalled) AddLogLine(*lstExec_, kTakingLong);
        for (const auto& [entry, value] : std::exchange(finishedUnshown, {})) {
            while (announced <= entry) emit archiveBegun(announced++);
            emit archiveFinished(entry, value);
        }
        while (announced < progress.begun) emit archiveBegun(announced++);
        if (stalled) emit archiveTakingLong(top);
        showing = false;
    };
    showRun_ = show;
    Clock::time_point lastServed = Clock::now() - kServeInterval;  // the first entry yields
    // Whatever is taken while the window serves its events (a press) finds it
    // showing all that was begun: the engine begins nothing meanwhile.
    auto serve = [&] {
        worker.Hold();
        show();
        platform::YieldToMessageLoop();
        if (cancelRequested_) handed -= worker.Withdraw();
        worker.Resume();
        lastServed = Clock::now();
    };

    // The next archive is handed over ahead only where it pays: while the
    // archives take less than a serve, so that the engine does not wait for the
    // window after each. A longer one gains nothing by it.
    bool ahead = false;
    for (int i = 0; i < total; ++i) {
        if (Clock::now() - lastServed >= kServeInterval) serve();
        // A cancel taken inside a message box: what was handed over and not begun is taken back.
        if (cancelRequested_) handed -= worker.Withdraw();
        if (i >= handed) {
            if (cancelRequested_) break;
            worker.Start(EntryPath(ltbKaitouIn_, handed++), level);
        }
        if (ahead && !cancelRequested_ && handed < total && handed <= i + 1) {
            worker.Start(EntryPath(ltbKaitouIn_, handed++), level);
        }
        std::optional<int16_t> value;
        while (!(value = worker.Wait(lastServed + kServeInterval - Clock::now(), show))) {
            serve();
            if (i >= handed) break;  // taken back by a cancel before it was begun
        }
        if (!value) break;
        ahead = worker.LastDuration() < kServeInterval;
        finishedUnshown.emplace_back(i, *value);
        if (*value == 0) {
            done[static_cast<size_t>(i)] = true;
            doneUnshown.push_back(i);
        }
    }
    show();
    showRun_ = nullptr;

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
