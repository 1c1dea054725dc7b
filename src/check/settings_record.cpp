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
    s.Lzh.Check = true;
    s.Lzh.Opt = QStringLiteral("t -+ -y1 -gm1");
    s.Zip.Check = false;
    s.Zip.Opt = QStringLiteral("-t");
    s.Arj.Check = true;
    s.Arj.Opt = QStringLiteral("t -+ -y1 -hm1");
    s.Cab.Check = true;
    s.Cab.Opt = QStringLiteral("-t");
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
