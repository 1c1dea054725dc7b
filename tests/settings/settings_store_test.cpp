/*
 * Tests SettingsStore and the settings load, save and delete functions against an ini file under a
 * temporary directory. Each test gets a fresh StoreTest fixture whose store is rooted in its own
 * QTemporaryDir, so files written by one test never reach another. Loaded() runs LoadSettings over
 * a Settings whose Lzh probe fields are preset, and WithProbe puts the same values into an
 * expected Settings, so whole structures can be compared with ==. Parameterized suites plant raw
 * bytes through WriteFile, under the file name the store itself reports, and then check what the
 * store reads back or what it writes out.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <unistd.h>

#include <utility>
#include <vector>

#include "settings/settings_store.h"

using namespace tessel;
using namespace tessel::settings;

namespace {

// Members are initialized in declaration order, so root exists and has its path before store is
// built from it.
class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    SettingsStore store{root.path()};
    // Working folder given to DefaultSettings and LoadSettings; the defaults test expects it back
    // as Dir_In.
    const QString cwd = QStringLiteral("/home/user/archives");

    // Reads the whole settings file as UTF-8. A file that cannot be opened, such as one never
    // written, gives an empty string instead of failing the test.
    QString FileText() const {
        QFile f(store.FileName(QString::fromUtf16(kApplication)));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll());
    }
    // Creates the folder the store expects and replaces the file with exactly these bytes, so a
    // test can plant malformed or non-UTF-8 content that SaveSettings would not produce. The fatal
    // ASSERT returns only from this helper, not from the calling test.
    void WriteFile(const QByteArray& bytes) {
        QString name = store.FileName(QString::fromUtf16(kApplication));
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The tests expect the load to leave Lzh.Available and Lzh.Version as preset here (true and
    // 112), so WithProbe must set the same two values on any expected Settings.
    Settings Loaded() const {
        Settings s;
        s.Lzh.Available = true;  // never touched by the load
        s.Lzh.Version = 112;
        LoadSettings(s, store, cwd);
        return s;
    }
};

// Takes its argument by value and returns the copy with the probe fields set, leaving the caller's
// Settings unchanged.
Settings WithProbe(Settings s) {
    s.Lzh.Available = true;
    s.Lzh.Version = 112;
    return s;
}

// Compares with DefaultSettings(cwd) as a whole, then pins a few fields, so a default changed in
// both places at once still fails.
TEST_F(StoreTest, EmptyStoreGivesTheDefaults) {
    EXPECT_EQ(Loaded(), WithProbe(DefaultSettings(cwd)));
    Settings d = Loaded();
    EXPECT_TRUE(d.Lzh.Check);
    EXPECT_FALSE(d.Zip.Check);
    EXPECT_EQ(d.Font_Name, QStringLiteral(u"ＭＳ 明朝"));
    EXPECT_EQ(d.Font_Size, 10);
    EXPECT_EQ(d.Dir_In, cwd);
    EXPECT_FALSE(QFile::exists(store.FileName(QString::fromUtf16(kApplication))));  // reading writes nothing
}

// Each window key with nothing stored must read as its own default: 100 for positions, 5000 for
// sizes and 0 for the window state.
TEST_F(StoreTest, EmptyStoreGivesTheDefaultWindowPlaces) {
    struct Row {
        WindowKey key;
        double expected;
    };
    const Row rows[] = {
        {WindowKey::Main_Left, 100},      {WindowKey::Main_Top, 100},        {WindowKey::Main_Width, 5000},
        {WindowKey::Main_Height, 5000},   {WindowKey::Main_WindowState, 0},  {WindowKey::Option_Left, 100},
        {WindowKey::Option_Top, 100},     {WindowKey::Default_Left, 100},    {WindowKey::Default_Top, 100},
        {WindowKey::Default_Width, 5000}, {WindowKey::Default_Height, 5000}, {WindowKey::About_Left, 100},
        {WindowKey::About_Top, 100}};
    // The key name streamed after the check labels a failing row, since every row runs through the
    // same EXPECT.
    for (const Row& r : rows) EXPECT_EQ(ReadWindowKey(store, r.key), r.expected) << WindowKeyName(r.key).toStdString();
    // With a third argument the fallback is the value given, here 2, instead of the key's own 0.
    EXPECT_EQ(ReadWindowKey(store, WindowKey::Main_WindowState, 2), 2);  // the window's present state
}

// The values strain the text form: non-ASCII letters, commas, leading and trailing blanks,
// backslashes, quotes, LF and CRLF breaks, a literal backslash-n, a semicolon and a negative size.
// Each must come back unchanged.
TEST_F(StoreTest, SaveThenLoadGivesTheSameValues) {
    Settings s = DefaultSettings(QStringLiteral("/elsewhere"));
    s.Dir_In = QStringLiteral(u"/home/user/圧縮 files,old/");
    s.Dir_In_Yuko = false;
    s.Dir_Out = QStringLiteral(" leading and trailing blanks ");
    s.Dir_Out_Yuko = true;
    s.Move = {true, false, true};
    s.OldDir_In = QStringLiteral("C:\\new\\tab\"quoted\"");
    s.Lzh = {false, false, true, true, true, QStringLiteral("x -a=1; b"), 0};
    s.Zip = {true, false, true, false, false, QStringLiteral("\"-t\""), 0};
    s.Arj.Exe = true;
    s.Cab.Exe = true;
    s.Cab.Opt = QStringLiteral("line\nbreak\r\nand \\n");
    s.Font_Name = QStringLiteral(u"ＭＳ ゴシック");
    s.Font_Size = -3;
    s.Font_Bold = true;
    s.Font_Italic = true;
    ASSERT_TRUE(SaveSettings(s, store));
    // Loaded runs a fresh LoadSettings, so equality shows every field was written to the store and
    // parsed back.
    EXPECT_EQ(Loaded(), WithProbe(s));
}

TEST_F(StoreTest, SavedFileHoldsTheTextForms) {
    ASSERT_TRUE(SaveSettings(DefaultSettings(cwd), store));
    const QString text = FileText();
    // Each expected line after the header begins with a newline, so a key matches only at the
    // start of a line; a longer key that ends in the same name cannot satisfy it.
    for (const char* line : {"[Tesselvar Win32]\n", "\nLzh=True\n", "\nZip=False\n", "\nDir_In_Yuko=True\n",
                             "\nMove 0=False\n", "\nMove 1=False\n", "\nFont_Size=10\n", "\nFont_Bold=False\n",
                             "\nLzh_Opt=t -+ -y1 -gm1\n", "\nDir_In=/home/user/archives\n"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\nin\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(u"\nFont_Name=ＭＳ 明朝\n")));
    // Every key, written although it equals its default: three per format of the
    // table, Lzh_X and Lzh_Lha, and the 12 of folders, moves and font.
    EXPECT_EQ(SettingsKeyNames().size(), 3 * TESSEL_FORMAT_COUNT + 2 + 12);
// Expands each TESSEL_FORMATS row into its three key names as UTF-16 literals. For a row with Id
// Lzh that gives u"Lzh", u"Lzh_Exe", u"Lzh_Opt". The trailing comma of the last row is accepted
// inside the braced list.
#define TESSEL_KEYS_OF(Id, ...) u"" #Id, u"" #Id "_Exe", u"" #Id "_Opt",
    for (const char16_t* key : {TESSEL_FORMATS(TESSEL_KEYS_OF)})
        EXPECT_TRUE(SettingsKeyNames().contains(QString::fromUtf16(key))) << QString::fromUtf16(key).toStdString();
#undef TESSEL_KEYS_OF
    // Each key must appear on its own line followed by '=' and must be readable. Read gives the
    // <absent> fallback only when the key is missing.
    for (const QString& key : SettingsKeyNames()) {
        EXPECT_TRUE(text.contains(QLatin1Char('\n') + key + QLatin1Char('='))) << key.toStdString();
        EXPECT_NE(store.Read(key, QStringLiteral("<absent>")), QStringLiteral("<absent>"));
    }
    // A key name with a space, such as Move 0, is read back under the same spelling.
    EXPECT_EQ(store.Read(QStringLiteral("Move 0"), {}), QStringLiteral("False"));
}

// One planted value for a key, and the text the same field has after a load and a fresh save. That
// text shows whether the damaged value was taken or replaced by the field's default.
struct DamageCase {
    const char* name;
    const char* key;
    const char* stored;
    const char* expectedText;  // the field as the store would write it after the load
};
// Lets gtest name a failing parameter by its name field instead of dumping its raw pointers.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedValueTest : public StoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedValueTest, GivesTheFieldsDefaultOrItsValue) {
    const DamageCase& c = GetParam();
    // Valid values around the damaged one stay as read.
    WriteFile(QByteArray("[Tesselvar Win32]\nLzh=False\nArj_Opt=custom\n") + c.key + "=" + c.stored +
              "\nFont_Italic=True\n");
    Settings s = Loaded();
    EXPECT_FALSE(s.Lzh.Check);
    // Each neighbour check is skipped when the damaged key is that neighbour, since its expected
    // value would then be the damaged one.
    if (QByteArray(c.key) != "Arj_Opt") {
        EXPECT_EQ(s.Arj.Opt, QStringLiteral("custom"));
    }
    if (QByteArray(c.key) != "Font_Italic") {
        EXPECT_TRUE(s.Font_Italic);
    }
    // Saving to a second store under root/out shows the field as SaveSettings writes it, not as
    // the planted bytes still stored in the first file.
    SettingsStore other(root.path() + QStringLiteral("/out"));
    SaveSettings(s, other);
    EXPECT_EQ(other.Read(QString::fromLatin1(c.key), {}), QString::fromUtf8(c.expectedText));
}

// Booleans accept any letter case and surrounding blanks, and numbers count as false only at 0. An
// empty or unreadable value gives the field's default: True for Cab and False for Zip. Font_Size
// keeps -8, rounds 8.5 half to even to 8, and gives its default 10 for a word, an out-of-range
// number or infinity. Text values are kept as given, even with a comma or a leading @Variant(.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedValueTest,
    ::testing::Values(
        DamageCase{"bool_word", "Zip", "maybe", "False"}, DamageCase{"bool_empty", "Cab", "", "True"},
        DamageCase{"bool_any_case", "Zip", "tRUE", "True"}, DamageCase{"bool_number_zero", "Cab", "0", "False"},
        DamageCase{"bool_number_nonzero", "Zip", "-1", "True"}, DamageCase{"bool_blanks", "Zip", "  True ", "True"},
        DamageCase{"move_garbage", "Move 2", "\xff\xfe", "False"}, DamageCase{"int_word", "Font_Size", "big", "10"},
        DamageCase{"int_overflow", "Font_Size", "70000", "10"}, DamageCase{"int_negative", "Font_Size", "-8", "-8"},
        DamageCase{"int_fraction_half_even", "Font_Size", "8.5", "8"},
        DamageCase{"int_infinite", "Font_Size", "inf", "10"}, DamageCase{"text_with_comma", "Dir_Out", "a,b", "a,b"},
        DamageCase{"text_at_sign", "Zip_Opt", "@Variant(junk", "@Variant(junk"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes hold NULs, an unterminated header, a line with no key, invalid UTF-8 and a line
// without '='. Only lines under the complete header count, so Zip is read while the earlier Lzh
// line is ignored.
TEST_F(StoreTest, DamagedFileNeverLosesTheReadableValues) {
    static const char bytes[] =
        "\x00\x01garbage\n[Tesselvar Win32\n=nokey\nLzh=False\n\xc3\x28 broken utf8\n"
        "[Tesselvar Win32]\nno equals sign\nZip=True\n[Other]\nKeep=me\n";
    // The length form is needed because the bytes contain NULs, at which the plain char*
    // constructor would stop; minus one drops the literal's final NUL.
    WriteFile(QByteArray(bytes, sizeof bytes - 1));
    Settings s = Loaded();
    EXPECT_TRUE(s.Zip.Check);
    EXPECT_TRUE(s.Lzh.Check);  // its line sits under no complete section header, so it is not ours
    // Writing one key keeps every other value, also of other sections.
    ASSERT_TRUE(store.Write(QStringLiteral("Main_Left"), QStringLiteral("1245")));
    EXPECT_TRUE(Loaded().Zip.Check);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("TESSEL"), QStringLiteral("Other"), QStringLiteral("Keep"), {}),
              QStringLiteral("me"));
    EXPECT_EQ(ReadWindowKey(store, WindowKey::Main_Left), 1245);
}

struct WindowCase {
    const char* name;
    const char* stored;
    double expected;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
class WindowKeyTest : public StoreTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowKeyTest, ReadsTheNumberOrTheDefault) {
    WriteFile(QByteArray("[Tesselvar Win32]\nOption_Top=") + GetParam().stored + "\n");
    EXPECT_EQ(ReadWindowKey(store, WindowKey::Option_Top), GetParam().expected);
}

// Any finite number is taken, negatives and fractions included. A word, an empty value or nan
// gives Option_Top's default 100.
INSTANTIATE_TEST_SUITE_P(Cases, WindowKeyTest,
                         ::testing::Values(WindowCase{"whole", "1245", 1245}, WindowCase{"negative", "-60", -60},
                                           WindowCase{"fraction", "12.5", 12.5}, WindowCase{"word", "left", 100},
                                           WindowCase{"empty", "", 100}, WindowCase{"nan", "nan", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole numbers are stored without a decimal part and fractions as they are: 1245 becomes "1245",
// and 4567.5 becomes "4567.5".
TEST_F(StoreTest, WindowKeysAreWrittenAsNumbers) {
    WriteWindowKey(store, WindowKey::Main_Left, 1245);
    WriteWindowKey(store, WindowKey::Main_Top, -60);
    WriteWindowKey(store, WindowKey::Main_Width, 4567.5);
    WriteWindowKey(store, WindowKey::Main_WindowState, 2);
    EXPECT_EQ(store.Read(QStringLiteral("Main_Left"), {}), QStringLiteral("1245"));
    EXPECT_EQ(store.Read(QStringLiteral("Main_Top"), {}), QStringLiteral("-60"));
    EXPECT_EQ(store.Read(QStringLiteral("Main_Width"), {}), QStringLiteral("4567.5"));
    EXPECT_EQ(store.Read(QStringLiteral("Main_WindowState"), {}), QStringLiteral("2"));
    // The stored 2 wins over the 0 passed as the fallback.
    EXPECT_EQ(ReadWindowKey(store, WindowKey::Main_WindowState, 0), 2);
}

// Deleting removes the file itself, so Settings and window keys alike return to their defaults.
TEST_F(StoreTest, DeleteAllRemovesEverythingWindowKeysIncluded) {
    DeleteAllSettings(store);  // nothing stored yet: no failure
    Settings s = DefaultSettings(cwd);
    s.Zip.Check = true;
    SaveSettings(s, store);
    WriteWindowKey(store, WindowKey::About_Left, 3000);
    DeleteAllSettings(store);
    EXPECT_FALSE(QFile::exists(store.FileName(QString::fromUtf16(kApplication))));
    EXPECT_EQ(Loaded(), WithProbe(DefaultSettings(cwd)));
    EXPECT_EQ(ReadWindowKey(store, WindowKey::About_Left), 100);
}

// Values are kept apart by application and section. Read looks in this program's own section, so
// neither value written under section S is visible to it, and the OTHER application's value
// survives DeleteAllSettings.
TEST_F(StoreTest, ApplicationsAndSectionsAreApart) {
    store.WriteSetting(QStringLiteral("OTHER"), QStringLiteral("S"), QStringLiteral("Lzh"), QStringLiteral("x"));
    store.WriteSetting(QStringLiteral("TESSEL"), QStringLiteral("S"), QStringLiteral("Lzh"), QStringLiteral("y"));
    EXPECT_EQ(store.Read(QStringLiteral("Lzh"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(store.ReadSetting(QStringLiteral("OTHER"), QStringLiteral("S"), QStringLiteral("Lzh"), {}),
              QStringLiteral("x"));
    DeleteAllSettings(store);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("OTHER"), QStringLiteral("S"), QStringLiteral("Lzh"), {}),
              QStringLiteral("x"));
}

// A store built without a folder places each application's file in a folder of that name, as
// .../TESSEL/TESSEL.ini.
TEST_F(StoreTest, DefaultLocationIsPerUser) {
    SettingsStore user;
    EXPECT_TRUE(user.FileName(QStringLiteral("TESSEL")).endsWith(QStringLiteral("/TESSEL/TESSEL.ini")));
}

// ---- Editing a file key by key ---------------------------------------------------

struct EditCase {
    const char* name;
    // Bytes planted before the writes; after is the exact file expected, compared byte for byte.
    QByteArray before;
    std::vector<std::pair<const char*, const char*>> writes;  // keys of [Tesselvar Win32]
    QByteArray after;
};

class EditTest : public StoreTest, public ::testing::WithParamInterface<EditCase> {};

// All pairs go to one WriteSettings call, and the whole file must then equal after exactly, so any
// reformatting of an untouched line fails.
TEST_P(EditTest, OnlyTheChangedLinesChange) {
    const EditCase& c = GetParam();
    WriteFile(c.before);
    QList<std::pair<QString, QString>> values;
    for (const auto& [key, text] : c.writes) values.append({QString::fromUtf8(key), QString::fromUtf8(text)});
    ASSERT_TRUE(store.WriteSettings(QString::fromUtf16(kApplication), QString::fromUtf16(kSection), values));
    QFile f(store.FileName(QString::fromUtf16(kApplication)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.after);
}

// Expected behaviour: comments, unknown keys and other sections stay. A value equal to the stored
// one leaves its line's bytes untouched. A changed value keeps the key's spelling, indentation and
// CRLF, but the blank after '=' goes. New keys follow the section's last line in the file's line
// ending. A missing section is appended after a blank line. Only the first of two equal keys
// changes, and a value with a leading blank is quoted.
INSTANTIATE_TEST_SUITE_P(
    Store, EditTest,
    ::testing::Values(
        EditCase{"comments_and_unknown_keys_stay",
                 "; mine\n[Tesselvar Win32]\n# note\nFuture=1\nLzh=False\n\n[Other]\nKeep=1\n",
                 {{"Lzh", "True"}},
                 "; mine\n[Tesselvar Win32]\n# note\nFuture=1\nLzh=True\n\n[Other]\nKeep=1\n"},
        EditCase{"unchanged_value_keeps_its_bytes",
                 "[Tesselvar Win32]\nDir_Out=/mnt/\x83\x65\x83\x58\nLzh = True\n",
                 // the value as the store reads it back: each byte that is no UTF-8 kept as U+F780 + its low bits
                 {{"Dir_Out", "/mnt/\xEF\x9E\x83\x65\xEF\x9E\x83\x58"}, {"Lzh", "True"}},
                 "[Tesselvar Win32]\nDir_Out=/mnt/\x83\x65\x83\x58\nLzh = True\n"},
        EditCase{"changed_value_keeps_the_key_spelling_and_crlf",
                 "[Tesselvar Win32]\r\n  Lzh = False\r\n",
                 {{"Lzh", "True"}},
                 "[Tesselvar Win32]\r\n  Lzh =True\r\n"},
        EditCase{"new_key_goes_to_the_end_of_its_section",
                 "[Tesselvar Win32]\r\nLzh=True\r\n\r\n[Other]\r\nKeep=1",
                 {{"Zip", "False"}, {"Move 0", "True"}},
                 "[Tesselvar Win32]\r\nLzh=True\r\nZip=False\r\nMove 0=True\r\n\r\n[Other]\r\nKeep=1"},
        EditCase{"missing_section_is_appended",
                 "[Other]\nKeep=1",
                 {{"Lzh", "True"}},
                 "[Other]\nKeep=1\n\n[Tesselvar Win32]\nLzh=True\n"},
        EditCase{"first_of_two_equal_keys_is_the_one",
                 "[Tesselvar Win32]\nLzh=False\nLzh=True\n",
                 {{"Lzh", "True"}},
                 "[Tesselvar Win32]\nLzh=True\nLzh=True\n"},
        EditCase{"text_that_needs_quotes", "", {{"Dir_In", " lead"}}, "[Tesselvar Win32]\nDir_In=\" lead\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// With the file made write-only the store cannot read the content it would merge into. Write must
// then fail and leave the file's content as it was.
TEST_F(StoreTest, AFileThatCannotBeReadIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    WriteFile("[Tesselvar Win32]\nLzh=False\n");
    QFile file(store.FileName(QString::fromUtf16(kApplication)));
    ASSERT_TRUE(file.setPermissions(QFileDevice::WriteOwner));
    EXPECT_FALSE(store.Write(QStringLiteral("Main_Left"), QStringLiteral("1")));
    // Read permission comes back before FileText so the untouched content can be checked.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(FileText(), QStringLiteral("[Tesselvar Win32]\nLzh=False\n"));
}

TEST_F(StoreTest, ASettingsFileThatIsAFifoIsNeitherWaitedOnNorReplaced) {
    const QString name = store.FileName(QString::fromUtf16(kApplication));
    QDir().mkpath(QFileInfo(name).absolutePath());
    // A FIFO with owner read and write takes the settings file's place.
    ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    // Without a writer an open for reading would wait for ever; the defaults come at once.
    EXPECT_EQ(store.Read(QStringLiteral("Lzh"), QStringLiteral("default")), QStringLiteral("default"));
    // Write must fail as well, and lstat confirms the name is still the FIFO and not a regular
    // file put in its place.
    EXPECT_FALSE(store.Write(QStringLiteral("Main_Left"), QStringLiteral("1")));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Each Read must reflect the file as it is now; a value kept from the first read would fail the
// second check, whose text is longer and holds a comma.
TEST_F(StoreTest, AChangeOnDiskIsSeenByTheNextRead) {
    WriteFile("[Tesselvar Win32]\nLzh=False\n");
    EXPECT_EQ(store.Read(QStringLiteral("Lzh"), {}), QStringLiteral("False"));
    WriteFile("[Tesselvar Win32]\nLzh=True, and longer\n");
    EXPECT_EQ(store.Read(QStringLiteral("Lzh"), {}), QStringLiteral("True, and longer"));
}

// While a Batch lives, writes are visible to Read at once but the file keeps its old bytes.
// Leaving the scope writes them in one go, with the comment line kept and Main_Left added after
// the changed Lzh.
TEST_F(StoreTest, ABatchReachesTheFileInOneWrite) {
    WriteFile("; kept\n[Tesselvar Win32]\nLzh=False\n");
    {
        SettingsStore::Batch batch(store);
        ASSERT_TRUE(store.Write(QStringLiteral("Lzh"), QStringLiteral("True")));
        WriteWindowKey(store, WindowKey::Main_Left, 1245);
        EXPECT_EQ(store.Read(QStringLiteral("Main_Left"), {}), QStringLiteral("1245"));   // seen at once
        EXPECT_EQ(FileText(), QStringLiteral("; kept\n[Tesselvar Win32]\nLzh=False\n"));  // not written yet
    }
    EXPECT_EQ(FileText(), QStringLiteral("; kept\n[Tesselvar Win32]\nLzh=True\nMain_Left=1245\n"));
}

}  // namespace
