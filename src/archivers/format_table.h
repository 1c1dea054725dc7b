// The archive formats, one row each, in the program's order. Every list of
// formats (the engine's table, the locator's kinds, the file filter, the About
// lines, the settings record's fields, their defaults and keys, each module's
// exported names, the tests' fake module, the build's format folders) is made
// from these rows, so a format is added here once.
//
// A row: X(Id, name, tag, module file, checked, options, patterns, Main,
//          CheckArchive, GetRunning, GetVersion, SetBackGroundMode)
//   Id         C++ name of the format (Format::Id, Settings::Id, settings keys)
//   name       upper-case name: the locator's kind name, the checker's --formats word
//   tag        full-width name used in the progress texts
//   module     file name of the format's module
//   checked    whether the format is checked when the store holds no choice
//   options    the command options handed to the module by default
//   patterns   the names the format takes, ";"-joined wildcard patterns in
//              upper case ("*" any run, "?" one character); the first one is
//              the format's own extension, named in the option dialog
//   the rest   the names the module exports for its five calls
#pragma once

#define TESSEL_FORMAT_LZH(X)                                                                           \
    X(Lzh, "LZH", u"ＬＺＨ", "UNLHA32.DLL", true, "t -+ -y1 -gm1", u"*.LZH", Unlha, UnlhaCheckArchive, \
      UnLhaGetRunning, UnlhaGetVersion, UnlhaSetBackGroundMode)
#define TESSEL_FORMAT_ZIP(X)                                                                                  \
    X(Zip, "ZIP", u"ＺＩＰ", "UNZIP32.DLL", false, "-t", u"*.ZIP", UnZip, UnZipCheckArchive, UnZipGetRunning, \
      UnZipGetVersion, UnZipSetBackGroundMode)
#define TESSEL_FORMAT_ARJ(X)                                                                            \
    X(Arj, "ARJ", u"ＡＲＪ", "UNARJ32J.DLL", true, "t -+ -y1 -hm1", u"*.ARJ", Unarj, UnarjCheckArchive, \
      UnarjGetRunning, UnarjGetVersion, UnarjSetBackGroundMode)
#define TESSEL_FORMAT_CAB(X)                                                                                        \
    X(Cab, "CAB", u"ＣＡＢ", "CAB32.DLL", true, "-t", u"*.CAB", Cab, CabCheckArchive, CabGetRunning, CabGetVersion, \
      CabSetBackGroundMode)

#define TESSEL_FORMAT_SEVENZIP(X)                                                                          \
    X(SevenZip, "7Z", u"７Ｚ", "7-ZIP32.DLL", true, "t", u"*.7Z;*.7Z.001", SevenZip, SevenZipCheckArchive, \
      SevenZipGetRunning, SevenZipGetVersion, SevenZipSetBackGroundMode)

// RAR: old-style volumes name.r00 .. name.r99 too (not "*.R??", which would
// take .rtf and the like); name.partN.rar is "*.RAR".
#define TESSEL_FORMAT_RAR(X)                                                                                           \
    X(Rar, "RAR", u"ＲＡＲ", "UNRAR32.DLL", true, "t",                                                                 \
      u"*.RAR;*.R0?;*.R1?;*.R2?;*.R3?;*.R4?;*.R5?;*.R6?;*.R7?;*.R8?;*.R9?", Unrar, UnrarCheckArchive, UnrarGetRunning, \
      UnrarGetVersion, UnrarSetBackGroundMode)

#define TESSEL_FORMAT_TAR(X)                                                                                \
    X(Tar, "TAR", u"ＴＡＲ", "TAR32.DLL", true, "-t",                                                       \
      u"*.TAR;*.TGZ;*.TAZ;*.TBZ;*.TBZ2;*.TB2;*.TXZ;*.TZST;*.TLZ;*.GZ;*.BZ2;*.XZ;*.ZST;*.LZ4;*.LZ;*.Z", Tar, \
      TarCheckArchive, TarGetRunning, TarGetVersion, TarSetBackGroundMode)

#define TESSEL_FORMATS(X) \
    TESSEL_FORMAT_LZH(X)  \
    TESSEL_FORMAT_ZIP(X)  \
    TESSEL_FORMAT_ARJ(X) TESSEL_FORMAT_CAB(X) TESSEL_FORMAT_SEVENZIP(X) TESSEL_FORMAT_RAR(X) TESSEL_FORMAT_TAR(X)

// How many rows TESSEL_FORMATS has.
#define TESSEL_FORMAT_ONE(...) +1
#define TESSEL_FORMAT_COUNT (0 TESSEL_FORMATS(TESSEL_FORMAT_ONE))
