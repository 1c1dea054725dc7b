#include "archivers/rar/rar_set_cache.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <list>
#include <mutex>

namespace tessel::arc::rar {

namespace {

// Checks of a set's volumes follow each other closely; an older set is decoded again.
constexpr auto kLifetime = std::chrono::seconds(60);
constexpr size_t kMaxSets = 32;
// A file written this recently could change again within its clock's tick.
constexpr int64_t kRacyNs = 2'000'000'000;

using Clock = std::chrono::steady_clock;

struct Entry {
    std::vector<std::pair<std::string, std::optional<VolumeKey>>> volumes;
    std::shared_ptr<const SetReport> report;
    Clock::time_point stored;
};

std::mutex g_mutex;
std::list<Entry> g_entries;  // newest first

}  // namespace

std::optional<VolumeKey> KeyOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return VolumeKey{st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::optional<StoredPart> FindStoredPart(const std::string& path) {
    {
        std::lock_guard lock(g_mutex);
        if (g_entries.empty()) return std::nullopt;
    }
    const std::optional<VolumeKey> key = KeyOf(path);
    if (!key) return std::nullopt;
    std::lock_guard lock(g_mutex);
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
        size_t part = 0;
        while (part < it->volumes.size() && !(it->volumes[part].first == path && it->volumes[part].second == key)) {
            ++part;
        }
        if (part == it->volumes.size()) continue;
        bool same = Clock::now() - it->stored <= kLifetime;
        for (size_t k = 0; same && k < it->volumes.size(); ++k)
            same = KeyOf(it->volumes[k].first) == it->volumes[k].second;
        if (!same) {
            g_entries.erase(it);
            return std::nullopt;
        }
        return StoredPart{it->report, part};
    }
    return std::nullopt;
}

void StoreSet(const std::vector<std::string>& volumes, std::shared_ptr<const SetReport> report) {
    if (volumes.size() != report->parts.size()) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    Entry e;
    for (const std::string& v : volumes) {
        const std::optional<VolumeKey> key = KeyOf(v);
        if (key && nowNs - key->mtimeNs < kRacyNs) return;
        e.volumes.push_back({v, key});
    }
    e.report = std::move(report);
    e.stored = Clock::now();
    std::lock_guard lock(g_mutex);
    for (auto it = g_entries.begin(); it != g_entries.end();) {
        it = it->volumes == e.volumes ? g_entries.erase(it) : std::next(it);
    }
    g_entries.push_front(std::move(e));
    while (g_entries.size() > kMaxSets) g_entries.pop_back();
}

void ClearStoredSets() {
    std::lock_guard lock(g_mutex);
    g_entries.clear();
}

}  // namespace tessel::arc::rar
