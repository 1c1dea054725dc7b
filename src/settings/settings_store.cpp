#include "settings/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <variant>

#include "util/rounding.h"

namespace tessel::settings {

namespace {

// ---- The file format -------------------------------------------------------
// QSettings' own INI format percent-encodes spaces in keys and sections
// ("Move%200"), and reads a hand-edited value holding a comma as a list. Ours
// keeps keys and texts as they are. A text that would not survive a line of its
// own (line breaks, surrounding blanks, surrounding quotes) is written in double
// quotes with backslash escapes; every other text is written raw, so a path such
// as C:\new stays what it is.

bool NeedsQuotes(const QString& text) {
    if (text.isEmpty()) return false;
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) return true;
    if (text.front().isSpace() || text.back().isSpace()) return true;
    return text.front() == QLatin1Char('"');
}

QString QuoteText(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"')) out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString UnquoteText(const QString& raw) {
    QString text = raw.trimmed();
    if (text.size() < 2 || text.front() != QLatin1Char('"') || text.back() != QLatin1Char('"')) return text;
    QString out;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 2 < text.size()) {
            QChar n = text[++i];
            if (n == QLatin1Char('n')) out += QLatin1Char('\n');
            else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
            else out += n;  // \\ and \" and anything else: the character itself
        } else {
            out += c;
        }
    }
    return out;
}

// Never fails: lines that are not "[section]" or "key=text" are passed over, so
// a damaged file still yields every value that can be read from it.
bool ReadIni(QIODevice& device, QSettings::SettingsMap& map) {
    QString data = QString::fromUtf8(device.readAll());
    if (data.startsWith(QChar(0xFEFF))) data.remove(0, 1);
    QString section;
    const QStringList lines = data.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'))) continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            continue;
        }
        qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        QString key = line.left(eq).trimmed();
        if (key.isEmpty()) continue;
        map.insert(section.isEmpty() ? key : section + QLatin1Char('/') + key, UnquoteText(line.mid(eq + 1)));
    }
    return true;
}

bool WriteIni(QIODevice& device, const QSettings::SettingsMap& map) {
    // Group by section, keeping the keys of each section together.
    std::map<QString, std::vector<std::pair<QString, QString>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        qsizetype slash = it.key().lastIndexOf(QLatin1Char('/'));
        QString section = slash < 0 ? QString() : it.key().left(slash);
        QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
        sections[section].emplace_back(key, it.value().toString());
    }
    QByteArray out;
    bool first = true;
    for (const auto& [section, entries] : sections) {
        if (!first) out += "\n";
        first = false;
        if (!section.isEmpty()) out += "[" + section.toUtf8() + "]\n";
        for (const auto& [key, text] : entries)
            out += key.toUtf8() + "=" + (NeedsQuotes(text) ? QuoteText(text) : text).toUtf8() + "\n";
    }
    return device.write(out) == out.size();
}

QSettings::Format IniFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), ReadIni, WriteIni);
    return format;
}

// ---- The settings record's keys --------------------------------------------

using FieldRef = std::variant<bool*, int16_t*, QString*>;

struct KeyEntry {
    const char16_t* key;
    FieldRef (*field)(Settings&);
};

#define TESSEL_FIELD(member) [](Settings& s) -> FieldRef { return &s.member; }

