/*
 * Drives the option dialog with simulated mouse clicks and keys under Qt Test, then checks its
 * widgets, the settings it writes back and the position entries it leaves in the store. Before
 * each test, init gives it a fresh SettingsStore in its own directory and settings with every
 * format available. Open builds the dialog lazily over settings_ and the store, passing two
 * callbacks that only append their names to calls_. A test can therefore tell whether, and in
 * which order, the dialog asked for the filter and the check list to be redone. Most tests end by
 * comparing settings_ with a copy taken before opening.
 */
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/twips.h"
#include "settings/frm_option.h"

using namespace tessel;
using namespace tessel::settings;

namespace {
// Every format is marked available, so a box is disabled only where a test clears Available
// itself.
Settings ProbedDefaults() {
    Settings s = DefaultSettings(QStringLiteral("/tmp"));
    for (Format f : kAllFormats) OptionOf(s, f).Available = true;
    return s;
}
}  // namespace

// dlg_ survives repeated Open calls within one test, so a second Open shows the same dialog again.
// Resetting dlg_ instead forces a new dialog, which reads settings_ and the store once more.
class FrmOptionTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Recreated by init for each test function and data tag, so a position written by one test
    // never reaches another.
    std::unique_ptr<SettingsStore> store_;
    Settings settings_;
    // Callback names in the order the dialog invoked them; an empty list means it asked for
    // nothing.
    QStringList calls_;
    std::unique_ptr<frmOption> dlg_;

    // Builds only when dlg_ is null. The dialog sees later edits to settings_
    // (programChangeRaisesClickOnlyOnAChange relies on this), so settings_ and *store_ must
    // outlive it; cleanup resets dlg_ before init replaces store_.
    frmOption& Open() {
        if (!dlg_)
            dlg_ = std::make_unique<frmOption>(
                settings_, *store_, [this] { calls_ << QStringLiteral("ApplyFileFilter"); },
                [this] { calls_ << QStringLiteral("ResetCheckList"); });
        dlg_->show();
        return *dlg_;
    }
    // Looks the child up by object name; the result is null when no child has that name.
    QCheckBox* Box(const char* name) { return dlg_->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    QPushButton* Button(const char* name) { return dlg_->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Near the left edge: a check box answers only on its mark and caption.
    void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

private slots:
    // The directory joins the test function and the data tag, e.g. controls and ckbLZH give
    // <root>/controlsckbLZH.
    void init() {
        store_ = std::make_unique<SettingsStore>(root_.path() + QStringLiteral("/") + QTest::currentTestFunction() +
                                                 QString::fromLatin1(QTest::currentDataTag()));
        settings_ = ProbedDefaults();
        calls_.clear();
    }
    void cleanup() { dlg_.reset(); }

    // Each row gives a child's object name, its caption (empty for panels, which are not buttons)
    // and its expected rectangle in twips. Sub-box rectangles are relative to their panel, so
    // ckbLZH_EXE at 240,120 lies inside pnlLZH, not the frame.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        auto row = [](const char* name, const QString& caption, int l, int t, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << caption << QRect(l, t, w, h);
        };
        row("ckbLZH", QStringLiteral(u"LZH圧縮ファイル検査対象(.LZH)"), 120, 120, 4695, 240);
        row("ckbLZH_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240);
        row("ckbLZH_X", QStringLiteral(".X"), 1320, 120, 1100, 255);
        row("ckbLZH_LHA", QStringLiteral(".LHA"), 2400, 120, 1100, 255);
        row("ckbZIP", QStringLiteral(u"ZIP圧縮ファイル検査対象(.ZIP)"), 120, 840, 4695, 240);
        row("ckbZIP_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240);
        row("ckbARJ", QStringLiteral(u"ARJ圧縮ファイル検査対象(.ARJ)"), 120, 1560, 4695, 240);
        row("ckbARJ_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240);
        row("ckbCAB", QStringLiteral(u"CAB圧縮ファイル検査対象(.CAB)"), 120, 2280, 4695, 240);
        row("ckbCAB_EXE", QStringLiteral(".EXE"), 240, 120, 1100, 240);
        // Each format after the designed four has a row below CAB, 720 twips apart, in the same style.
        const int more = 720 * static_cast<int>(kFormatCount - 4);
        for (size_t i = 4; i < kFormatCount; ++i) {
            const FormatInfo& info = InfoOf(kAllFormats[i]);
            const QByteArray name = QByteArray(info.name);
            // The first extra format starts at 3000 and the next at 3720; each row's panel sits
            // 240 twips below its check box.
            const int top = 3000 + 720 * static_cast<int>(i - 4);
            // The caption's extension is the first semicolon-separated pattern with its first
            // character dropped, e.g. "*.ABC;*.DEF" yields ".ABC".
            const QString own = QString::fromUtf16(info.patterns).section(QLatin1Char(';'), 0, 0).mid(1);
            row(("ckb" + name).constData(),
                QLatin1String(info.name) + QStringLiteral(u"圧縮ファイル検査対象(") + own + QLatin1Char(')'), 120, top,
                4695, 240);
            row(("pnl" + name).constData(), QString(), 120, top + 240, 4695, 495);
            row(("ckb" + name + "_EXE").constData(), QStringLiteral(".EXE"), 240, 120, 1100, 240);
        }
        row("ckbMove", QStringLiteral(u"異常ファイル移動"), 120, 3120 + more, 4695, 240);
        row("ckbMoveOpt_0", QStringLiteral(u"異常"), 240, 120, 1200, 240);
        row("ckbMoveOpt_1", QStringLiteral(u"無効EXE"), 1560, 120, 1200, 255);
        row("ckbMoveOpt_2", QStringLiteral(u"個数不足"), 2880, 120, 1200, 255);
        row("btnInit", QStringLiteral(u"初期値"), 120, 3960 + more, 1095, 375);
        row("btnCancel", QStringLiteral(u"ｷｬﾝｾﾙ"), 2400, 3960 + more, 1095, 360);
        row("btnOk", QStringLiteral(u"設定"), 3600, 3960 + more, 1095, 360);
        row("pnlOption", QString(), 0, 0, 4890, 4455 + more);
        row("pnlLZH", QString(), 120, 360, 4695, 495);
        row("pnlZIP", QString(), 120, 1080, 4695, 495);
        row("pnlARJ", QString(), 120, 1800, 4695, 495);
        row("pnlCAB", QString(), 120, 2520, 4695, 495);
        row("pnlMove", QString(), 120, 3360 + more, 4695, 495);
    }
    // Buttons are checked for caption and geometry, panels only for geometry. Each twip value is
    // converted on its own, so rounding applies to width and height rather than to the right and
    // bottom edges.
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        Open();
        QCOMPARE(dlg_->windowTitle(), QStringLiteral("Option"));
        auto* w = dlg_->findChild<QWidget*>(name);
        QVERIFY(w);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) QCOMPARE(b->text(), caption);
        using platform::TwipsToPixels;
        QCOMPARE(w->geometry(), QRect(TwipsToPixels(twips.x()), TwipsToPixels(twips.y()), TwipsToPixels(twips.width()),
                                      TwipsToPixels(twips.height())));
    }

    // The check boxes sit on the panels' light grey, not on the style's own grey.
    void checkBoxesAreThePanelsGrey() {
        Open();
        for (const char* name : {"ckbLZH", "ckbMove"}) {
            QCheckBox* box = Box(name);
            QVERIFY2(box, name);
            // The sample is taken two pixels from the right edge at mid height, where only the
            // box's background shows.
            const QImage image = box->grab().toImage();
            QCOMPARE(image.pixelColor(image.width() - 2, image.height() / 2), QColor(0xC0, 0xC0, 0xC0));
        }
    }

    // Loading values must not count as a change. Ok stays disabled, so clicking it neither writes
    // anything nor runs either callback.
    void okAtOnceChangesNothing() {
        settings_.Zip.Check = true;
        settings_.Move = {true, false, true};
        const Settings before = settings_;
        Open();
        QVERIFY(!dlg_->Changed());
        QVERIFY(!Button("btnOk")->isEnabled());
        QVERIFY(Box("ckbZIP")->isChecked());
        QVERIFY(Box("ckbMoveOpt_2")->isChecked());
        Click(Button("btnOk"));
        QCOMPARE(settings_, before);
        QVERIFY(calls_.isEmpty());
    }

    // Two clicks restore the value, but Changed stays set because any click counts. Ok then writes
    // back equal settings, still calls both callbacks with ApplyFileFilter first, and hides the
    // dialog.
    void boxClickedTwiceIsAChange() {
        const Settings before = settings_;
        Open();
        Click(Box("ckbZIP"));
        Click(Box("ckbZIP"));
        QVERIFY(dlg_->Changed());
        QVERIFY(Button("btnOk")->isEnabled());
        Click(Button("btnOk"));
        QCOMPARE(settings_, before);
        QCOMPARE(calls_, (QStringList{QStringLiteral("ApplyFileFilter"), QStringLiteral("ResetCheckList")}));
        QVERIFY(!dlg_->isVisible());
        // Shown again: Changed is cleared by the activation.
        Open();
        QVERIFY(!dlg_->Changed());
        QVERIFY(!Button("btnOk")->isEnabled());
    }

    // ShowSettings reloads the boxes from settings_. Only a value that differs from a box's
    // current state raises that box's click handling, which sets Changed and hides the sub-boxes.
    void programChangeRaisesClickOnlyOnAChange() {
        Open();
        dlg_->ShowSettings();  // the same values again: nothing raised
        QVERIFY(!dlg_->Changed());
        settings_.Lzh.Check = false;
        dlg_->ShowSettings();
        QVERIFY(dlg_->Changed());
        QVERIFY(Box("ckbLZH_EXE")->isHidden());
    }

    // btnInit only changes the boxes: LZH on, the other formats and moving off, and the move kinds
    // unchecked and disabled. Cancel hides the dialog without writing, and the next Open shows the
    // stored values again.
    void initThenCancelKeepsSettings() {
        settings_.Zip.Check = true;
        settings_.Lzh.Exe = true;
        settings_.Dir_Out_Yuko = true;
        settings_.Move = {true, true, true};
        const Settings before = settings_;
        Open();
        Click(Button("btnInit"));
        QVERIFY(dlg_->Changed());
        QVERIFY(Box("ckbLZH")->isChecked());
        QVERIFY(!Box("ckbZIP")->isChecked());
        QVERIFY(!Box("ckbLZH_EXE")->isChecked());
        QVERIFY(!Box("ckbMove")->isChecked());
        for (const char* n : {"ckbMoveOpt_0", "ckbMoveOpt_1", "ckbMoveOpt_2"}) {
            QVERIFY(!Box(n)->isChecked());
            QVERIFY(!Box(n)->isEnabled());
        }
        Click(Button("btnCancel"));
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(settings_, before);
        QVERIFY(calls_.isEmpty());
        Open();
        QVERIFY(Box("ckbZIP")->isChecked());
        QVERIFY(Box("ckbLZH_EXE")->isChecked());
        QVERIFY(Box("ckbMoveOpt_1")->isChecked());
        QVERIFY(Box("ckbMoveOpt_1")->isEnabled());
    }

    void hiddenBoxesStillStored_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("subBoxes");
        QTest::newRow("lzh") << "ckbLZH" << QStringList{"ckbLZH_EXE", "ckbLZH_X", "ckbLZH_LHA"};
        QTest::newRow("zip") << "ckbZIP" << QStringList{"ckbZIP_EXE"};
        QTest::newRow("arj") << "ckbARJ" << QStringList{"ckbARJ_EXE"};
    }
    // Unchecking a format hides its sub-boxes but keeps their values. Ok stores Check false while
    // Exe, X and Lha stay true, and rechecking shows the same values.
    void hiddenBoxesStillStored() {
        QFETCH(QString, format);
        QFETCH(QStringList, subBoxes);
        for (ArcOption* o : {&settings_.Lzh, &settings_.Zip, &settings_.Arj}) {
            o->Check = true;
            o->Exe = true;
        }
        settings_.Lzh.X = settings_.Lzh.Lha = true;
        Open();
        auto* main = dlg_->findChild<QCheckBox*>(format);
        for (const QString& n : subBoxes) QVERIFY(!dlg_->findChild<QCheckBox*>(n)->isHidden());
        Click(main);
        for (const QString& n : subBoxes) QVERIFY(dlg_->findChild<QCheckBox*>(n)->isHidden());
        Click(Button("btnOk"));
        // Picks the option that belongs to this data row.
        const ArcOption& o = format == "ckbLZH" ? settings_.Lzh : format == "ckbZIP" ? settings_.Zip : settings_.Arj;
        QVERIFY(!o.Check);
        QVERIFY(o.Exe);
        QVERIFY(settings_.Lzh.X && settings_.Lzh.Lha);
        // Checked again, the sub-boxes show their values.
        Open();
        Click(main);
        for (const QString& n : subBoxes) {
            QVERIFY(!dlg_->findChild<QCheckBox*>(n)->isHidden());
            QVERIFY(dlg_->findChild<QCheckBox*>(n)->isChecked());
        }
    }

    // The index follows the options array below: Lzh, Zip, Arj, Cab. The CAB row lists only
    // ckbCAB, because its .EXE box is never shown.
    void missingLibraryBoxesDisabledButKept_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("lzh") << 0 << QStringList{"ckbLZH", "ckbLZH_EXE", "ckbLZH_X", "ckbLZH_LHA"};
        QTest::newRow("zip") << 1 << QStringList{"ckbZIP", "ckbZIP_EXE"};
        QTest::newRow("arj") << 2 << QStringList{"ckbARJ", "ckbARJ_EXE"};
        QTest::newRow("cab") << 3 << QStringList{"ckbCAB"};
    }
    void missingLibraryBoxesDisabledButKept() {
        QFETCH(int, format);
        QFETCH(QStringList, boxes);
        ArcOption* options[] = {&settings_.Lzh, &settings_.Zip, &settings_.Arj, &settings_.Cab};
        ArcOption& o = *options[format];
        o.Available = false;
        o.Check = true;
        o.Exe = true;
        settings_.Lzh.X = true;
        const Settings before = settings_;
        Open();
        for (const QString& n : boxes) {
            auto* b = dlg_->findChild<QCheckBox*>(n);
            QVERIFY(!b->isEnabled());
            // ckbLZH_LHA is left out of the checked test because only Lzh.X is set, not Lha.
            if (n != "ckbLZH_LHA") QVERIFY2(b->isChecked(), qPrintable(n));
        }
        QVERIFY(Box("ckbMove")->isEnabled());
        QVERIFY(Box("ckbCAB_EXE")->isEnabled() == true);  // never touched
        // Two clicks on ckbMove make a change with equal values. Ok therefore writes back
        // unchanged settings but still runs both callbacks.
        Click(Box("ckbMove"));
        Click(Box("ckbMove"));
        Click(Button("btnOk"));
        QCOMPARE(settings_, before);
        QCOMPARE(calls_.size(), 2);
    }

    // The rows of the formats after the designed four carry their format's Check
    // and Exe both ways, hide the .EXE box with their format, are disabled
    // without a module, and start from the format table's default.
    void moreFormatRows() {
        // Works through each format after the first four. dlg_ is reset after each pass so the
        // next format starts with a fresh dialog.
        for (size_t i = 4; i < kFormatCount; ++i) {
            const Format f = kAllFormats[i];
            const QByteArray name = QByteArray(InfoOf(f).name);
            QCheckBox* check = nullptr;
            QCheckBox* exe = nullptr;
            // Fetches the pointers again on every call, because a rebuilt dialog has new child
            // widgets.
            auto open = [&] {
                Open();
                check = Box(("ckb" + name).constData());
                exe = Box(("ckb" + name + "_EXE").constData());
                QVERIFY(check && exe);
            };
            OptionOf(settings_, f).Check = true;
            OptionOf(settings_, f).Exe = false;
            open();
            QVERIFY(check->isChecked() && !exe->isChecked() && !exe->isHidden());
            // Exe is flipped while its box is visible; unchecking the format afterwards hides the
            // box.
            Click(exe);
            Click(check);
            QVERIFY(exe->isHidden());
            Click(Button("btnOk"));
            QVERIFY(!OptionOf(settings_, f).Check);
            QVERIFY(OptionOf(settings_, f).Exe);
            open();
            QVERIFY(!check->isChecked() && exe->isHidden() && exe->isChecked());
            Click(Button("btnInit"));
            // After btnInit, the format box must match that format's Check in DefaultSettings.
            QCOMPARE(check->isChecked(), OptionOf(DefaultSettings({}), f).Check);
            QVERIFY(!exe->isChecked());
            Click(Button("btnCancel"));
            // A new dialog is needed for Available to take effect, so dlg_ is reset before open.
            OptionOf(settings_, f).Available = false;
            dlg_.reset();
            open();
            QVERIFY(!check->isEnabled() && !exe->isEnabled());
            OptionOf(settings_, f).Available = true;
            dlg_.reset();
        }
    }

    // CAB's .EXE box stays hidden whatever ckbCAB shows, yet its value is still stored, and
    // btnInit clears it.
    void cabExeNeverShown() {
        settings_.Cab.Exe = true;
        Open();
        QVERIFY(Box("ckbCAB_EXE")->isHidden());
        QVERIFY(Box("ckbCAB_EXE")->isChecked());
        Click(Box("ckbCAB"));
        Click(Box("ckbCAB"));
        QVERIFY(Box("ckbCAB_EXE")->isHidden());
        Click(Button("btnOk"));
        QVERIFY(settings_.Cab.Exe);
        Open();
        Click(Button("btnInit"));
        QVERIFY(Box("ckbCAB_EXE")->isHidden());
        Click(Button("btnOk"));
        QVERIFY(!settings_.Cab.Exe);
    }

    // Unchecking moving disables the three kinds but keeps their checks. Ok stores Dir_Out_Yuko
    // false and leaves Move as it was.
    void moveUncheckedKeepsTheMoveKinds() {
        settings_.Dir_Out_Yuko = true;
        settings_.Move = {true, false, true};
        Open();
        for (const char* n : {"ckbMoveOpt_0", "ckbMoveOpt_1", "ckbMoveOpt_2"}) QVERIFY(Box(n)->isEnabled());
        Click(Box("ckbMove"));
        for (const char* n : {"ckbMoveOpt_0", "ckbMoveOpt_1", "ckbMoveOpt_2"}) QVERIFY(!Box(n)->isEnabled());
        QVERIFY(Box("ckbMoveOpt_0")->isChecked());
        Click(Button("btnOk"));
        QVERIFY(!settings_.Dir_Out_Yuko);
        QCOMPARE(settings_.Move, (std::array<bool, 3>{true, false, true}));
    }

    // The defaults have every move kind off. Turning moving on and clicking kind 1 therefore
    // stores {false, true, false}.
    void moveKindsDisabledWhileMoveIsOff() {
        Open();  // defaults: moving off
        for (const char* n : {"ckbMoveOpt_0", "ckbMoveOpt_1", "ckbMoveOpt_2"}) QVERIFY(!Box(n)->isEnabled());
        Click(Box("ckbMove"));
        Click(Box("ckbMoveOpt_1"));
        Click(Button("btnOk"));
        QVERIFY(settings_.Dir_Out_Yuko);
        QCOMPARE(settings_.Move, (std::array<bool, 3>{false, true, false}));
    }

    // Escape must not close or hide the dialog.
    void escapeDoesNothing() {
        Open();
        QTest::keyClick(dlg_.get(), Qt::Key_Escape);
        QVERIFY(dlg_->isVisible());
    }

    // The dialog reads its position from Option_Left and Option_Top when built, using 100,100
    // twips when they are absent. It writes the position in twips only when destroyed, not on
    // hide, so 1500 is stored as "1500".
    void placeReadAtLoadAndWrittenAtUnload() {
        using platform::TwipsToPixels;
        Open();
        QCOMPARE(dlg_->pos(), QPoint(TwipsToPixels(100), TwipsToPixels(100)));
        dlg_->hide();
        dlg_->move(TwipsToPixels(1500), TwipsToPixels(900));
        QCOMPARE(store_->Read(QStringLiteral("Option_Left"), QStringLiteral("absent")), QStringLiteral("absent"));
        dlg_.reset();  // discarded: unloads
        QCOMPARE(store_->Read(QStringLiteral("Option_Left"), {}), QStringLiteral("1500"));
        QCOMPARE(store_->Read(QStringLiteral("Option_Top"), {}), QStringLiteral("900"));
        Open();
        QCOMPARE(dlg_->pos(), QPoint(TwipsToPixels(1500), TwipsToPixels(900)));
    }

    // Closing from the frame emits unloaded once and stores the position. Destroying the dialog
    // later writes nothing, so the "5" written in between survives.
    void frameCloseUnloads() {
        Open();
        QSignalSpy spy(dlg_.get(), &frmOption::unloaded);
        dlg_->move(platform::TwipsToPixels(3000), platform::TwipsToPixels(600));
        dlg_->close();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!dlg_->isVisible());
        QCOMPARE(store_->Read(QStringLiteral("Option_Left"), {}), QStringLiteral("3000"));
        store_->Write(QStringLiteral("Option_Left"), QStringLiteral("5"));
        dlg_.reset();  // the owner discards it: no second write
        QCOMPARE(store_->Read(QStringLiteral("Option_Left"), {}), QStringLiteral("5"));
    }

    // Size, bold and italic from the settings reach the check boxes, including the hidden
    // ckbCAB_EXE, and the buttons. The family is fixed and does not come from the settings.
    void fontAppliedAtLoad() {
        settings_.Font_Size = 9;
        settings_.Font_Bold = true;
        settings_.Font_Italic = true;
        Open();
        for (const char* n : {"ckbLZH", "ckbCAB_EXE", "ckbMoveOpt_2"}) {
            QCOMPARE(Box(n)->font().pointSize(), 9);
            QVERIFY(Box(n)->font().bold());
            QVERIFY(Box(n)->font().italic());
        }
        QCOMPARE(Button("btnOk")->font().pointSize(), 9);
        QCOMPARE(dlg_->font().family(), QStringLiteral(u"ＭＳ 明朝"));
    }
};

// Creates the application and runs each private slot with init before it and cleanup after it. The
// moc include supplies the Q_OBJECT code for this class.
QTEST_MAIN(FrmOptionTest)
#include "frm_option_test.moc"
