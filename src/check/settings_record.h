// The one in-memory record of the user's choices.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "archivers/format_table.h"
#include "platform/font_choice.h"

namespace tessel {

struct ArcOption {
    bool Check = false;      // archives of this format are listed and checked
    bool Available = false;  // the format's module was found at start-up (never stored)
    bool Exe = false;        // self-extracting .EXE files of this format are checked too
    bool X = false;          // .X files are checked as LZH (Lzh only)
    bool Lha = false;        // .LHA files are checked as LZH (Lzh only)
    QString Opt;             // the command options handed to the module
    int16_t Version = 0;     // the module's own version times 100 (never stored)

    friend bool operator==(const ArcOption&, const ArcOption&) = default;
};

struct Settings {
    QString Dir_In;
    bool Dir_In_Yuko = false;
    QString Dir_Out;
    bool Dir_Out_Yuko = false;
    std::array<bool, 3> Move{};  // 0 abnormal, 1 invalid self-extracting file, 2 too few files
    QString OldDir_In;
#define TESSEL_SETTINGS_FIELD(Id, ...) ArcOption Id;
    TESSEL_FORMATS(TESSEL_SETTINGS_FIELD)  // Lzh, Zip, Arj, Cab
#undef TESSEL_SETTINGS_FIELD
    QString Font_Name;
    int16_t Font_Size = 0;
    bool Font_Bold = false;
    bool Font_Italic = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// What every field holds when the store has no value for it; currentDir is the
// process's current directory at the moment of the load.
Settings DefaultSettings(const QString& currentDir);

// The four font settings as one font.
platform::FontChoice FontOf(const Settings& settings);

}  // namespace tessel