// One table for both directions; the default of each field is the same field of
// DefaultSettings, so the defaults are written down once.
const KeyEntry kSettingsKeys[] = {
    {u"Lzh", TESSEL_FIELD(Lzh.Check)},
    {u"Zip", TESSEL_FIELD(Zip.Check)},
    {u"Arj", TESSEL_FIELD(Arj.Check)},
    {u"Cab", TESSEL_FIELD(Cab.Check)},
    {u"Lzh_Exe", TESSEL_FIELD(Lzh.Exe)},
    {u"Zip_Exe", TESSEL_FIELD(Zip.Exe)},
    {u"Arj_Exe", TESSEL_FIELD(Arj.Exe)},
    {u"Cab_Exe", TESSEL_FIELD(Cab.Exe)},
    {u"Lzh_X", TESSEL_FIELD(Lzh.X)},
    {u"Lzh_Lha", TESSEL_FIELD(Lzh.Lha)},
    {u"Lzh_Opt", TESSEL_FIELD(Lzh.Opt)},
    {u"Zip_Opt", TESSEL_FIELD(Zip.Opt)},
    {u"Arj_Opt", TESSEL_FIELD(Arj.Opt)},
    {u"Cab_Opt", TESSEL_FIELD(Cab.Opt)},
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

QString TextOf(const FieldRef& field) {
    return std::visit(
        [](auto* p) -> QString {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, bool>) return BooleanText(*p);
            else if constexpr (std::is_same_v<T, int16_t>) return Int16Text(*p);
            else return *p;
        },
        field);
}

// Sets target from text; a text not of the field's kind gives the default.
void Assign(const FieldRef& target, const FieldRef& fallback, const QString& text) {
    std::visit(
        [&](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            const T& def = *std::get<T*>(fallback);
            if constexpr (std::is_same_v<T, bool>) *p = ParseBoolean(text).value_or(def);
            else if constexpr (std::is_same_v<T, int16_t>) *p = ParseInt16(text).value_or(def);
            else *p = text;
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
    {WindowKey::Main_Left, u"Main_Left", 100},       {WindowKey::Main_Top, u"Main_Top", 100},
    {WindowKey::Main_Width, u"Main_Width", 5000},    {WindowKey::Main_Height, u"Main_Height", 5000},
    {WindowKey::Main_WindowState, u"Main_WindowState", 0},
    {WindowKey::Option_Left, u"Option_Left", 100},   {WindowKey::Option_Top, u"Option_Top", 100},
    {WindowKey::Default_Left, u"Default_Left", 100}, {WindowKey::Default_Top, u"Default_Top", 100},
    {WindowKey::Default_Width, u"Default_Width", 5000}, {WindowKey::Default_Height, u"Default_Height", 5000},
    {WindowKey::About_Left, u"About_Left", 100},     {WindowKey::About_Top, u"About_Top", 100},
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

QString SettingsStore::ReadSetting(const QString& application, const QString& section, const QString& key,
                                   const QString& defaultText) const {
    QSettings file(FileName(application), IniFormat());
    file.beginGroup(section);
    if (!file.contains(key)) return defaultText;
    return file.value(key).toString();
}

bool SettingsStore::WriteSetting(const QString& application, const QString& section, const QString& key,
                                 const QString& text) {
    QSettings file(FileName(application), IniFormat());
    file.beginGroup(section);
    file.setValue(key, text);
    file.endGroup();
    file.sync();
    return file.status() == QSettings::NoError;
}

bool SettingsStore::WriteSettings(const QString& application, const QString& section,
                                  const QList<std::pair<QString, QString>>& keysAndTexts) {
    QSettings file(FileName(application), IniFormat());
    file.beginGroup(section);
    for (const auto& [key, text] : keysAndTexts) file.setValue(key, text);
    file.endGroup();
    file.sync();
    return file.status() == QSettings::NoError;
}

bool SettingsStore::DeleteApplication(const QString& application) {
    const QString name = FileName(application);
    {
        // Empties the shared cache of this file as well as the file.
        QSettings file(name, IniFormat());
        file.clear();
        file.sync();
    }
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
    LoadSettings(settings, store, QDir::toNativeSeparators(QDir::currentPath()));
}

bool SaveSettings(const Settings& settings, SettingsStore& store) {
    Settings record = settings;  // the accessors hand out references; a copy keeps settings untouched
    QList<std::pair<QString, QString>> values;
    for (const auto& e : kSettingsKeys) values.append({QString::fromUtf16(e.key), TextOf(e.field(record))});
    // One write of all keys: a failure leaves the file as it was, not half written.
    return store.WriteSettings(QString::fromUtf16(kApplication), QString::fromUtf16(kSection), values);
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
