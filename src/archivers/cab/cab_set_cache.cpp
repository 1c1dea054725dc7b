#include "archivers/cab/cab_set_cache.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>

#include "archivers/cab/cab_set.h"

namespace tessel::arc::cab {

namespace {

// A stored set serves the rest of the same run: checks of a set's cabinets
// follow each other closely. An older one is decoded again, so that a later
// run reads the files afresh even when their times say nothing changed.
constexpr auto kLifetime = std::chrono::seconds(60);
// Bounds on what is kept; the oldest set goes first.
constexpr size_t kMaxSets = 32;
constexpr size_t kMaxBytes = 16 * 1024 * 1024;
// A file (or directory) written this recently could be written again within
// the same tick of the file system's clock, leaving its times as they are:
// its set is not kept.
constexpr int64_t kRacyNs = 2'000'000'000;

using Clock = std::chrono::steady_clock;

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

struct Entry {
    SetStamp stamp;
    std::shared_ptr<const SetResult> result;
    std::vector<std::pair<Identity, Identity>> ids;  // each cabinet and its directory
    Clock::time_point stored;
    size_t bytes = 0;
};

size_t BytesOf(const SetResult& r) {
    size_t n = sizeof r;
    for (const CabinetPart& p : r.parts) {
        n += sizeof p + p.readFrom.capacity() * sizeof(uint32_t);
        for (const PartLine& l : p.lines) n += sizeof l + l.name.capacity() + l.text.capacity();
    }
    return n;
}

bool Unchanged(const std::vector<std::pair<std::string, FileKey>>& files) {
    for (const auto& [path, key] : files) {
        if (KeyOf(path) != key) return false;
    }
    return true;
}

std::mutex g_mutex;
std::list<Entry> g_entries;  // newest first
size_t g_bytes = 0;

void Drop(std::list<Entry>::iterator it) {
    g_bytes -= it->bytes;
    g_entries.erase(it);
}

}  // namespace

std::optional<FileKey> KeyOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileKey{st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::optional<StoredPart> FindStoredPart(const std::string& path) {
    {
        // The usual run holds no sets: no file is looked at then.
        std::lock_guard lock(g_mutex);
        if (g_entries.empty()) return std::nullopt;
    }
    const std::optional<FileKey> file = KeyOf(path);
    const std::optional<FileKey> dir = KeyOf(DirectoryOf(path));
    if (!file || !dir) return std::nullopt;
    const std::pair<Identity, Identity> id{{file->dev, file->ino}, {dir->dev, dir->ino}};
    std::lock_guard lock(g_mutex);
    const Clock::time_point now = Clock::now();
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
        size_t part = 0;
        while (part < it->ids.size() && it->ids[part] != id) ++part;
        if (part == it->ids.size()) continue;
        const std::vector<std::pair<std::string, FileKey>>& cabinets = it->stamp.cabinets;
        std::vector<std::pair<std::string, FileKey>> readFrom{cabinets.front(), cabinets.back()};
        for (uint32_t k : it->result->parts[part].readFrom) readFrom.push_back(cabinets[k]);
        if (now - it->stored > kLifetime || cabinets[part].second != *file || !Unchanged(readFrom) ||
            !Unchanged(it->stamp.others) || !Unchanged(it->stamp.directories)) {
            Drop(it);
            return std::nullopt;
        }
        return StoredPart{it->result, part};
    }
    return std::nullopt;
}

void StoreSet(SetStamp stamp, std::shared_ptr<const SetResult> result) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    for (const auto* files : {&stamp.cabinets, &stamp.others, &stamp.directories}) {
        for (const auto& [path, key] : *files) {
            if (nowNs - key.mtimeNs < kRacyNs) return;
        }
    }
    Entry e;
    e.bytes = BytesOf(*result);
    if (e.bytes > kMaxBytes || stamp.cabinets.size() != result->parts.size()) return;
    for (const auto& [path, key] : stamp.cabinets) {
        const std::optional<FileKey> dir = KeyOf(DirectoryOf(path));
        if (!dir) return;
        e.ids.push_back({{key.dev, key.ino}, {dir->dev, dir->ino}});
    }
    e.stamp = std::move(stamp);
    e.result = std::move(result);
    e.stored = Clock::now();
    std::lock_guard lock(g_mutex);
    // A set stored again (by a check that ran beside another) replaces the older copy.
    for (auto it = g_entries.begin(); it != g_entries.end();) {
        const auto next = std::next(it);
        for (const auto& id : e.ids) {
            if (std::find(it->ids.begin(), it->ids.end(), id) != it->ids.end()) {
                Drop(it);
                break;
            }
        }
        it = next;
    }
    g_bytes += e.bytes;
    g_entries.push_front(std::move(e));
    while (g_entries.size() > kMaxSets || g_bytes > kMaxBytes) Drop(std::prev(g_entries.end()));
}

}  // namespace tessel::arc::cab
