#include "cli/check_runner.h"

#include "platform/text_codec.h"

#include <QDir>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archivers/common/thread_budget.h"
#include "check/file_filter.h"
#include "cli/record_check.h"
#include "platform/message_boxes.h"

namespace tessel::cli {

namespace {

// A module that reports itself busy cannot show a box here: the text goes to stderr.
class StderrMessages final : public platform::MessageBoxes {
public:
    void showOk(const QString& text) override { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }
    bool askYesNo(const QString& text) override {
        showOk(text);
        return false;
    }
};

// A result no module gives: the worker checking the archive ended before it answered.
constexpr InspectResult kWorkerLost = -9;

// What a path names, by its bytes (Qt's own file classes would read a name
// that is not UTF-8 as another name).
enum class Kind { Missing, File, Directory, Other };

Kind KindOf(const QString& path, bool followLinks = true) {
    struct stat st {};
    const QByteArray name = platform::ToAnsi(path);
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) return Kind::Missing;
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    return Kind::Other;
}

QString Absolute(const QString& path) {
    return QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}

void CollectDirectory(const QString& dir, bool recursive, const QString& pattern, QStringList& out) {
    QStringList files, dirs;
    if (DIR* d = ::opendir(platform::ToAnsi(dir).constData())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;  // hidden entries, as the window's file list leaves them out
            const QString name = platform::FromAnsi(e->d_name);
            const QString full = dir + QLatin1Char('/') + name;
            // Linked directories are not followed, so a link loop cannot make the walk endless.
            const Kind kind = KindOf(full);
            if (kind == Kind::File && MatchesFilePattern(name, pattern)) files << full;
            else if (recursive && kind == Kind::Directory && KindOf(full, false) == Kind::Directory) dirs << full;
        }
        ::closedir(d);
    }
    auto byName = [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(files.begin(), files.end(), byName);
    std::sort(dirs.begin(), dirs.end(), byName);
    out << files;
    for (const QString& sub : dirs) CollectDirectory(sub, recursive, pattern, out);
}

}  // namespace

CollectOutcome CollectArchives(const QStringList& paths, bool recursive, const QString& pattern) {
    CollectOutcome out;
    for (const QString& p : paths) {
        switch (KindOf(p)) {
            case Kind::Directory: CollectDirectory(Absolute(p), recursive, pattern, out.files); break;
            case Kind::File: out.files << Absolute(p); break;
            default: out.missing << p; break;  // a FIFO or device is no archive file either
        }
    }
    return out;
}

CheckRecord CheckOne(const Settings& settings, ArchiverSet& archivers, const QString& path, InspectLevel level) {
    Settings noMove = settings;
    noMove.Dir_Out_Yuko = false;
    MemoryCheckLog log;
    StderrMessages messages;
    CheckEngine engine(noMove, archivers, log, messages);
    CheckRecord r;
    r.path = path;
    r.level = level;
    r.value = engine.InspectArchive(path, level);
    r.result = engine.lastResult();
    if (auto f = engine.lastFormat()) {
        r.format = QString::fromLatin1(InfoOf(*f).name);
        r.report = engine.ArcOutput().trimmed();
    }
    r.lines = log.lines();
    return r;
}

void MoveIfDue(const Settings& settings, ArchiverSet& archivers, CheckRecord& record) {
    if (!settings.Dir_Out_Yuko) return;  // moving is off: the move step would change nothing
    MemoryCheckLog log;
    StderrMessages messages;
    CheckEngine engine(settings, archivers, log, messages);
    record.value = engine.MoveAbnormalArchive(record.path, record.level, record.result, record.value);
    record.moved = engine.lastMoved();
    record.lines << log.lines();
}

int RunWorker(const Settings& settings, ArchiverSet& archivers, InspectLevel level, const RecordUse& use) {
    // Our own input buffer, so that in_avail() tells whether more jobs are already here.
    std::ios::sync_with_stdio(false);
    std::string line;
    int unsent = 0;
    while (std::getline(std::cin, line)) {
        qsizetype index = 0;
        QString path;
        if (!ParseJobLine(QByteArray::fromStdString(line), index, path)) continue;
        const QByteArray out = AnswerLine(index, CheckRecorded(settings, archivers, path, level, use));
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        // Answers go out together while more jobs are waiting; before the worker
        // would wait for input, everything it has is sent.
        // A few at a time, so the checker can queue more jobs while this one works.
        if (++unsent >= 4 || std::cin.rdbuf()->in_avail() <= 0) {
            std::fflush(stdout);
            unsent = 0;
        }
    }
    return 0;
}

namespace {

class OrderedSink {
public:
    OrderedSink(const Settings& settings, ArchiverSet& archivers, qsizetype total, const RecordSink& sink)
        : settings_(settings), archivers_(archivers), results_(static_cast<size_t>(total)), sink_(sink) {}

