// A shared module loaded by full path, its functions looked up by name.
#pragma once

#include <QString>

namespace tessel::platform {

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // Loads exactly the file at path; no search path is consulted.
    bool load(const QString& path);
    bool isLoaded() const { return handle_ != nullptr; }
    // Null when not loaded or the name is not exported.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The directory the archiver modules live in: <executable's dir>/../lib/tesselvar.
// It plays the part of the Windows system directory.
QString SystemDirectory();

}  // namespace tessel::platform
