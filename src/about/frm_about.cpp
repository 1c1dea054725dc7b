#include "about/frm_about.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cstdlib>

#include "about/program_icon.h"
#include "check/archiver.h"
#include "platform/fonts.h"
#include "platform/twips.h"
#include "settings/window_place.h"

namespace tessel::about {

namespace {

// Each library line beyond the designed four pushes the OK button and the
// box's bottom down by one line.
constexpr int kLinePitch = 240;

// The text that starts each library's line, names padded to 13 characters.
// The module's file name in a column of 13, then "Ver.".
QString LineStart(Format f) {
    return QString::fromLatin1(InfoOf(f).moduleFile).leftJustified(13) + QStringLiteral("Ver.");
}

// The picture: stretched to its box and disabled, yet drawn in its own colours.
class Picture : public QWidget {
public:
    explicit Picture(QWidget* parent) : QWidget(parent), pixmap_(ProgramIcon(32)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), pixmap_);
    }

private:
    QPixmap pixmap_;
};

}  // namespace

QString VersionText(int16_t version) {
    int v = std::abs(static_cast<int>(version));
    return QStringLiteral("%1%2.%3")
        .arg(version < 0 ? QStringLiteral("-") : QString())
        .arg(v / 100)
        .arg(v % 100, 2, 10, QLatin1Char('0'));
}

std::vector<QString> LibraryLines(const Settings& settings) {
    std::vector<QString> lines;
    for (Format f : kAllFormats) {
        const ArcOption& o = OptionOf(settings, f);
        if (o.Available) lines.push_back(LineStart(f) + VersionText(o.Version));
    }
    // The designed box has four lines; the ones no module fills stay empty.
    if (lines.size() < kDesignedLines) lines.resize(kDesignedLines);
    return lines;
}

frmAbout::frmAbout(const Settings& settings, settings::SettingsStore& store, QWidget* parent)
    : QDialog(parent), settings_(settings), store_(store) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const std::vector<QString> lines = LibraryLines(settings_);
    const int extra = kLinePitch * static_cast<int>(lines.size() - kDesignedLines);
    setFixedSize(platform::TwipsToPixels(3375), platform::TwipsToPixels(2910 + extra));
    QFont design(QStringLiteral(u"ＭＳ 明朝"));
    design.setPointSizeF(9.75);
    setFont(design);

    pnlAbout_ = new QFrame(this);
    pnlAbout_->setObjectName(QStringLiteral("pnlAbout"));
    pnlAbout_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    platform::SetGeometryTwips(pnlAbout_, QRect(0, 0, 3375, 2895 + extra));

    lblAboutProgName_ = MakeLabel("lblAboutProgName", 120, 120, 3135, 255, QColor(0, 0, 255));
    lblAboutVersion_ = MakeLabel("lblAboutVersion", 120, 360, 3135, 255, QColor(255, 0, 255));
    lblAboutTitle_ = MakeLabel("lblAboutTitle", 120, 600, 3135, 255, QColor(128, 64, 64));
    lblAboutTitle_->setText(QStringLiteral(u"圧縮ファイル連続検査ﾌﾟﾛｸﾞﾗﾑ"));
    imgAbout_ = new Picture(pnlAbout_);
    imgAbout_->setObjectName(QStringLiteral("imgAbout"));
    imgAbout_->setEnabled(false);
    platform::SetGeometryTwips(imgAbout_, QRect(240, 840, 480, 495));
    lblAboutName_ = MakeLabel("lblAboutName", 960, 840, 2295, 255, QColor(255, 255, 0));
    lblAboutName_->setText(QStringLiteral(u"Tesselvar 開発チーム"));
    for (size_t i = 0; i < lines.size(); ++i)
        lblVer_.push_back(MakeLabel(QStringLiteral("lblVer_%1").arg(i).toLatin1().constData(), 120,
                                    1320 + kLinePitch * static_cast<int>(i), 3135, 255, QColor(64, 64, 0)));
    btnOK_ = new QPushButton(QStringLiteral(u"ＯＫ"), pnlAbout_);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    platform::SetGeometryTwips(btnOK_, QRect(120, 2400 + extra, 3135, 375));
    connect(btnOK_, &QPushButton::clicked, this, [this] { accept(); });

    // Load.
    ApplyFont();
    settings::RestoreWindowPosition(this, store_, settings::WindowKey::About_Left, settings::WindowKey::About_Top);
    lblAboutVersion_->setText(QStringLiteral("Ver.") + QString::fromUtf16(kProgramVersion));
    lblAboutProgName_->setText(QString::fromUtf16(kProgramName));
    for (size_t i = 0; i < lines.size(); ++i) lblVer_[i]->setText(lines[i]);
    loaded_ = true;
}

frmAbout::~frmAbout() { Unload(); }

QLabel* frmAbout::MakeLabel(const char* name, int left, int top, int width, int height, const QColor& colour) {
    auto* label = new QLabel(pnlAbout_);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);  // "&" is an ordinary character
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    platform::SetGeometryTwips(label, QRect(left, top, width, height));
    return label;
}

void frmAbout::ApplyFont() {
    QList<QWidget*> controls{pnlAbout_, btnOK_, lblAboutTitle_, lblAboutName_, lblAboutVersion_};
    for (QLabel* line : lblVer_) controls << line;
    controls << lblAboutProgName_;
    platform::ApplyFontRule(this, controls, FontOf(settings_));
}

void frmAbout::Unload() {
    if (!loaded_) return;
    loaded_ = false;
    settings::StoreWindowPosition(this, store_, settings::WindowKey::About_Left, settings::WindowKey::About_Top);
}

void frmAbout::closeEvent(QCloseEvent* event) {
    Unload();
    QDialog::closeEvent(event);
    emit unloaded();
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {  // no control answers Esc
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tessel::about
