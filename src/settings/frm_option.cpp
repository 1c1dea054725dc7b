#include "settings/frm_option.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

#include "platform/fonts.h"
#include "platform/twips.h"
#include "settings/window_place.h"

namespace tessel::settings {

namespace {

const QColor kLightGrey(0xC0, 0xC0, 0xC0);

// The designed dialog has a row (check box and panel) for each of its first
// four formats; rows for further formats go below them, one pitch apart, and
// push the move rules, the buttons and the dialog's bottom down.
constexpr size_t kDesignedFormats = 4;
constexpr int kRowPitch = 720;

size_t MoreFormatCount() { return kFormatCount > kDesignedFormats ? kFormatCount - kDesignedFormats : 0; }

int Below(int designedTop) { return designedTop + kRowPitch * static_cast<int>(MoreFormatCount()); }

// "7Z圧縮ファイル検査対象(.7Z)": the format's own extension is its first pattern.
QString RowCaption(Format f) {
    const QString own = QString::fromUtf16(InfoOf(f).patterns).section(QLatin1Char(';'), 0, 0);
    return QLatin1String(InfoOf(f).name) + QStringLiteral(u"圧縮ファイル検査対象(") + own.mid(1) + QLatin1Char(')');
}

}  // namespace

frmOption::frmOption(Settings& settings, SettingsStore& store, std::function<void()> applyFileFilter,
                     std::function<void()> resetCheckList, QWidget* parent)
    : QDialog(parent), settings_(settings), store_(store), applyFileFilter_(std::move(applyFileFilter)),
      resetCheckList_(std::move(resetCheckList)) {
    setObjectName(QStringLiteral("frmOption"));
    setWindowTitle(QStringLiteral("Option"));
    // Fixed dialog frame with a close box, no minimise or maximise box; as an
    // owned dialog it stays out of the task bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(platform::TwipsToPixels(4890), platform::TwipsToPixels(Below(4485)));

    pnlOption_ = MakePanel(this, "pnlOption", 0, 0, 4890, Below(4455));
    ckbLZH_ =
        MakeBox(pnlOption_, "ckbLZH", QStringLiteral(u"LZH圧縮ファイル検査対象(.LZH)"), 120, 120, 4695, 240, true);
    QFrame* pnlLZH = MakePanel(pnlOption_, "pnlLZH", 120, 360, 4695, 495);
    ckbLZH_EXE_ = MakeBox(pnlLZH, "ckbLZH_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240, true);
    ckbLZH_X_ = MakeBox(pnlLZH, "ckbLZH_X", QStringLiteral(".X"), 1320, 120, 1100, 255, true);
    ckbLZH_LHA_ = MakeBox(pnlLZH, "ckbLZH_LHA", QStringLiteral(".LHA"), 2400, 120, 1100, 255, true);
    ckbZIP_ =
        MakeBox(pnlOption_, "ckbZIP", QStringLiteral(u"ZIP圧縮ファイル検査対象(.ZIP)"), 120, 840, 4695, 240, true);
    QFrame* pnlZIP = MakePanel(pnlOption_, "pnlZIP", 120, 1080, 4695, 495);
    ckbZIP_EXE_ = MakeBox(pnlZIP, "ckbZIP_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240, true);
    ckbARJ_ =
        MakeBox(pnlOption_, "ckbARJ", QStringLiteral(u"ARJ圧縮ファイル検査対象(.ARJ)"), 120, 1560, 4695, 240, true);
    QFrame* pnlARJ = MakePanel(pnlOption_, "pnlARJ", 120, 1800, 4695, 495);
    ckbARJ_EXE_ = MakeBox(pnlARJ, "ckbARJ_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240, true);
    ckbCAB_ =
        MakeBox(pnlOption_, "ckbCAB", QStringLiteral(u"CAB圧縮ファイル検査対象(.CAB)"), 120, 2280, 4695, 240, true);
    QFrame* pnlCAB = MakePanel(pnlOption_, "pnlCAB", 120, 2520, 4695, 495);
    ckbCAB_EXE_ = MakeBox(pnlCAB, "ckbCAB_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240, true);
    ckbCAB_EXE_->setVisible(false);  // never shown; its value still travels
    for (size_t i = 0; i < MoreFormatCount(); ++i) {
        const Format f = kAllFormats[kDesignedFormats + i];
        const QByteArray name = QByteArray(InfoOf(f).name);
        const int top = 3000 + kRowPitch * static_cast<int>(i);
        const bool checked = OptionOf(DefaultSettings({}), f).Check;
        QCheckBox* check = MakeBox(pnlOption_, ("ckb" + name).constData(), RowCaption(f), 120, top, 4695, 240, checked);
        check->setToolTip(QString::fromUtf16(InfoOf(f).patterns).replace(QLatin1Char(';'), QLatin1Char(' ')));
        QFrame* panel = MakePanel(pnlOption_, ("pnl" + name).constData(), 120, top + 240, 4695, 495);
        QCheckBox* exe =
            MakeBox(panel, ("ckb" + name + "_EXE").constData(), QStringLiteral(".EXE"), 240, 120, 1100, 240, true);
        moreFormats_.push_back({f, check, exe});
    }
    ckbMove_ = MakeBox(pnlOption_, "ckbMove", QStringLiteral(u"異常ファイル移動"), 120, Below(3120), 4695, 240, false);
    QFrame* pnlMove = MakePanel(pnlOption_, "pnlMove", 120, Below(3360), 4695, 495);
    ckbMoveOpt_[0] = MakeBox(pnlMove, "ckbMoveOpt_0", QStringLiteral(u"異常"), 240, 120, 1200, 240, false);
    ckbMoveOpt_[1] = MakeBox(pnlMove, "ckbMoveOpt_1", QStringLiteral(u"無効EXE"), 1560, 120, 1200, 255, false);
    ckbMoveOpt_[2] = MakeBox(pnlMove, "ckbMoveOpt_2", QStringLiteral(u"個数不足"), 2880, 120, 1200, 255, false);

    auto makeButton = [this](const char* name, const QString& caption, int left, int top, int width, int height) {
        auto* b = new QPushButton(caption, pnlOption_);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);  // Enter presses nothing
        platform::SetGeometryTwips(b, QRect(left, top, width, height));
        return b;
    };
    btnInit_ = makeButton("btnInit", QStringLiteral(u"初期値"), 120, Below(3960), 1095, 375);
    btnCancel_ = makeButton("btnCancel", QStringLiteral(u"ｷｬﾝｾﾙ"), 2400, Below(3960), 1095, 360);
    btnOk_ = makeButton("btnOk", QStringLiteral(u"設定"), 3600, Below(3960), 1095, 360);
    btnOk_->setEnabled(false);

    // A change of value, by the user or by program, is a click; setting a box to
    // the value it has raises nothing.
    for (QCheckBox* box : {ckbLZH_, ckbLZH_EXE_, ckbLZH_X_, ckbLZH_LHA_, ckbZIP_, ckbZIP_EXE_, ckbARJ_, ckbARJ_EXE_,
                           ckbCAB_, ckbCAB_EXE_, ckbMove_, ckbMoveOpt_[0], ckbMoveOpt_[1], ckbMoveOpt_[2]})
        connect(box, &QCheckBox::toggled, this, [this, box] { OnBoxClick(box); });
    for (const FormatRow& row : moreFormats_) {
        for (QCheckBox* box : {row.check, row.exe})
            connect(box, &QCheckBox::toggled, this, [this, box] { OnBoxClick(box); });
    }
    connect(btnInit_, &QPushButton::clicked, this, [this] {
        SetChanged();
        SetInitialValues();
    });
    connect(btnCancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnOk_, &QPushButton::clicked, this, [this] { Ok(); });

    // Load.
    ApplyFont();
    RestoreWindowPosition(this, store_, WindowKey::Option_Left, WindowKey::Option_Top);
    EnableFormats();
    loaded_ = true;
}

frmOption::~frmOption() { Unload(); }

QFrame* frmOption::MakePanel(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, kLightGrey);
    panel->setPalette(pal);
    platform::SetGeometryTwips(panel, QRect(left, top, width, height));
    return panel;
}

QCheckBox* frmOption::MakeBox(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                              int height, bool designValue) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAutoFillBackground(true);
    // The box fills its background with the panel's grey, whichever role the style paints it with.
    box->setBackgroundRole(QPalette::Window);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, kLightGrey);
    pal.setColor(QPalette::Button, kLightGrey);
    pal.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(pal);
    box->setChecked(designValue);
    platform::SetGeometryTwips(box, QRect(left, top, width, height));
    return box;
}

void frmOption::ApplyFont() {
    QList<QWidget*> widgets{ckbLZH_, ckbLZH_X_,   ckbLZH_EXE_,    ckbLZH_LHA_,    ckbZIP_,       ckbZIP_EXE_,
                            ckbARJ_, ckbARJ_EXE_, ckbCAB_,        ckbCAB_EXE_,    btnCancel_,    btnInit_,
                            btnOk_,  ckbMove_,    ckbMoveOpt_[0], ckbMoveOpt_[1], ckbMoveOpt_[2]};
    for (const FormatRow& row : moreFormats_) widgets << row.check << row.exe;
    platform::ApplyFontRule(this, widgets, FontOf(settings_));
}

void frmOption::EnableFormats() {
    for (QCheckBox* b : {ckbLZH_, ckbLZH_LHA_, ckbLZH_EXE_, ckbLZH_X_}) b->setEnabled(settings_.Lzh.Available);
    for (QCheckBox* b : {ckbZIP_, ckbZIP_EXE_}) b->setEnabled(settings_.Zip.Available);
    for (QCheckBox* b : {ckbARJ_, ckbARJ_EXE_}) b->setEnabled(settings_.Arj.Available);
    ckbCAB_->setEnabled(settings_.Cab.Available);
    for (const FormatRow& row : moreFormats_) {
        for (QCheckBox* b : {row.check, row.exe}) b->setEnabled(OptionOf(settings_, row.format).Available);
    }
}

void frmOption::ShowSettings() {
    ckbLZH_->setChecked(settings_.Lzh.Check);
    ckbZIP_->setChecked(settings_.Zip.Check);
    ckbARJ_->setChecked(settings_.Arj.Check);
    ckbCAB_->setChecked(settings_.Cab.Check);
    ckbLZH_EXE_->setChecked(settings_.Lzh.Exe);
    ckbLZH_X_->setChecked(settings_.Lzh.X);
    ckbLZH_LHA_->setChecked(settings_.Lzh.Lha);
    ckbZIP_EXE_->setChecked(settings_.Zip.Exe);
    ckbARJ_EXE_->setChecked(settings_.Arj.Exe);
    ckbCAB_EXE_->setChecked(settings_.Cab.Exe);
    for (const FormatRow& row : moreFormats_) {
        row.check->setChecked(OptionOf(settings_, row.format).Check);
        row.exe->setChecked(OptionOf(settings_, row.format).Exe);
    }
    ckbMove_->setChecked(settings_.Dir_Out_Yuko);
    for (size_t i = 0; i < 3; ++i) ckbMoveOpt_[i]->setChecked(settings_.Move[i]);
    for (QCheckBox* b : ckbMoveOpt_) b->setEnabled(ckbMove_->isChecked());
}

void frmOption::SetInitialValues() {
    ckbLZH_->setChecked(true);
    ckbZIP_->setChecked(false);
    ckbARJ_->setChecked(true);
    ckbCAB_->setChecked(true);
    for (QCheckBox* b : {ckbLZH_EXE_, ckbLZH_X_, ckbLZH_LHA_, ckbZIP_EXE_, ckbARJ_EXE_, ckbCAB_EXE_})
        b->setChecked(false);
    for (const FormatRow& row : moreFormats_) {
        row.check->setChecked(OptionOf(DefaultSettings({}), row.format).Check);
        row.exe->setChecked(false);
    }
    ckbMove_->setChecked(false);
    for (QCheckBox* b : ckbMoveOpt_) {
        b->setChecked(false);
        b->setEnabled(false);
    }
}

void frmOption::ApplySettings() {
    // Every box counts, visible, hidden or disabled.
    settings_.Lzh.Check = ckbLZH_->isChecked();
    settings_.Zip.Check = ckbZIP_->isChecked();
    settings_.Arj.Check = ckbARJ_->isChecked();
    settings_.Cab.Check = ckbCAB_->isChecked();
    settings_.Lzh.Exe = ckbLZH_EXE_->isChecked();
    settings_.Zip.Exe = ckbZIP_EXE_->isChecked();
    settings_.Arj.Exe = ckbARJ_EXE_->isChecked();
    settings_.Cab.Exe = ckbCAB_EXE_->isChecked();
    settings_.Lzh.X = ckbLZH_X_->isChecked();
    settings_.Lzh.Lha = ckbLZH_LHA_->isChecked();
    for (const FormatRow& row : moreFormats_) {
        OptionOf(settings_, row.format).Check = row.check->isChecked();
        OptionOf(settings_, row.format).Exe = row.exe->isChecked();
    }
    settings_.Dir_Out_Yuko = ckbMove_->isChecked();
    for (size_t i = 0; i < 3; ++i) settings_.Move[i] = ckbMoveOpt_[i]->isChecked();
}

void frmOption::SetChanged() {
    changed_ = true;
    btnOk_->setEnabled(true);
}

void frmOption::OnBoxClick(QCheckBox* box) {
    SetChanged();
    if (box == ckbLZH_) {
        for (QCheckBox* b : {ckbLZH_EXE_, ckbLZH_X_, ckbLZH_LHA_}) b->setVisible(ckbLZH_->isChecked());
    } else if (box == ckbZIP_) {
        ckbZIP_EXE_->setVisible(ckbZIP_->isChecked());
    } else if (box == ckbARJ_) {
        ckbARJ_EXE_->setVisible(ckbARJ_->isChecked());
    } else if (box == ckbMove_) {
        for (QCheckBox* b : ckbMoveOpt_) b->setEnabled(ckbMove_->isChecked());
    } else {
        for (const FormatRow& row : moreFormats_) {
            if (box == row.check) row.exe->setVisible(row.check->isChecked());
        }
    }
}

void frmOption::Ok() {
    if (changed_) {
        ApplySettings();
        if (applyFileFilter_) applyFileFilter_();
        if (resetCheckList_) resetCheckList_();
    }
    accept();
}

void frmOption::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;  // the window system restoring it is no activation
    ShowSettings();
    changed_ = false;
    btnOk_->setEnabled(false);
}

void frmOption::closeEvent(QCloseEvent* event) {
    Unload();
    QDialog::closeEvent(event);
    emit unloaded();
}

void frmOption::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {  // no button answers Esc here
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmOption::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    StoreWindowPosition(this, store_, WindowKey::Option_Left, WindowKey::Option_Top);
}

}  // namespace tessel::settings
