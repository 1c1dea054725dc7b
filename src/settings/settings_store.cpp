#include "settings/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <variant>

#include "archivers/format_table.h"
#include "platform/file_lookup.h"
#include "platform/working_directory.h"
#include "settings/ini_document.h"

#include "util/regular_file.h"
#include "util/rounding.h"

namespace tessel::settings {

namespace {

// ---- The file ------------------------------------------------------------------
// The file is read whole and edited key by key (IniDocument); a write replaces
// it in one step (QSaveFile), so a failure leaves the old file whole.

struct FileStamp {
    bool exists = false;
    qint64 size = -1;
    qint64 modified = -1;
    quint64 inode = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QString& name) {
    FileStamp stamp;
    struct stat st {};
    const QByteArray native = QFile::encodeName(name);
    if (::stat(native.constData(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.size = st.st_size;
    stamp.modified = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = st.st_ino;
    return stamp;
}

// ---- The settings record's keys --------------------------------------------

using FieldRef = std::variant<bool*, int16_t*, QString*>;

struct KeyEntry {
    const char16_t* key;
    FieldRef (*field)(Settings&);
};

#define TESSEL_FIELD(member) [](Settings& s) -> FieldRef { return &s.member; }
// Each format's keys are spelt from its C++ name: "Lzh", "Lzh_Exe", "Lzh_Opt".
#define TESSEL_CHECK_KEY(Id, ...) {u"" #Id, TESSEL_FIELD(Id.Check)},
#define TESSEL_EXE_KEY(Id, ...) {u"" #Id "_Exe", TESSEL_FIELD(Id.Exe)},
#define TESSEL_OPT_KEY(Id, ...) {u"" #Id "_Opt", TESSEL_FIELD(Id.Opt)},

// One table for both directions; the default of each field is the same field of
// DefaultSettings, so the defaults are written down once.
const KeyEntry kSettingsKeys[] = {
    TESSEL_FORMATS(TESSEL_CHECK_KEY)  // "Lzh", "Zip", ...
    TESSEL_FORMATS(TESSEL_EXE_KEY)    // "Lzh_Exe", ...
    {u"Lzh_X", TESSEL_FIELD(Lzh.X)},
    {u"Lzh_Lha", TESSEL_FIELD(Lzh.Lha)},
    TESSEL_FORMATS(TESSEL_OPT_KEY)  // "Lzh_Opt", ...
    {u"Dir_In", TESSEL_FIELD(Dir_In)},
    {u"Dir_In_Yuko", TESSEL_FIELD(Dir_In_Yuko)},
    {u"Dir_Out", TESSEL_FIELD(Dir_Out)},
    {u"Dir_Out_Yuko", TESSEL_FIELD(Dir_Out_Yuko)},
    {u"OldDir_In", TESSEL_FIELD(OldDir_In)},
    {u"Move 0", TESSEL_FIELD(Move[0])},
    {u"Move 1", TESSEL_FIELD(Move[1])},
    {u"Move 2", TESSEL_FIELD(Move[2])},
    {u"Font_Name", TESSEL_FIELD(Font_Name)},
    {u"Font_Size", TESSEL_FIELD(Font_Size)},
    {u"Font_Bold", TESSEL_FIELD(Font_Bold)},
    {u"Font_Italic", TESSEL_FIELD(Font_Italic)},
};

#undef TESSEL_FIELD
#undef TESSEL_CHECK_KEY
#undef TESSEL_EXE_KEY
#undef TESSEL_OPT_KEY

QString TextOf(const FieldRef& field) {
    return std::visit(
        [](auto* p) -> QString {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, bool>)
                return BooleanText(*p);
            else if constexpr (std::is_same_v<T, int16_t>)
                return Int16Text(*p);
            else
                return *p;
        },
        field);
}

// Sets target from text; a text not of the field's kind gives the default.
void Assign(const FieldRef& target, const FieldRef& fallback, const QString& text) {
    std::visit(
        [&](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            const T& def = *std::get<T*>(fallback);
            if constexpr (std::is_same_v<T, bool>)
                *p = ParseBoolean(text).value_or(def);
            else if constexpr (std::is_same_v<T, int16_t>)
                *p = ParseInt16(text).value_or(def);
            else
                *p = text;
        },
        target);
}

// ---- Window keys -------------------------------------------------------------

struct WindowKeyEntry {
    WindowKey key;
    const char16_t* name;
    double defaultValue;
};

const WindowKeyEntry kWindowKeys[] = {
    {WindowKey::Main_Left, u"Main_Left", 100},
    {WindowKey::Main_Top, u"Main_Top", 100},
    {WindowKey::Main_Width, u"Main_Width", 5000},
    {WindowKey::Main_Height, u"Main_Height", 5000},
    {WindowKey::Main_WindowState, u"Main_WindowState", 0},
    {WindowKey::Option_Left, u"Option_Left", 100},
    {WindowKey::Option_Top, u"Option_Top", 100},
    {WindowKey::Default_Left, u"Default_Left", 100},
    {WindowKey::Default_Top, u"Default_Top", 100},
    {WindowKey::Default_Width, u"Default_Width", 5000},
    {WindowKey::Default_Height, u"Default_Height", 5000},
    {WindowKey::About_Left, u"About_Left", 100},
    {WindowKey::About_Top, u"About_Top", 100},
};

const WindowKeyEntry& EntryOf(WindowKey key) {
    for (const auto& e : kWindowKeys)
        if (e.key == key) return e;
    return kWindowKeys[0];
}

}  // namespace

// ---- The store ---------------------------------------------------------------

SettingsStore::SettingsStore()
    : SettingsStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) {}

SettingsStore::SettingsStore(const QString& rootDirectory) : root_(rootDirectory) {}

QString SettingsStore::FileName(const QString& application) const {
    return QDir(root_).filePath(application + QLatin1Char('/') + application + QStringLiteral(".ini"));
}

// The document of a file, read again only when the file changed on disk.
struct SettingsStore::Cache {
    QString name;
    FileStamp stamp;
    bool readable = true;
    bool pending = false;  // edited in a batch, not yet written
    IniDocument document;
};

SettingsStore::~SettingsStore() = default;

SettingsStore::Cache& SettingsStore::Load(const QString& name) const {
    if (cache_ && cache_->name == name && cache_->pending) return *cache_;
    FileStamp stamp = StampOf(name);
    if (cache_ && cache_->name == name && cache_->stamp == stamp) return *cache_;
    auto cache = std::make_unique<Cache>();
    cache->name = name;
    cache->stamp = stamp;
    if (stamp.exists) {
        // A settings file that is no regular file (a FIFO, a device) is refused at
        // once: waiting on it would hang both programs at start.
        uint64_t size = 0;
        UniqueFd fd = OpenRegularFile(QFile::encodeName(name).constData(), size);
        QFile file;
        if (fd && file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            fd.release();  // the file closes it now
            cache->document = IniDocument(file.readAll());
        } else {
            cache->readable = false;
        }
    }
    cache_ = std::move(cache);
    return *cache_;
}

QString SettingsStore::ReadSetting(const QString& application, const QString& section, const QString& key,
                                   const QString& defaultText) const {
    return Load(FileName(application)).document.Value(section, key).value_or(defaultText);
}

bool SettingsStore::WriteSetting(const QString& application, const QString& section, const QString& key,
                                 const QString& text) {
    return WriteSettings(application, section, {{key, text}});
}

bool SettingsStore::WriteSettings(const QString& application, const QString& section,
                                  const QList<std::pair<QString, QString>>& keysAndTexts) {
    const QString name = FileName(application);
    if (cache_ && cache_->pending && cache_->name != name && !Flush()) return false;
    Cache& current = Load(name);
    // A file that exists but cannot be read is not replaced by what little we know.
    if (!current.readable) return false;
    for (const auto& [key, text] : keysAndTexts) current.document.SetValue(section, key, text);
    if (current.stamp.exists && !current.document.Changed()) return true;
    current.pending = true;
    return batchDepth_ > 0 || Flush();
}

bool SettingsStore::Flush() {
    if (!cache_ || !cache_->pending) return true;
    const QString name = cache_->name;
    const QByteArray bytes = cache_->document.ToBytes();
    auto fresh = std::make_unique<Cache>();
    fresh->name = name;
    bool written = QDir().mkpath(QFileInfo(name).absolutePath());
    if (written) {
        QSaveFile file(name);
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }
    // Afterwards the file is read again from disk: on failure it still holds the old values.
    cache_.reset();
    if (!written) return false;
    fresh->stamp = StampOf(name);
    fresh->document = IniDocument(bytes);
    cache_ = std::move(fresh);
    return true;
}

bool SettingsStore::DeleteApplication(const QString& application) {
    const QString name = FileName(application);
    cache_.reset();
    bool gone = !QFileInfo::exists(name) || QFile::remove(name);
    QDir().rmdir(QFileInfo(name).absolutePath());  // only when nothing else is in it
    return gone;
}

// ---- Text forms ----------------------------------------------------------------

QString BooleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

std::optional<bool> ParseBoolean(const QString& text) {
    QString t = text.trimmed();
    if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    double n = t.toDouble(&ok);
    if (!ok || !std::isfinite(n)) return std::nullopt;
    return n != 0;
}

QString Int16Text(int16_t value) { return QString::number(value); }

std::optional<int16_t> ParseInt16(const QString& text) {
    bool ok = false;
    double n = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(n)) return std::nullopt;
    long long r = RoundHalfEven(n);
    if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max()) return std::nullopt;
    return static_cast<int16_t>(r);
}

