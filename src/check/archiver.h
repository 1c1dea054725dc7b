// The five calls of an archiver module, each able to say "could not be called"
// (an empty optional), and the table of the formats.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "archivers/format_table.h"
#include "check/settings_record.h"

namespace tessel {

class Archiver {
public:
    virtual ~Archiver() = default;
    virtual std::optional<int32_t> Main(int32_t window, const QByteArray& command, char* output, int32_t size) = 0;
    virtual std::optional<int32_t> Test(const QByteArray& path, int32_t mode) = 0;
    virtual std::optional<int32_t> Busy() = 0;
    virtual std::optional<int16_t> Version() = 0;
    virtual std::optional<int32_t> Background(int32_t mode) = 0;
};

#define TESSEL_FORMAT_ENUM(Id, ...) Id,
enum class Format { TESSEL_FORMATS(TESSEL_FORMAT_ENUM) };
#undef TESSEL_FORMAT_ENUM
inline constexpr size_t kFormatCount = TESSEL_FORMAT_COUNT;
#define TESSEL_FORMAT_LIST(Id, ...) Format::Id,
inline constexpr std::array<Format, kFormatCount> kAllFormats{TESSEL_FORMATS(TESSEL_FORMAT_LIST)};
#undef TESSEL_FORMAT_LIST

struct FormatInfo {
    Format format;
    const char* name;          // "LZH", "ZIP", ...
    const char16_t* patterns;  // the names it takes: "*.LZH", "*.7Z;*.7Z.0??"
    ArcOption Settings::*member;
    const char16_t* tag;          // full-width tag used in the progress texts
    const char16_t* busyMessage;  // shown when the module is at work for another caller
    const char* moduleFile;
    // Exported function names: Main, Test, Busy, Version, Background.
    std::array<const char*, 5> functions;
};

const FormatInfo& InfoOf(Format format);
inline ArcOption& OptionOf(Settings& s, Format f) { return s.*(InfoOf(f).member); }
inline const ArcOption& OptionOf(const Settings& s, Format f) { return s.*(InfoOf(f).member); }

// The module of each format, or null when none is bound.
class ArchiverSet {
public:
    Archiver* get(Format f) const { return slots_[static_cast<size_t>(f)].get(); }
    void set(Format f, std::unique_ptr<Archiver> a) { slots_[static_cast<size_t>(f)] = std::move(a); }

private:
    std::array<std::unique_ptr<Archiver>, kFormatCount> slots_;
};

// Binds the module file at path; functions missing from it cannot be called.
std::unique_ptr<Archiver> BindModule(const QString& path, const FormatInfo& info);

using ArchiverLoader = std::function<std::unique_ptr<Archiver>(const QString& path, const FormatInfo& info)>;

// Looks for each format's module in directory (and nowhere else); for each one
// found sets Available and Version and calls Background(-1). A missing module
// leaves Available false and nothing of it is called.
void ProbeArchivers(Settings& settings, ArchiverSet& archivers, const QString& directory,
                    const ArchiverLoader& loader = BindModule);

}  // namespace tessel
