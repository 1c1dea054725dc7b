// The About box: the program's name and version, and the version of each
// archiver module that the probe found.
#pragma once

#include "platform/message_boxes.h"

#include <QDialog>

#include <array>
#include <vector>

#include "check/settings_record.h"
#include "settings/settings_store.h"

class QFrame;
class QLabel;
class QPushButton;

namespace tessel::about {

inline constexpr const char16_t* kProgramName = platform::kProgramCaption;
inline constexpr char16_t kProgramVersion[] = u"1.02";

// A version times 100 as the "0.00" text: 112 -> "1.12", 5 -> "0.05".
QString VersionText(int16_t version);

// The library lines: one per module found, in the format table's order,
// closed up from the top; at least the designed four, the unfilled ones empty.
inline constexpr size_t kDesignedLines = 4;
std::vector<QString> LibraryLines(const Settings& settings);

// Constructing the box is its Load (font, stored place, texts); OK only hides
// it; destroying it, or Unload(), writes About_Left and About_Top. Closing it
// through its frame unloads it and emits unloaded(): the owner then discards it.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    frmAbout(const Settings& settings, settings::SettingsStore& store, QWidget* parent = nullptr);
    ~frmAbout() override;

    void ApplyFont();
    void Unload();

signals:
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* MakeLabel(const char* name, int left, int top, int width, int height, const QColor& colour);

    const Settings& settings_;
    settings::SettingsStore& store_;
    bool loaded_ = false;

    QFrame* pnlAbout_;
    QLabel* lblAboutProgName_;
    QLabel* lblAboutVersion_;
    QLabel* lblAboutTitle_;
    QWidget* imgAbout_;
    QLabel* lblAboutName_;
    std::vector<QLabel*> lblVer_;  // one per library line
    QPushButton* btnOK_;
};

}  // namespace tessel::about
