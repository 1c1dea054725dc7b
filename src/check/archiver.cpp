#include "check/archiver.h"

#include <QFileInfo>

#include "archivers/archiver_api.h"
#include "archivers/format_table.h"
#include "platform/module_library.h"

namespace tessel {

namespace {

#define TESSEL_ENGINE_ROW(Id, name, tag, module, checked, options, patterns, Main, Check, Running, Version, \
                          Background)                                                                       \
    {Format::Id, name,                                                                                      \
     patterns,   &Settings::Id,                                                                             \
     tag,        u"現在" module u"は使用中です",                                                            \
     module,     {#Main, #Check, #Running, #Version, #Background}},
const std::array<FormatInfo, kFormatCount> kFormats{{TESSEL_FORMATS(TESSEL_ENGINE_ROW)}};
#undef TESSEL_ENGINE_ROW

class ModuleArchiver final : public Archiver {
public:
    ModuleArchiver(const QString& path, const FormatInfo& info) {
        if (library_.load(path)) {
            main_ = reinterpret_cast<TesselArcMainFn>(library_.symbol(info.functions[0]));
            test_ = reinterpret_cast<TesselArcCheckFn>(library_.symbol(info.functions[1]));
            busy_ = reinterpret_cast<TesselArcRunningFn>(library_.symbol(info.functions[2]));
            version_ = reinterpret_cast<TesselArcVersionFn>(library_.symbol(info.functions[3]));
            background_ = reinterpret_cast<TesselArcBackgroundFn>(library_.symbol(info.functions[4]));
        }
    }

    std::optional<int32_t> Main(int32_t window, const QByteArray& command, char* output, int32_t size) override {
        if (main_ == nullptr) return std::nullopt;
        return main_(window, command.constData(), output, size);
    }
    std::optional<int32_t> Test(const QByteArray& path, int32_t mode) override {
        if (test_ == nullptr) return std::nullopt;
        return test_(path.constData(), mode);
    }
    std::optional<int32_t> Busy() override {
        if (busy_ == nullptr) return std::nullopt;
        return busy_();
    }
    std::optional<int16_t> Version() override {
        if (version_ == nullptr) return std::nullopt;
        return static_cast<int16_t>(version_());
    }
    std::optional<int32_t> Background(int32_t mode) override {
        if (background_ == nullptr) return std::nullopt;
        return background_(mode);
    }

private:
    platform::ModuleLibrary library_;
    TesselArcMainFn main_ = nullptr;
    TesselArcCheckFn test_ = nullptr;
    TesselArcRunningFn busy_ = nullptr;
    TesselArcVersionFn version_ = nullptr;
    TesselArcBackgroundFn background_ = nullptr;
};

}  // namespace

const FormatInfo& InfoOf(Format format) { return kFormats[static_cast<size_t>(format)]; }

std::unique_ptr<Archiver> BindModule(const QString& path, const FormatInfo& info) {
    return std::make_unique<ModuleArchiver>(path, info);
}

void ProbeArchivers(Settings& settings, ArchiverSet& archivers, const QString& directory,
                    const ArchiverLoader& loader) {
    for (Format f : kAllFormats) {
        const FormatInfo& info = InfoOf(f);
        ArcOption& option = OptionOf(settings, f);
        const QString path = directory + QLatin1Char('/') + QLatin1String(info.moduleFile);
        // No directory is no module, never one in "/".
        if (directory.isEmpty() || !QFileInfo(path).isFile()) {
            option.Available = false;
            archivers.set(f, nullptr);
            continue;
        }
        option.Available = true;
        std::unique_ptr<Archiver> archiver = loader(path, info);
        if (archiver) {
            option.Version = archiver->Version().value_or(0);
            archiver->Background(-1);
        }
        archivers.set(f, std::move(archiver));
    }
}

}  // namespace tessel