    void put(qsizetype index, CheckRecord record) {
        results_[static_cast<size_t>(index)] = std::move(record);
        while (next_ < results_.size() && results_[next_]) {
            // Moves happen in input order, so the same name twice behaves as in a single run.
            MoveIfDue(settings_, archivers_, *results_[next_]);
            sink_(*results_[next_]);
            results_[next_].reset();
            ++next_;
        }
    }

private:
    const Settings& settings_;
    ArchiverSet& archivers_;
    std::vector<std::optional<CheckRecord>> results_;
    size_t next_ = 0;
    const RecordSink& sink_;
};

class WorkerPool {
public:
    WorkerPool(const QStringList& files, InspectLevel level, const QString& program, const QStringList& extraArgs,
               OrderedSink& sink)
        : files_(files), level_(level), program_(program), extraArgs_(extraArgs), sink_(sink) {
        for (qsizetype i = 0; i < files_.size(); ++i) queue_.push_back(i);
    }

    void run(int jobs) {
        const int n = static_cast<int>(std::min<qsizetype>(jobs, files_.size()));
        // Each worker tests members on its share of the cores, so the workers
        // together never run more threads than there are cores.
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QString::fromLatin1(arc::kModuleThreadsVariable),
                    QString::number(arc::ThreadsPerWorker(arc::MachineCores(), static_cast<unsigned>(n))));
        for (int i = 0; i < n; ++i) startWorker();
        if (done_ < files_.size()) loop_.exec();
    }

private:
    // Several jobs stay queued at each worker, so a worker never waits for the
    // next one to be sent after it answered.
    static constexpr size_t kInFlight = 16;

    struct Worker {
        std::unique_ptr<QProcess> process;
        QByteArray pending;
        std::deque<qsizetype> jobs;  // sent, not yet answered, in the order sent
        bool inputClosed = false;
    };

    void startWorker() {
        auto w = std::make_shared<Worker>();
        w->process = std::make_unique<QProcess>();
        w->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcess* p = w->process.get();
        p->setProcessEnvironment(env_);
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, w] { onOutput(*w); });
        QObject::connect(p, &QProcess::finished, p, [this, w](int, QProcess::ExitStatus) { onFinished(w); });
        p->start(program_,
                 QStringList{QStringLiteral("--worker"), QStringLiteral("--level"), LevelName(level_)} + extraArgs_);
        workers_.push_back(w);
        feed(*w);
    }

    void feed(Worker& w) {
        QByteArray batch;
        while (w.jobs.size() < kInFlight && !queue_.empty()) {
            const qsizetype index = queue_.front();
            queue_.pop_front();
            w.jobs.push_back(index);
            batch += JobLine(index, files_[index]);
        }
        if (!batch.isEmpty()) w.process->write(batch);
        if (w.jobs.empty() && queue_.empty() && !w.inputClosed) {
            w.inputClosed = true;
            w.process->closeWriteChannel();  // the worker ends when its input does
        }
    }

    void onOutput(Worker& w) {
        w.pending += w.process->readAllStandardOutput();
        qsizetype nl;
        while ((nl = w.pending.indexOf('\n')) >= 0) {
            const QByteArray line = w.pending.left(nl);
            w.pending.remove(0, nl + 1);
            qsizetype index = -1;
            CheckRecord r;
            if (!ParseAnswerLine(line, index, r)) continue;
            if (w.jobs.empty() || index != w.jobs.front()) continue;  // not an answer to what was asked
            w.jobs.pop_front();
            r.path = files_[index];
            finish(index, std::move(r));
        }
        feed(w);
    }

    void onFinished(const std::shared_ptr<Worker>& w) {
        onOutput(*w);
        if (w->jobs.empty()) return;
        // The worker died on its current archive: report that one, hand the rest
        // to a fresh worker.
        const qsizetype index = w->jobs.front();
        w->jobs.pop_front();
        for (auto it = w->jobs.rbegin(); it != w->jobs.rend(); ++it) queue_.push_front(*it);
        w->jobs.clear();
        CheckRecord r;
        r.path = files_[index];
        r.level = level_;
        r.result = kWorkerLost;
        r.value = 1;
        r.lines << QStringLiteral("[ ") + DisplayPath(r.path, kNativeStyle).value_or(QString()) +
                       QStringLiteral(" ]")
                << VerdictText(r.result);
        r.report = QStringLiteral("the checking process ended before it answered");
        finish(index, std::move(r));
        if (!queue_.empty()) startWorker();
    }

    void finish(qsizetype index, CheckRecord r) {
        sink_.put(index, std::move(r));
        if (++done_ == files_.size()) loop_.quit();
    }

    const QStringList& files_;
    InspectLevel level_;
    QString program_;
    QStringList extraArgs_;
    QProcessEnvironment env_;
    OrderedSink& sink_;
    std::vector<std::shared_ptr<Worker>> workers_;
    std::deque<qsizetype> queue_;
    qsizetype done_ = 0;
    QEventLoop loop_;
};

}  // namespace

void RunChecks(const Settings& settings, ArchiverSet& archivers, const QStringList& files, InspectLevel level,
               int jobs, const QString& workerProgram, const RecordUse& use, const RecordSink& sink) {
    OrderedSink ordered(settings, archivers, files.size(), sink);
    if (jobs <= 1 || files.size() <= 1) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            ordered.put(i, CheckRecorded(settings, archivers, files[i], level, use));
        }
        return;
    }
    WorkerPool pool(files, level, workerProgram, use.WorkerArguments(), ordered);
    pool.run(jobs);
}

}  // namespace tessel::cli
