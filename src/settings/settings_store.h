// The per-user store of the settings record and the window places: text values
// under an application and a section, kept as an INI file.
#pragma once

#include <QString>
#include <QStringList>
#include <QList>

#include <utility>

#include <cstdint>
#include <memory>
#include <optional>

#include "check/settings_record.h"

namespace tessel::settings {

inline constexpr char16_t kApplication[] = u"TESSEL";
inline constexpr char16_t kSection[] = u"Tesselvar Win32";

// Each application's values live in <root>/<application>/<application>.ini, one
// "[section]" group per section and one "key=text" line per value. Keys and texts
// are written as they are (UTF-8), so the file shows "Move 0=False" with its space.
// Writing changes only the lines of the values that changed: comments, unknown
// keys and values in another encoding keep their bytes.
class SettingsStore {
public:
    // The per-user configuration location.
    SettingsStore();
    // Another root directory (tests, portable use).
    explicit SettingsStore(const QString& rootDirectory);
    ~SettingsStore();
    SettingsStore(SettingsStore&&) noexcept = default;
    SettingsStore& operator=(SettingsStore&&) noexcept = default;

    // The stored text, or defaultText when the key is absent (or the file unreadable).
    QString ReadSetting(const QString& application, const QString& section, const QString& key,
                        const QString& defaultText) const;
    // Creates or replaces the value; false when the file could not be written.
    bool WriteSetting(const QString& application, const QString& section, const QString& key, const QString& text);
    // Several values of one section in one write, in the order given.
    bool WriteSettings(const QString& application, const QString& section,
                       const QList<std::pair<QString, QString>>& keysAndTexts);
    // Removes the application with all its sections and keys; an application
    // without values is no failure. False when something could not be removed.
    bool DeleteApplication(const QString& application);

    QString FileName(const QString& application) const;

    // Writes made while a Batch lives reach the file together, in one replace,
    // when the last Batch ends (the program's exit writes every key at once).
    class Batch {
    public:
        explicit Batch(SettingsStore& store) : store_(store) { ++store_.batchDepth_; }
        ~Batch() {
            if (--store_.batchDepth_ == 0) store_.Flush();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        SettingsStore& store_;
    };

    // The same, for this program's own application and section.
    QString Read(const QString& key, const QString& defaultText) const {
        return ReadSetting(QString::fromUtf16(kApplication), QString::fromUtf16(kSection), key, defaultText);
    }
    bool Write(const QString& key, const QString& text) {
        return WriteSetting(QString::fromUtf16(kApplication), QString::fromUtf16(kSection), key, text);
    }

private:
    struct Cache;
    Cache& Load(const QString& name) const;
    bool Flush();

    QString root_;
    mutable std::unique_ptr<Cache> cache_;
    int batchDepth_ = 0;
};

// Text forms of the kinds of value.
QString BooleanText(bool value);                        // "True" / "False"
std::optional<bool> ParseBoolean(const QString& text);  // True/False in any case, or a number (0 false)
QString Int16Text(int16_t value);                       // "10", "-3"
std::optional<int16_t> ParseInt16(const QString& text);
QString NumberText(double value);                       // shortest decimal text, "." as the point: "1245", "-60"
std::optional<float> ParseNumber(const QString& text);  // as a single-precision value

// Fills every stored field of settings (all but Available and Version) from the
// store. A key that is absent, or whose text is not of its field's kind, gives
// the field's default; currentDir is the default of the directories.
void LoadSettings(Settings& settings, const SettingsStore& store, const QString& currentDir);
void LoadSettings(Settings& settings, const SettingsStore& store);  // the process's current directory
// Writes all 26 keys, also those equal to their default. False when a write failed.
bool SaveSettings(const Settings& settings, SettingsStore& store);

// Whether the store holds a choice of formats: any format's check key ("Lzh", ...).
bool StoresFormatChoice(const SettingsStore& store);
// Removes everything of the application "TESSEL", window keys included; failures are ignored.
void DeleteAllSettings(SettingsStore& store);

// The 26 keys of the settings record, in the order they are written.
QStringList SettingsKeyNames();

// Window keys: places and sizes in twips, and the main window's state.
enum class WindowKey {
    Main_Left,
    Main_Top,
    Main_Width,
    Main_Height,
    Main_WindowState,
    Option_Left,
    Option_Top,
    Default_Left,
    Default_Top,
    Default_Width,
    Default_Height,
    About_Left,
    About_Top,
};
QString WindowKeyName(WindowKey key);
// 100 for places, 5000 for sizes, 0 (normal) for Main_WindowState.
double WindowKeyDefault(WindowKey key);
// The stored number; its default when absent or not a number. defaultValue
// replaces the table's default (Main_WindowState: the window's present state).
double ReadWindowKey(const SettingsStore& store, WindowKey key, std::optional<double> defaultValue = std::nullopt);
// Main_WindowState is written as a 16-bit integer, the others as numbers.
bool WriteWindowKey(SettingsStore& store, WindowKey key, double value);

}  // namespace tessel::settings
