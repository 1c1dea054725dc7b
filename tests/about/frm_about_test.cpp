#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "about/frm_about.h"
#include "check/archiver.h"
#include "platform/twips.h"

using namespace tessel;

class FrmAboutTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    std::unique_ptr<settings::SettingsStore> store_;
    Settings settings_;

    QString Line(const std::unique_ptr<about::frmAbout>& box, int i) {
        return box->findChild<QLabel*>(QStringLiteral("lblVer_%1").arg(i))->text();
    }

private slots:
    void init() {
        store_ =
            std::make_unique<settings::SettingsStore>(root_.path() + QLatin1Char('/') + QTest::currentTestFunction() +
                                                      QString::fromLatin1(QTest::currentDataTag()));
        settings_ = DefaultSettings(QStringLiteral("/tmp"));
    }

    void libraryLines_data() {
        QTest::addColumn<QList<int>>("versions");  // per LZH, ZIP, ARJ, CAB; -1 not found
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << QList<int>{-1, -1, -1, -1} << QStringList{"", "", "", ""};
        QTest::newRow("only_cab") << QList<int>{-1, -1, -1, 5} << QStringList{"CAB32.DLL    Ver.0.05", "", "", ""};
        QTest::newRow("lzh_and_arj") << QList<int>{112, -1, 100, -1}
                                     << QStringList{"UNLHA32.DLL  Ver.1.12", "UNARJ32J.DLL Ver.1.00", "", ""};
        QTest::newRow("all") << QList<int>{112, 2601, 303, 98}
                             << QStringList{"UNLHA32.DLL  Ver.1.12", "UNZIP32.DLL  Ver.26.01", "UNARJ32J.DLL Ver.3.03",
                                            "CAB32.DLL    Ver.0.98"};
    }
    void libraryLines() {
        QFETCH(QList<int>, versions);
        QFETCH(QStringList, lines);
        ArcOption* options[] = {&settings_.Lzh, &settings_.Zip, &settings_.Arj, &settings_.Cab};
        for (Format f : kAllFormats) OptionOf(settings_, f).Available = false;
        for (int i = 0; i < 4; ++i) {
            options[i]->Available = versions[i] >= 0;
            options[i]->Version = static_cast<int16_t>(versions[i] >= 0 ? versions[i] : 0);
        }
        auto box = std::make_unique<about::frmAbout>(settings_, *store_);
        for (int i = 0; i < 4; ++i) QCOMPARE(Line(box, i), lines[i]);
    }

    // Every module found has its line, however many formats the table has: the
    // box and its OK button grow by a line for each beyond the designed four.
    void everyModuleFoundHasALine() {
        for (Format f : kAllFormats) {
            OptionOf(settings_, f).Available = true;
            OptionOf(settings_, f).Version = 100;
        }
        auto box = std::make_unique<about::frmAbout>(settings_, *store_);
        int i = 0;
        for (Format f : kAllFormats) {
            QCOMPARE(Line(box, i),
                     QString::fromLatin1(InfoOf(f).moduleFile).leftJustified(13) + QStringLiteral("Ver.1.00"));
            auto* label = box->findChild<QLabel*>(QStringLiteral("lblVer_%1").arg(i));
            QCOMPARE(label->geometry().top(), platform::TwipsToPixels(1320 + 240 * i));
            ++i;
        }
        const int extra = 240 * std::max(0, static_cast<int>(kFormatCount) - 4);
        QCOMPARE(box->height(), platform::TwipsToPixels(2910 + extra));
        QCOMPARE(box->findChild<QPushButton*>(QStringLiteral("btnOK"))->geometry().top(),
                 platform::TwipsToPixels(2400 + extra));
    }

    void versionText_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("112") << 112 << "1.12";
        QTest::newRow("100") << 100 << "1.00";
        QTest::newRow("5") << 5 << "0.05";
        QTest::newRow("0") << 0 << "0.00";
        QTest::newRow("max") << 32767 << "327.67";
        QTest::newRow("negative") << -5 << "-0.05";
    }
    void versionText() {
        QFETCH(int, version);
        QFETCH(QString, text);
        QCOMPARE(about::VersionText(static_cast<int16_t>(version)), text);
    }

    void textsColoursAndPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("prog") << "lblAboutProgName"
                              << "Tesselvar for Win32" << QColor(0, 0, 255) << QRect(120, 120, 3135, 255);
        QTest::newRow("version") << "lblAboutVersion"
                                 << "Ver.1.02" << QColor(255, 0, 255) << QRect(120, 360, 3135, 255);
        QTest::newRow("title") << "lblAboutTitle" << QStringLiteral(u"圧縮ファイル連続検査ﾌﾟﾛｸﾞﾗﾑ")
                               << QColor(128, 64, 64) << QRect(120, 600, 3135, 255);
        QTest::newRow("credit") << "lblAboutName" << QString() << QColor(255, 255, 0) << QRect(960, 840, 2295, 255);
        QTest::newRow("line0") << "lblVer_0" << QString() << QColor(64, 64, 0) << QRect(120, 1320, 3135, 255);
        QTest::newRow("line3") << "lblVer_3" << QString() << QColor(64, 64, 0) << QRect(120, 2040, 3135, 255);
    }
    void textsColoursAndPlaces() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(QRect, twips);
        about::frmAbout box(settings_, *store_);
        QCOMPARE(box.windowTitle(), QStringLiteral("About"));
        auto* l = box.findChild<QLabel*>(name);
        QVERIFY(l);
        if (!text.isNull()) QCOMPARE(l->text(), text);
        QCOMPARE(l->palette().color(QPalette::WindowText), colour);
        QVERIFY(l->alignment() & Qt::AlignHCenter);
        QCOMPARE(l->textFormat(), Qt::PlainText);
        using platform::TwipsToPixels;
        QCOMPARE(l->geometry(), QRect(TwipsToPixels(twips.x()), TwipsToPixels(twips.y()), TwipsToPixels(twips.width()),
                                      TwipsToPixels(twips.height())));
    }

    void pictureAndButton() {
        about::frmAbout box(settings_, *store_);
        auto* img = box.findChild<QWidget*>(QStringLiteral("imgAbout"));
        QVERIFY(img && !img->isEnabled());
        auto* ok = box.findChild<QPushButton*>(QStringLiteral("btnOK"));
        QCOMPARE(ok->text(), QStringLiteral(u"ＯＫ"));
        QVERIFY(ok->isDefault());
        box.show();
        QTest::keyClick(&box, Qt::Key_Escape);  // no control answers Esc
        QVERIFY(box.isVisible());
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!box.isVisible());
    }

    void placeDefaultStoredAndWritten() {
        using platform::TwipsToPixels;
        auto box = std::make_unique<about::frmAbout>(settings_, *store_);
        QCOMPARE(box->pos(), QPoint(TwipsToPixels(100), TwipsToPixels(100)));
        box->show();
        box->move(TwipsToPixels(2400), TwipsToPixels(1200));
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        QVERIFY(store_->Read(QStringLiteral("About_Left"), {}).isEmpty());  // OK only hides
        box.reset();                                                        // shut-down or the Font menu discards it
        QCOMPARE(store_->Read(QStringLiteral("About_Left"), {}), QStringLiteral("2400"));
        QCOMPARE(store_->Read(QStringLiteral("About_Top"), {}), QStringLiteral("1200"));
        about::frmAbout again(settings_, *store_);
        QCOMPARE(again.pos(), QPoint(TwipsToPixels(2400), TwipsToPixels(1200)));
    }

    void placeNotANumberGivesTheDefault() {
        store_->Write(QStringLiteral("About_Left"), QStringLiteral("left"));
        store_->Write(QStringLiteral("About_Top"), QStringLiteral("300"));
        about::frmAbout box(settings_, *store_);
        QCOMPARE(box.pos(), QPoint(platform::TwipsToPixels(100), platform::TwipsToPixels(300)));
    }

    void placeOffEveryScreenComesBack() {
        store_->Write(QStringLiteral("About_Left"), QStringLiteral("900000"));
        store_->Write(QStringLiteral("About_Top"), QStringLiteral("-900000"));
        about::frmAbout box(settings_, *store_);
        QCOMPARE(box.pos(), QPoint(platform::TwipsToPixels(100), platform::TwipsToPixels(100)));
    }

    void frameCloseUnloads() {
        auto box = std::make_unique<about::frmAbout>(settings_, *store_);
        QSignalSpy spy(box.get(), &about::frmAbout::unloaded);
        box->show();
        box->close();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(store_->Read(QStringLiteral("About_Left"), {}), QStringLiteral("105"));  // 7 px back in twips
    }

    void fontAppliedAtLoad() {
        settings_.Font_Size = 8;
        settings_.Font_Italic = true;
        about::frmAbout box(settings_, *store_);
        for (const char* n : {"lblAboutProgName", "lblVer_2", "btnOK", "pnlAbout"}) {
            auto* w = box.findChild<QWidget*>(QString::fromLatin1(n));
            QCOMPARE(w->font().pointSize(), 8);
            QVERIFY(w->font().italic());
        }
    }
};

QTEST_MAIN(FrmAboutTest)
#include "frm_about_test.moc"
