// Watches that let the browser's lists follow the file system: a folder whose
// entries change (inotify, given the folder's bytes, so a name that is not
// UTF-8 is watched too) and the table of mounted volumes.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "util/unique_fd.h"

class QSocketNotifier;

namespace tessel::platform {

// Raises changed() once a burst of changes to the watched folder has settled
// (a copy writes many times; the lists are read again once).
class FolderWatch : public QObject {
    Q_OBJECT

public:
    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;
    // Watches this folder instead of the one before; empty stops watching.
    void setFolder(const QString& path);
    // How long after the last change changed() comes.
    static constexpr int kSettleMs = 150;

signals:
    void changed();

private:
    void takeEvents();

    UniqueFd fd_;
    int watch_ = -1;
    QString folder_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer settle_;
};

// Raises changed() when a volume is mounted or unmounted (/proc/self/mountinfo).
class MountWatch : public QObject {
    Q_OBJECT

public:
    explicit MountWatch(QObject* parent = nullptr);
    ~MountWatch() override;

signals:
    void changed();

private:
    UniqueFd fd_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tessel::platform
