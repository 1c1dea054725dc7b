#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "platform/directory_list.h"
#include "platform/drive_list.h"
#include "platform/twips.h"
#include "settings/default_layout.h"
#include "settings/frm_default.h"

using namespace tessel;
using namespace tessel::settings;
using platform::DirectoryList;
using platform::DriveList;

namespace {

// The drive label with drive's free space, read again here. Other programs
// write to the same disk meanwhile, so the figure is compared within 1%.
bool ShowsFreeSpaceOf(const QString& text, const QString& drive) {
    const QString expected = QStringLiteral(u"異常圧縮ﾌｧｲﾙ移動ﾄﾞﾗｲﾌﾞ名") + tessel::settings::FreeSpaceText(drive);
    static const QRegularExpression figure(QStringLiteral("^(.*) \\(([0-9,]+\\.[0-9])M Free\\)$"));
    const QRegularExpressionMatch shown = figure.match(text);
    const QRegularExpressionMatch now = figure.match(expected);
    if (!shown.hasMatch() || !now.hasMatch()) return text == expected;
    if (shown.captured(1) != now.captured(1)) return false;
    const double a = shown.captured(2).remove(u',').toDouble();
    const double b = now.captured(2).remove(u',').toDouble();
    return std::abs(a - b) <= 0.01 * std::max(a, b);
}

}  // namespace

class FrmDefaultTest : public QObject {
    Q_OBJECT

    // A fixed depth, so that the display forms below are known: /tmp/<name>/...
    QTemporaryDir tree_{QStringLiteral("/tmp/tesselvar-dirdlg-XXXXXX")};
    QTemporaryDir storeRoot_;
    QString savedCurrent_;
    std::unique_ptr<SettingsStore> store_;
    Settings settings_;
    std::unique_ptr<frmDefault> dlg_;

    QString Dir(const QString& relative) const { return tree_.path() + u'/' + relative; }
    QString Cwd() const { return Dir(QStringLiteral("cwd")); }

    frmDefault& Open() {
        if (!dlg_) dlg_ = std::make_unique<frmDefault>(settings_, *store_);
        dlg_->show();
        return *dlg_;
    }
    template <typename T = QWidget>
    T* Find(const char* name) {
        auto* w = dlg_->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
    void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
    QStringList LeftSide() const { return {"lblDriveIn", "dlbDriveIn", "lblDirIn", "dlbDirIn", "txbDirInPath"}; }
    QStringList RightSide() const { return {"lblDriveOut", "dlbDriveOut", "lblDirOut", "dlbDirOut", "txbDirOutPath"}; }

private slots:
    void initTestCase() {
        QVERIFY(tree_.isValid());
        for (const char* d : {"cwd", "in", "out", "A/B/C", "gone"}) QVERIFY(QDir().mkpath(Dir(QString::fromLatin1(d))));
        savedCurrent_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(Cwd()));
    }
    void cleanupTestCase() { QDir::setCurrent(savedCurrent_); }

