// The option dialog: which formats are checked, their extra extensions, and
// the move rules for abnormal archives.
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

#include "check/archiver.h"
#include "check/settings_record.h"
#include "settings/settings_store.h"

class QCheckBox;
class QFrame;
class QPushButton;

namespace tessel::settings {

// Constructing the dialog is its Load (font, stored place, EnableFormats);
// every show is an activation (ShowSettings, Changed cleared); destroying it,
// or Unload(), writes its place. The buttons only hide it. Closing it through
// its frame unloads it and emits unloaded(): the owner then discards it and
// builds a new one at the next opening.
class frmOption : public QDialog {
    Q_OBJECT
public:
    frmOption(Settings& settings, SettingsStore& store, std::function<void()> applyFileFilter,
              std::function<void()> resetCheckList, QWidget* parent = nullptr);
    ~frmOption() override;

    void ApplyFont();
    void EnableFormats();
    void ShowSettings();
    void SetInitialValues();
    void ApplySettings();

    bool Changed() const { return changed_; }
    // Writes Option_Left and Option_Top once; later calls do nothing.
    void Unload();

signals:
    void unloaded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCheckBox* MakeBox(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                       int height, bool designValue);
    QFrame* MakePanel(QWidget* parent, const char* name, int left, int top, int width, int height);
    void OnBoxClick(QCheckBox* box);
    void SetChanged();
    void Ok();

    Settings& settings_;
    SettingsStore& store_;
    std::function<void()> applyFileFilter_;
    std::function<void()> resetCheckList_;
    bool changed_ = false;
    bool loaded_ = false;

    QFrame* pnlOption_;
    QCheckBox* ckbLZH_;
    QCheckBox* ckbLZH_EXE_;
    QCheckBox* ckbLZH_X_;
    QCheckBox* ckbLZH_LHA_;
    QCheckBox* ckbZIP_;
    QCheckBox* ckbZIP_EXE_;
    QCheckBox* ckbARJ_;
    QCheckBox* ckbARJ_EXE_;
    QCheckBox* ckbCAB_;
    QCheckBox* ckbCAB_EXE_;
    // The formats after the designed four, one row each below CAB in the same
    // style: "ckb<NAME>" and, on its panel "pnl<NAME>", "ckb<NAME>_EXE".
    struct FormatRow {
        Format format;
        QCheckBox* check;
        QCheckBox* exe;
    };
    std::vector<FormatRow> moreFormats_;
    QCheckBox* ckbMove_;
    std::array<QCheckBox*, 3> ckbMoveOpt_{};
    QPushButton* btnInit_;
    QPushButton* btnCancel_;
    QPushButton* btnOk_;
};

}  // namespace tessel::settings
