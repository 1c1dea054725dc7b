/*
 * Gathers the volumes of a multi-volume RAR set from the given path's naming scheme,
 * name.partN.rar or name.rar followed by name.r00 onward, and opens and walks each one. OpenSet
 * drives it: SchemeOf gives the path's place in the set, and volumes are opened from the first
 * until the set says it ends or names run out. Each volume's own claims are then checked against
 * its place, and recovery volumes beside it are noted. Join runs last over the finished list and
 * links split members across consecutive volumes. Its parts refer to volumes and entries by index.
 */
#include "archivers/rar/rar_set.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "archivers/kit/name_text.h"

namespace tessel::arc::rar {

namespace {

// Sets longer than this are damage, not volumes (the old scheme ends at .z99).
constexpr size_t kMaxVolumes = 10000;
// Looked ahead past a missing volume for a later one of the set.
constexpr size_t kLookAhead = 2;

// index is 0-based within the set: in the old scheme .rar is 0 and .r00 is 1.
struct Scheme {
    bool parts = false;  // name.partN.rar
    std::string stem;    // everything before ".partN" or the extension's dot
    size_t index = 0;
    size_t width = 1;  // digits of N as written
    bool upper = false;
};

// Only s is folded to lower case, so tail must be given in lower case.
bool IEndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    }
    return true;
}

// Returns nullopt for names that match neither scheme. For example, "a/x.part03.rar" gives parts,
// stem "a/x", width 2 and index 2.
std::optional<Scheme> SchemeOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // The base name needs at least 5 characters, as in "x.rar".
    if (path.size() < nameAt + 5) return std::nullopt;
    // .exe is taken like .rar.
    const bool exe = IEndsWith(path, ".exe");
    Scheme s;
    s.upper = std::isupper(static_cast<unsigned char>(path.back()));
    if (IEndsWith(path, ".rar") || exe) {
        // name.partN.rar
        size_t d = path.size() - 4;
        size_t digits = 0;
        while (d > nameAt && std::isdigit(static_cast<unsigned char>(path[d - 1]))) --d, ++digits;
        // At most 6 digits are taken, and ".part" must lie within the base name.
        if (digits > 0 && digits <= 6 && d >= nameAt + 5 && IEndsWith(path.substr(0, d), ".part")) {
            s.parts = true;
            s.stem = path.substr(0, d - 5);
            s.width = digits;
            const size_t n = std::stoul(path.substr(d, digits));
            // Part numbers count from 1, so .part0 fits no scheme.
            if (n == 0) return std::nullopt;
            s.index = n - 1;
            // The case of built names follows the last letter of "part".
            s.upper = std::isupper(static_cast<unsigned char>(path[d - 1]));
            return s;
        }
        // Any other .rar or .exe name is index 0 of the old scheme.
        s.stem = path.substr(0, path.size() - 4);
        s.index = 0;
        return s;
    }
    // name.r00 .. name.r99, name.s00 .. name.z99
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(path[path.size() - 3])));
    const char d1 = path[path.size() - 2], d2 = path[path.size() - 1];
    if (path[path.size() - 4] != '.' || letter < 'r' || letter > 'z' || !std::isdigit(static_cast<unsigned char>(d1)) ||
        !std::isdigit(static_cast<unsigned char>(d2))) {
        return std::nullopt;
    }
    s.stem = path.substr(0, path.size() - 4);
    // For example, "x.r05" gives 1 + 0 + 5 = 6 and "x.s00" gives 1 + 100 = 101.
    s.index = 1 + static_cast<size_t>(letter - 'r') * 100 + static_cast<size_t>((d1 - '0') * 10 + (d2 - '0'));
    s.upper = std::isupper(static_cast<unsigned char>(path[path.size() - 3]));
    return s;
}

// The inverse of SchemeOf. Part numbers are zero-padded to the width seen, so index 2 with width 2
// gives "03". In the old scheme, index 101 gives k = 100, which is ".s00", and index 0 always gets
// ".rar".
std::string NameOf(const Scheme& s, size_t index) {
    if (s.parts) {
        std::string n = std::to_string(index + 1);
        if (n.size() < s.width) n.insert(0, s.width - n.size(), '0');
        return s.stem + (s.upper ? ".PART" : ".part") + n + (s.upper ? ".RAR" : ".rar");
    }
    if (index == 0) return s.stem + (s.upper ? ".RAR" : ".rar");
    const size_t k = index - 1;
    std::string ext = ".";
    ext += static_cast<char>((s.upper ? 'R' : 'r') + k / 100);
    ext += static_cast<char>('0' + (k % 100) / 10);
    ext += static_cast<char>('0' + k % 10);
    return s.stem + ext;
}

