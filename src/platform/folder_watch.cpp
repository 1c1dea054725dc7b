#include "platform/folder_watch.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/text_codec.h"

namespace tessel::platform {

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

FolderWatch::FolderWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &FolderWatch::changed);
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // Without inotify (no more instances allowed) the lists are read only when asked.
    if (!fd_) return;
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FolderWatch::takeEvents);
}

FolderWatch::~FolderWatch() { delete notifier_; }

void FolderWatch::setFolder(const QString& path) {
    if (!fd_ || path == folder_) return;
    if (watch_ >= 0) ::inotify_rm_watch(fd_.get(), watch_);
    watch_ = -1;
    folder_ = path;
    settle_.stop();
    if (!path.isEmpty()) watch_ = ::inotify_add_watch(fd_.get(), ToAnsi(path).constData(), kFolderEvents);
}

void FolderWatch::takeEvents() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    ssize_t n;
    while ((n = ::read(fd_.get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events of a watch already replaced tell nothing about the folder now shown.
            if (e->wd == watch_) any = true;
            if (e->wd == watch_ && (e->mask & IN_IGNORED)) watch_ = -1;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    if (any) settle_.start();
}

MountWatch::MountWatch(QObject* parent) : QObject(parent) {
    // The kernel marks the table as changed for poll() with POLLPRI.
    fd_.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd_) return;
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Reading the table to its end clears the mark until the next change.
        char buffer[4096];
        ::lseek(fd_.get(), 0, SEEK_SET);
        while (::read(fd_.get(), buffer, sizeof buffer) > 0) {}
        emit changed();
    });
    char buffer[4096];
    while (::read(fd_.get(), buffer, sizeof buffer) > 0) {}
}

MountWatch::~MountWatch() { delete notifier_; }

}  // namespace tessel::platform