    void init() {
        store_ = std::make_unique<SettingsStore>(storeRoot_.path() + u'/' + QTest::currentTestFunction() +
                                                 QString::fromLatin1(QTest::currentDataTag()));
        settings_ = DefaultSettings(Cwd());
        settings_.Dir_In = Dir(QStringLiteral("in/"));
        settings_.Dir_Out = Dir(QStringLiteral("out/"));
        settings_.Dir_In_Yuko = true;
        settings_.Dir_Out_Yuko = true;
    }
    void cleanup() { dlg_.reset(); }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<bool>("sizesToText");
        auto row = [](const char* name, const QString& caption, QRect twips, bool sizesToText = false) {
            QTest::newRow(name) << QString::fromLatin1(name) << caption << twips << sizesToText;
        };
        row("pnlDown", {}, {0, 3540, 6060, 615});
        row("btnCancel", QStringLiteral(u"ｷｬﾝｾﾙ"), {3600, 120, 1095, 375});
        row("btnOk", QStringLiteral(u"設定"), {4800, 120, 1095, 375});
        row("pnlLeft", {}, {0, 0, 3030, 3540});
        row("cbxDriveIn", {}, {120, 120, 255, 210});
        row("lblDriveIn", QStringLiteral(u"圧縮ﾌｧｲﾙ格納ﾄﾞﾗｲﾌﾞ名"), {360, 120, 2025, 195}, true);
        row("dlbDriveIn", {}, {120, 480, 2775, 315});
        row("lblDirIn", QStringLiteral(u"圧縮ﾌｧｲﾙ格納ﾌｫﾙﾀﾞ名"), {120, 960, 2130, 195}, true);
        row("dlbDirIn", {}, {120, 1320, 2775, 1605});
        row("txbDirInPath", {}, {120, 3000, 2775, 375});
        row("pnlRight", {}, {3030, 0, 3030, 3540});
        row("lblDriveOut", QStringLiteral(u"異常圧縮ﾌｧｲﾙ移動ﾄﾞﾗｲﾌﾞ名"), {120, 120, 2415, 195}, true);
        row("dlbDriveOut", {}, {120, 480, 2775, 315});
        row("lblDirOut", QStringLiteral(u"異常圧縮ﾌｧｲﾙ移動ﾌｫﾙﾀﾞ名"), {120, 960, 2520, 195}, true);
        row("dlbDirOut", {}, {120, 1320, 2775, 1605});
        row("txbDirOutPath", {}, {120, 3000, 2775, 375});
    }
    // The design places, as loaded and before the first Resize.
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        QFETCH(bool, sizesToText);
        dlg_ = std::make_unique<frmDefault>(settings_, *store_);
        QCOMPARE(dlg_->windowTitle(), QStringLiteral("Default"));
        QVERIFY(!(dlg_->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto* w = dlg_->findChild<QWidget*>(name);
        QVERIFY(w);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) QCOMPARE(b->text(), caption);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (name == u"lblDriveOut")
                QVERIFY(l->text().startsWith(caption));
            else
                QCOMPARE(l->text(), caption);
        }
        const QRect got = platform::GeometryTwips(w);
        QCOMPARE(got.topLeft(), twips.topLeft());
        if (!sizesToText) QCOMPARE(got.size(), twips.size());
    }

    void checkBoxDesignValueAndFont() {
        settings_.Font_Size = 8;
        settings_.Font_Bold = true;
        dlg_ = std::make_unique<frmDefault>(settings_, *store_);
        QVERIFY(Find<QCheckBox>("cbxDriveIn")->text().isEmpty());
        QVERIFY(Find<QCheckBox>("cbxDriveIn")->isChecked());
        QVERIFY(!Find<QCheckBox>("cbxDriveIn")->font().bold());  // keeps its own font
        for (const char* n : {"lblDriveIn", "dlbDirOut", "txbDirOutPath", "btnOk", "btnCancel"}) {
            QCOMPARE(Find(n)->font().pointSize(), 8);
            QVERIFY(Find(n)->font().bold());
        }
    }

    void okAtOnceStoresNothing() {
        settings_.Dir_Out = Dir(QStringLiteral("out"));  // stored without its separator
        const Settings before = settings_;
        Open();
        QVERIFY(!dlg_->Changed());
        QVERIFY(!Button("btnOk")->isEnabled());
        QCOMPARE(Find<DirectoryList>("dlbDirIn")->path(), Dir(QStringLiteral("in")));
        QCOMPARE(dlg_->PendingDirIn(), Dir(QStringLiteral("in/")));
        QCOMPARE(dlg_->PendingDirOut(), Dir(QStringLiteral("out/")));
        Click(Button("btnOk"));  // disabled: nothing happens
        QVERIFY(dlg_->isVisible());
        QTest::keyClick(dlg_.get(), Qt::Key_Escape);
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(settings_, before);
    }

    void trailingSeparatorRule_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("inSubdirectory") << "dlbDirIn"
                                        << "A/B"
                                        << "A/B/";
        QTest::newRow("outSubdirectory") << "dlbDirOut"
                                         << "A/B/C"
                                         << "A/B/C/";
        QTest::newRow("inRoot") << "dlbDirIn"
                                << "/"
                                << "/";
        QTest::newRow("outRoot") << "dlbDirOut"
                                 << "/"
                                 << "/";
    }
    void trailingSeparatorRule() {
        QFETCH(QString, list);
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        Open();
        auto* dir = dlg_->findChild<DirectoryList*>(list);
        QVERIFY(dir->setPath(chosen == u"/" ? chosen : Dir(chosen)));
        QVERIFY(dlg_->Changed());
        QVERIFY(Button("btnOk")->isEnabled());
        Click(Button("btnOk"));
        const QString expected = stored == u"/" ? stored : Dir(stored);
        QCOMPARE(list == u"dlbDirIn" ? settings_.Dir_In : settings_.Dir_Out, expected);
        QCOMPARE(list == u"dlbDirIn" ? settings_.Dir_Out : settings_.Dir_In,
                 list == u"dlbDirIn" ? Dir(QStringLiteral("out/")) : Dir(QStringLiteral("in/")));
    }

    void displayForm_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("shown");  // after /tmp/
        QTest::newRow("fiveLevelsShortened") << "A/B/C"
                                             << ".../C/";
        QTest::newRow("fourPiecesWhole") << ""
                                         << "<name>/";
        QTest::newRow("fivePiecesShortened") << "A"
                                             << ".../A/";
    }
    void displayForm() {
        QFETCH(QString, relative);
        QFETCH(QString, shown);
        const QString path = relative.isEmpty() ? tree_.path() : Dir(relative);
        settings_.Dir_In = path;
        settings_.Dir_Out = path;
        Open();
        const QString name = QFileInfo(tree_.path()).fileName();
        const QString expected = QStringLiteral("/tmp/") + QString(shown).replace(QStringLiteral("<name>"), name);
        QCOMPARE(Find<QLineEdit>("txbDirInPath")->text(), expected);
        QCOMPARE(Find<QLineEdit>("txbDirOutPath")->text(), expected);
        QVERIFY(Find<QLineEdit>("txbDirInPath")->isReadOnly());
        // The display form is only shown: the whole path is what 設定 stores.
        Click(Find<QCheckBox>("cbxDriveIn"));
        Click(Find<QCheckBox>("cbxDriveIn"));
        Click(Button("btnOk"));
        QCOMPARE(settings_.Dir_In, path + u'/');
        QCOMPARE(settings_.Dir_Out, path + u'/');
    }

    void fallBackToCurrentDirectory_data() {
        QTest::addColumn<QString>("dirIn");
        QTest::addColumn<QString>("dirOut");
        QTest::addColumn<bool>("inFalls");
        QTest::addColumn<bool>("outFalls");
        QTest::newRow("inGone") << "gone/x/"
                                << "out/" << true << false;
        QTest::newRow("outGone") << "in/"
                                 << "gone/y/" << false << true;
        QTest::newRow("bothGone") << "gone/x/"
                                  << "gone/y/" << true << true;
        QTest::newRow("inNotAbsolute") << ""
                                       << "out/" << true << false;
    }
    void fallBackToCurrentDirectory() {
        QFETCH(QString, dirIn);
        QFETCH(QString, dirOut);
        QFETCH(bool, inFalls);
        QFETCH(bool, outFalls);
        settings_.Dir_In = dirIn.isEmpty() ? QStringLiteral("relative/in") : Dir(dirIn);
        settings_.Dir_Out = Dir(dirOut);
        Open();
        QVERIFY(dlg_->Changed());
        QVERIFY(Button("btnOk")->isEnabled());
        QCOMPARE(Find<DirectoryList>("dlbDirIn")->path(), inFalls ? Cwd() : Dir(QStringLiteral("in")));
        QCOMPARE(Find<DirectoryList>("dlbDirOut")->path(), outFalls ? Cwd() : Dir(QStringLiteral("out")));
        Click(Button("btnOk"));
        QCOMPARE(settings_.Dir_In, inFalls ? Cwd() + u'/' : Dir(dirIn));
        QCOMPARE(settings_.Dir_Out, outFalls ? Cwd() + u'/' : Dir(dirOut));
    }

    void sidesEnabledBySettings_data() {
        QTest::addColumn<bool>("inYuko");
        QTest::addColumn<bool>("outYuko");
        QTest::newRow("both") << true << true;
        QTest::newRow("moveOff") << true << false;
        QTest::newRow("startHereOff") << false << true;
        QTest::newRow("neither") << false << false;
    }
    void sidesEnabledBySettings() {
        QFETCH(bool, inYuko);
        QFETCH(bool, outYuko);
        settings_.Dir_In_Yuko = inYuko;
        settings_.Dir_Out_Yuko = outYuko;
        const Settings before = settings_;
        Open();
        QCOMPARE(Find<QCheckBox>("cbxDriveIn")->isChecked(), inYuko);
        QVERIFY(Find<QCheckBox>("cbxDriveIn")->isEnabled());
        for (const QString& n : LeftSide()) QCOMPARE(dlg_->findChild<QWidget*>(n)->isEnabled(), inYuko);
        for (const QString& n : RightSide()) QCOMPARE(dlg_->findChild<QWidget*>(n)->isEnabled(), outYuko);
        QVERIFY(!dlg_->Changed());  // the check box set by the activation is no change
        Click(Button("btnOk"));
        QCOMPARE(settings_, before);
    }

    void uncheckingStoresTheDirectoryAllTheSame() {
        Open();
        QVERIFY(Find<DirectoryList>("dlbDirIn")->setPath(Dir(QStringLiteral("A"))));
        Click(Find<QCheckBox>("cbxDriveIn"));
        QVERIFY(!Find<QCheckBox>("cbxDriveIn")->isChecked());
        for (const QString& n : LeftSide()) QVERIFY(!dlg_->findChild<QWidget*>(n)->isEnabled());
        Click(Button("btnOk"));
        QVERIFY(!settings_.Dir_In_Yuko);
        QCOMPARE(settings_.Dir_In, Dir(QStringLiteral("A/")));
        QCOMPARE(settings_.Dir_Out, Dir(QStringLiteral("out/")));
    }

    void moveToDirectoryStoredWhileDisabled() {
        settings_.Dir_Out_Yuko = false;
        settings_.Dir_Out = Dir(QStringLiteral("gone/z"));
        Open();
        QVERIFY(Button("btnOk")->isEnabled());
        Click(Button("btnOk"));
        QCOMPARE(settings_.Dir_Out, Cwd() + u'/');
        QVERIFY(!settings_.Dir_Out_Yuko);
    }

    void cancelAndEscapeStoreNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelButton") << "btnCancel";
        QTest::newRow("escOnDialog") << "frmDefault";
        QTest::newRow("escOnDirectoryList") << "dlbDirIn";
        QTest::newRow("escOnDriveList") << "dlbDriveOut";
    }
    void cancelAndEscapeStoreNothing() {
        QFETCH(QString, how);
        const Settings before = settings_;
        Open();
        QVERIFY(Find<DirectoryList>("dlbDirIn")->setPath(Dir(QStringLiteral("A/B"))));
        Click(Find<QCheckBox>("cbxDriveIn"));
        if (how == u"btnCancel") {
            Click(Button("btnCancel"));
        } else {
            QWidget* target = how == u"frmDefault" ? dlg_.get() : dlg_->findChild<QWidget*>(how);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(settings_, before);
        // Still loaded; shown again, it shows Settings afresh.
        Open();
        QCOMPARE(Find<DirectoryList>("dlbDirIn")->path(), Dir(QStringLiteral("in")));
        QVERIFY(Find<QCheckBox>("cbxDriveIn")->isChecked());
        QVERIFY(!dlg_->Changed());
        QCOMPARE(dlg_->PendingDirIn(), Dir(QStringLiteral("in/")));
    }

    void driveChoiceOpensTheDrive() {
        Open();
        auto* drive = Find<DriveList>("dlbDriveIn");
        drive->setDrives({QStringLiteral("/"), tree_.path()});
        QVERIFY(drive->setDrive(tree_.path()));
        QCOMPARE(Find<DirectoryList>("dlbDirIn")->path(), tree_.path());
        QVERIFY(dlg_->Changed());
        QVERIFY(Button("btnOk")->isEnabled());
        QCOMPARE(dlg_->PendingDirIn(), tree_.path() + u'/');
    }

    void unreadableDriveGoesBack_data() {
        QTest::addColumn<QString>("driveList");
        QTest::addColumn<QString>("dirList");
        QTest::newRow("left") << "dlbDriveIn"
                              << "dlbDirIn";
        QTest::newRow("right") << "dlbDriveOut"
                               << "dlbDirOut";
    }
    void unreadableDriveGoesBack() {
        QFETCH(QString, driveList);
        QFETCH(QString, dirList);
        Open();
        auto* drive = dlg_->findChild<DriveList*>(driveList);
        auto* dir = dlg_->findChild<DirectoryList*>(dirList);
        const QString missing = Dir(QStringLiteral("no-such-volume"));
        drive->setDrives({QStringLiteral("/"), missing});
        const QString shown = dir->path();
        drive->setCurrentIndex(1);  // as the user picks it
        QCOMPARE(drive->drive(), QStringLiteral("/"));
        QCOMPARE(dir->path(), shown);
        QVERIFY(dlg_->Changed());
        if (driveList == u"dlbDriveOut") {
            const QString text = Find<QLabel>("lblDriveOut")->text();
            QVERIFY2(ShowsFreeSpaceOf(text, QStringLiteral("/")), qPrintable(text));
        }
    }

    void driveOutLabelShowsFreeSpace() {
        Open();
        const QString text = Find<QLabel>("lblDriveOut")->text();
        // The volume's free space moves while other programs write (a parallel
        // test run, a build): the label's figure is the one read when it was
        // made, so it is compared with a fresh reading within a margin.
        const QString now = FreeSpaceText(Find<DriveList>("dlbDriveOut")->drive());
        const QString prefix = QStringLiteral(u"異常圧縮ﾌｧｲﾙ移動ﾄﾞﾗｲﾌﾞ名 (");
        QVERIFY2(text.startsWith(prefix) && text.endsWith(QStringLiteral("M Free)")), qPrintable(text));
        auto megabytes = [](QString figure) {
            return figure.section(QLatin1Char('('), 1)
                .section(QLatin1Char('M'), 0, 0)
                .remove(QLatin1Char(','))
                .toDouble();
        };
        const double shown = megabytes(text);
        const double fresh = megabytes(now);
        QVERIFY2(shown > 0 && std::abs(shown - fresh) <= std::max(256.0, fresh / 100), qPrintable(text + " / " + now));
    }

    void enterInDriveListMovesToDirectoryList() {
        Open();
        QVERIFY(QTest::qWaitForWindowActive(dlg_.get()));
        auto* drive = Find<DriveList>("dlbDriveOut");
        drive->setFocus();
        QTest::keyClick(drive, Qt::Key_Return);
        QVERIFY(Find("dlbDirOut")->hasFocus());
        QVERIFY(dlg_->isVisible());  // Enter presses no button
    }

    void layoutFollowsTheWindow() {
        Open();
        dlg_->resize(platform::TwipsToPixels(7200), platform::TwipsToPixels(4500));
        QCOMPARE(platform::GeometryTwips(Find("pnlLeft")).width(), 3600);
        QCOMPARE(platform::GeometryTwips(Find("pnlRight")).left(), 3600);
        QCOMPARE(platform::GeometryTwips(Find("dlbDirOut")).width(), 3360);
        QCOMPARE(platform::GeometryTwips(Find("pnlDown")).top(), 4500 - 615);
        QCOMPARE(platform::GeometryTwips(Find("btnOk")).left(), 7200 - 120 - 1095);
        // The margin of 50 below the text box, within a pixel.
        const QRect txb = platform::GeometryTwips(Find("txbDirInPath"));
        QVERIFY(std::abs(txb.top() + txb.height() + 50 - (4500 - 615)) <= platform::PixelsToTwips(1));
    }

    void narrowWindowKeepsListWidths() {
        Open();
        dlg_->resize(platform::TwipsToPixels(6000), platform::TwipsToPixels(4500));
        const int listWidth = Find("dlbDirIn")->width();
        const int labelWidth = Find("lblDriveOut")->width();
        dlg_->resize(platform::TwipsToPixels(450), platform::TwipsToPixels(4500));  // half: 225 twips
        QCOMPARE(platform::GeometryTwips(Find("pnlLeft")).width(), 225);
        QCOMPARE(platform::GeometryTwips(Find("pnlRight")).width(), 225);
        for (const char* n : {"dlbDriveIn", "dlbDirIn", "txbDirInPath", "dlbDriveOut", "dlbDirOut", "txbDirOutPath"})
            QCOMPARE(Find(n)->width(), listWidth);
        QCOMPARE(Find("lblDriveOut")->width(), labelWidth);
    }

    void placeAndSizeWrittenAtUnload() {
        using platform::TwipsToPixels;
        Open();
        // The stored 5000 twips are the outer size: the frame is taken off once it is known.
        QCOMPARE(dlg_->frameGeometry().size(), QSize(TwipsToPixels(5000), TwipsToPixels(5000)));
        dlg_->hide();
        dlg_->move(TwipsToPixels(1500), TwipsToPixels(900));
        dlg_->resize(TwipsToPixels(6600), TwipsToPixels(4800));
        QCOMPARE(store_->Read(QStringLiteral("Default_Left"), QStringLiteral("absent")), QStringLiteral("absent"));
        const QSize outer = dlg_->frameGeometry().size();  // the stored size includes the frame
        dlg_.reset();                                      // discarded: unloads
        QCOMPARE(store_->Read(QStringLiteral("Default_Left"), {}), QStringLiteral("1500"));
        QCOMPARE(store_->Read(QStringLiteral("Default_Top"), {}), QStringLiteral("900"));
        QCOMPARE(store_->Read(QStringLiteral("Default_Width"), {}),
                 QString::number(platform::PixelsToTwips(outer.width())));
        QCOMPARE(store_->Read(QStringLiteral("Default_Height"), {}),
                 QString::number(platform::PixelsToTwips(outer.height())));
        Open();
        QCOMPARE(dlg_->pos(), QPoint(TwipsToPixels(1500), TwipsToPixels(900)));
        // Reopened at the stored outer size: it does not grow by its frame at each load.
        QCOMPARE(dlg_->frameGeometry().size(), outer);
    }

    void frameCloseUnloadsOnce() {
        Open();
        QSignalSpy spy(dlg_.get(), &frmDefault::unloaded);
        const Settings before = settings_;
        QVERIFY(Find<DirectoryList>("dlbDirIn")->setPath(Dir(QStringLiteral("A"))));
        dlg_->move(platform::TwipsToPixels(3000), platform::TwipsToPixels(600));
        dlg_->close();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(settings_, before);  // an unload confirms nothing
        QCOMPARE(store_->Read(QStringLiteral("Default_Left"), {}), QStringLiteral("3000"));
        store_->Write(QStringLiteral("Default_Left"), QStringLiteral("5"));
        dlg_.reset();
        QCOMPARE(store_->Read(QStringLiteral("Default_Left"), {}), QStringLiteral("5"));
    }
};

QTEST_MAIN(FrmDefaultTest)
#include "frm_default_test.moc"