QString NumberText(double value) {
    float f = static_cast<float>(value);
    if (std::isfinite(f) && f == std::trunc(f) && std::fabs(f) < 1e15f)
        return QString::number(static_cast<long long>(f));
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<float> ParseNumber(const QString& text) {
    bool ok = false;
    float n = text.trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(n)) return std::nullopt;
    return n;
}

// ---- The record ------------------------------------------------------------------

QStringList SettingsKeyNames() {
    QStringList names;
    for (const auto& e : kSettingsKeys) names << QString::fromUtf16(e.key);
    return names;
}

void LoadSettings(Settings& settings, const SettingsStore& store, const QString& currentDir) {
    Settings defaults = DefaultSettings(currentDir);
    for (const auto& e : kSettingsKeys) {
        FieldRef fallback = e.field(defaults);
        QString text = store.Read(QString::fromUtf16(e.key), TextOf(fallback));
        Assign(e.field(settings), fallback, text);
    }
}

void LoadSettings(Settings& settings, const SettingsStore& store) {
    // Read by its bytes, so a folder named in CP932 is the default it is.
    LoadSettings(settings, store, platform::WorkingDirectory().value_or(QString()));
}

bool SaveSettings(const Settings& settings, SettingsStore& store) {
    Settings record = settings;  // the accessors hand out references; a copy keeps settings untouched
    QList<std::pair<QString, QString>> values;
    for (const auto& e : kSettingsKeys) values.append({QString::fromUtf16(e.key), TextOf(e.field(record))});
    // One write of all keys: a failure leaves the file as it was, not half written.
    return store.WriteSettings(QString::fromUtf16(kApplication), QString::fromUtf16(kSection), values);
}