// The base name, passed through NameText for reports.
std::string Base(const std::string& path) {
    const size_t slash = path.rfind('/');
    return NameText(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Opens and walks one volume; not present when it cannot be opened or holds
// no RAR archive at its start.
SetVolume OpenVolume(const std::string& path) {
    SetVolume v;
    v.path = path;
    auto file = std::make_unique<FileReader>();
    // On failure the returned SetVolume holds only its path.
    if (!file->open(path)) return v;
    // Only a signature at offset 0 is looked for.
    const std::optional<std::pair<uint64_t, Generation>> sig = FindSignature(*file, 1);
    if (!sig) return v;
    v.volume = WalkVolume(*file, sig->first, sig->second);
    v.file = std::move(file);
    return v;
}

bool Exists(const std::string& path) {
    FileReader f;
    return f.open(path);
}

// Recovery volumes of the set (.rev) beside it, for the report.
std::vector<std::string> RecoveryVolumes(const Scheme& s) {
    std::vector<std::string> found;
    const size_t slash = s.stem.rfind('/');
    // Uses the stem's directory, or "." when it has none.
    const std::string dir = slash == std::string::npos ? "." : s.stem.substr(0, slash);
    const std::string stem = slash == std::string::npos ? s.stem : s.stem.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return found;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The name must start with the stem's base exactly (case matters) and end in .rev (any
        // case); results are sorted for a stable report order.
        if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 && IEndsWith(name, ".rev")) {
            found.push_back(name);
        }
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}

// Returns entries.size() when a volume holds only service headers.
size_t FirstFile(const std::vector<Entry>& entries) {
    size_t j = 0;
    while (j < entries.size() && entries[j].service) ++j;
    return j;
}

// open carries the member whose latest part says it goes on. A part joins it only when it is the
// first file entry of volume k, says it continues, and the open member's last part is in volume
// k-1 under the same name. For example, "big" split after in x.rar and split before at the start
// of x.r00 gives one member with two parts.
void Join(VolumeSet& set) {
    constexpr size_t kNone = SIZE_MAX;
    size_t open = kNone;  // the member whose last part goes on in the next volume
    auto name = [&](size_t k) { return Base(set.volumes[k].path); };
    for (size_t k = 0; k < set.volumes.size(); ++k) {
        const SetVolume& sv = set.volumes[k];
        // A member cannot be followed past a missing volume. Resetting open makes a continuing
        // member in the next volume report that it starts in the missing one.
        if (!sv.present()) {
            if (open != kNone) set.members[open].unreachable = "goes on in " + name(k) + ", which is missing";
            open = kNone;
            continue;
        }
        const std::vector<Entry>& entries = sv.volume.entries;
        for (size_t j = 0; j < entries.size(); ++j) {
            const Entry& e = entries[j];
            if (e.service) continue;
            const bool first = j == FirstFile(entries);
            bool joined = false;
            if (e.splitBefore && open != kNone && first) {
                const SetMember::Part& last = set.members[open].parts.back();
                if (last.volume + 1 == k && set.volumes[last.volume].volume.entries[last.entry].name == e.name) {
                    set.members[open].parts.push_back({k, j});
                    joined = true;
                }
            }
            if (!joined) {
                if (open != kNone) {
                    set.members[open].broken = {kBrokenHeader,
                                                "goes on in " + name(k) + ", which does not continue it"};
                }
                // A volume-level fault is raised only when the previous volume is present and
                // there was something to continue.
                if (first && k > 0 && set.volumes[k - 1].present() && (open != kNone || e.splitBefore)) {
                    set.faults.push_back({kBrokenHeader, name(k) + " does not continue " + name(k - 1) +
                                                             " (a volume of another set, or out of its order)"});
                }
                SetMember m;
                m.parts.push_back({k, j});
                // At k = 0, or after a present volume, a continuing member is broken rather than
                // unreachable.
                if (e.splitBefore) {
                    if (k > 0 && !set.volumes[k - 1].present()) {
                        m.unreachable = "starts in " + name(k - 1) + ", which is missing";
                    } else {
                        m.broken = {kBrokenHeader, "continued from a volume that does not hold its start"};
                    }
                }
                set.members.push_back(std::move(m));
            }
            // A splitAfter on any entry but a volume's last file entry is caught at the next
            // entry, which is not first, so the member is marked broken.
            open = e.splitAfter ? set.members.size() - 1 : kNone;
        }
        // A member still open after the last volume.
        if (open != kNone && k + 1 == set.volumes.size()) {
            if (set.volumes.size() == 1 && !sv.volume.isVolume) {
                set.members[open].broken = {kBrokenHeader, "said to go on in a next volume, but the archive is none"};
            } else {
                std::optional<std::string> next = VolumeName(sv.path, k + 1);
                set.members[open].unreachable = next ? "goes on in " + Base(*next) + ", which is missing"
                                                     : "goes on in a next volume whose name is not known";
            }
        }
    }
}

}  // namespace

