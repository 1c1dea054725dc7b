/*
 * Builds the default settings and turns the four font fields into one font choice.
 */
#include "check/settings_record.h"

namespace tessel {

Settings DefaultSettings(const QString& currentDir) {
    Settings s;
    s.Dir_In = currentDir;
    s.Dir_In_Yuko = true;
    s.Dir_Out = currentDir;
    s.Dir_Out_Yuko = false;
    s.Move = {false, false, false};
    s.OldDir_In = currentDir;
// Expands once per format in TESSEL_FORMATS, setting that format's Check flag and option text from
// its entry; Available, Exe, X, Lha and Version keep their member defaults.
#define TESSEL_FORMAT_DEFAULTS(Id, name, tag, module, checked, options, ...) \
    s.Id.Check = checked;                                                    \
    s.Id.Opt = QStringLiteral(options);
    TESSEL_FORMATS(TESSEL_FORMAT_DEFAULTS)
#undef TESSEL_FORMAT_DEFAULTS
    s.Font_Name = QStringLiteral(u"ＭＳ 明朝");
    s.Font_Size = 10;
    s.Font_Bold = false;
    s.Font_Italic = false;
    return s;
}

platform::FontChoice FontOf(const Settings& settings) {
    return {settings.Font_Name, static_cast<double>(settings.Font_Size), settings.Font_Bold, settings.Font_Italic};
}

}  // namespace tessel