bool StoresFormatChoice(const SettingsStore& store) {
    // No text is ever stored as a NUL character: the absent key's answer.
    const QString absent(QChar(0));
#define TESSEL_STORED_CHECK(Id, ...) \
    if (store.Read(QStringLiteral(#Id), absent) != absent) return true;
    TESSEL_FORMATS(TESSEL_STORED_CHECK)
#undef TESSEL_STORED_CHECK
    return false;
}

void DeleteAllSettings(SettingsStore& store) { store.DeleteApplication(QString::fromUtf16(kApplication)); }

QString WindowKeyName(WindowKey key) { return QString::fromUtf16(EntryOf(key).name); }

double WindowKeyDefault(WindowKey key) { return EntryOf(key).defaultValue; }

double ReadWindowKey(const SettingsStore& store, WindowKey key, std::optional<double> defaultValue) {
    double def = defaultValue.value_or(WindowKeyDefault(key));
    if (key == WindowKey::Main_WindowState) {
        int16_t d = static_cast<int16_t>(def);
        return ParseInt16(store.Read(WindowKeyName(key), Int16Text(d))).value_or(d);
    }
    return ParseNumber(store.Read(WindowKeyName(key), NumberText(def))).value_or(static_cast<float>(def));
}

bool WriteWindowKey(SettingsStore& store, WindowKey key, double value) {
    if (key == WindowKey::Main_WindowState)
        return store.Write(WindowKeyName(key), Int16Text(static_cast<int16_t>(value)));
    return store.Write(WindowKeyName(key), NumberText(value));
}

}  // namespace tessel::settings