// Gives nullopt at kMaxVolumes or above, for old-scheme indexes above 901, and for paths with no
// scheme. At the path's own index the path itself is returned, keeping its exact spelling, e.g. a
// .exe name.
std::optional<std::string> VolumeName(const std::string& path, size_t index) {
    std::optional<Scheme> s = SchemeOf(path);
    if (!s || index >= kMaxVolumes) return std::nullopt;
    if (!s->parts && index > 1 + 9 * 100) return std::nullopt;
    if (index == s->index) return path;
    return NameOf(*s, index);
}

// 0-based, e.g. "x.r00" gives 1.
std::optional<size_t> VolumeIndex(const std::string& path) {
    std::optional<Scheme> s = SchemeOf(path);
    if (!s) return std::nullopt;
    return s->index;
}

// Takes the given file and walks it from start, which may lie after a stub.
VolumeSet OpenSet(const std::string& path, std::unique_ptr<FileReader> file, uint64_t start, Generation g) {
    VolumeSet set;
    SetVolume given;
    given.path = path;
    given.volume = WalkVolume(*file, start, g);
    given.file = std::move(file);
    const std::optional<Scheme> scheme = SchemeOf(path);
    // A path that is no volume, or whose name fits no scheme, makes a one-volume set; Join still
    // runs to build its members.
    if (!given.volume.isVolume || !scheme) {
        set.volumes.push_back(std::move(given));
        Join(set);
        return set;
    }
    const size_t at = scheme->index;
    // Opens from index 0 even when the given path is later, so earlier volumes are checked too.
    // The given volume is moved in at its own index rather than reopened.
    for (size_t k = 0; k < kMaxVolumes; ++k) {
        // Past the given volume, a present predecessor whose end header says no more volumes
        // follow ends the set.
        if (!set.volumes.empty() && k > at) {
            const SetVolume& prev = set.volumes.back();
            if (prev.present() && prev.volume.ended && !prev.volume.moreVolumes) break;
        }
        SetVolume sv = k == at ? std::move(given) : OpenVolume(NameOf(*scheme, k));
        // For a missing volume after the given one, the next two names are tried. If one exists,
        // the gap is kept and the loop goes on. Otherwise the loop stops, and the gap is recorded
        // only when the previous volume does not end the set cleanly. Missing volumes before the
        // given one are always kept.
        if (!sv.present() && k > at) {
            bool later = false;
            for (size_t a = 1; a <= kLookAhead && !later; ++a) later = Exists(NameOf(*scheme, k + a));
            if (!later) {
                const SetVolume& prev = set.volumes.back();
                if (!prev.present() || !prev.volume.ended || prev.volume.moreVolumes)
                    set.volumes.push_back(std::move(sv));
                break;
            }
        }
        set.volumes.push_back(std::move(sv));
    }
    set.checked = at;
    for (size_t k = 0; k < set.volumes.size(); ++k) {
        const SetVolume& sv = set.volumes[k];
        const std::string name = Base(sv.path);
        if (!sv.present()) {
            set.notes.push_back(name + ", volume " + std::to_string(k + 1) + " of the set, is missing");
            continue;
        }
        const Volume& v = sv.volume;
        // The given volume's own failure is not added here.
        if (k != at && v.failure) set.faults.push_back({v.failure->code, name + ": " + v.failure->reason});
        // At most one of these faults is raised per volume, in this order. Volume numbers are
        // 0-based, so a header number of 2 fits k = 2.
        if (v.generation != g) {
            set.faults.push_back({kBrokenHeader, name + " is of another RAR format, not of this set"});
        } else if (!v.isVolume) {
            set.faults.push_back({kBrokenHeader, name + " is no volume of a set"});
        } else if (v.number && *v.number != k) {
            set.faults.push_back({kBrokenHeader, name + " says it is volume " + std::to_string(*v.number + 1) +
                                                     " of its set, not volume " + std::to_string(k + 1)});
        } else if (k > 0 && v.firstVolume) {
            set.faults.push_back(
                {kBrokenHeader, name + " is the first volume of a set, not volume " + std::to_string(k + 1)});
        } else if (k == 0 && g == Generation::Rar5 && !v.firstVolume) {
            set.faults.push_back({kBrokenHeader, name + " is not the first volume of its set"});
        }
    }
    for (const std::string& rev : RecoveryVolumes(*scheme))
        set.notes.push_back("recovery volume " + NameText(rev) + " found: damage may be repairable");
    Join(set);
    return set;
}

}  // namespace tessel::arc::rar
