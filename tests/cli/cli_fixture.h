// Runs the tesselvar-check executable in a temporary directory with an empty
// settings store (no stored choice of formats: every format is checked).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace tessel::testing {

struct CliOutcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class CliFixture : public ::testing::Test {
protected:
    CliFixture() {
        QDir().mkpath(arc());
        QDir().mkpath(config());
    }
    QString arc() const { return tmp.filePath(QStringLiteral("arc")); }
    QString config() const { return tmp.filePath(QStringLiteral("config")); }

    // Copies a fixture (format folder / name) into dir, under its own name unless given one.
    QString put(const char* fixture, const QString& dir, const char* as = nullptr) {
        const QString from = QStringLiteral(TESSEL_TEST_DATA "/") + QString::fromLatin1(fixture);
        const QString name = as ? QString::fromLatin1(as) : QFileInfo(from).fileName();
        QDir().mkpath(dir);
        const QString to = dir + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::copy(from, to)) << fixture;
        return to;
    }

    // A copy of the program whose only module is the scripted one, as the LZH module.
    QString fakeProgram() {
        const QString bin = tmp.filePath(QStringLiteral("fake/bin/tesselvar-check"));
        if (!QFile::exists(bin)) {
            QDir().mkpath(QFileInfo(bin).path());
            QDir().mkpath(tmp.filePath(QStringLiteral("fake/lib/tesselvar")));
            EXPECT_TRUE(QFile::copy(QStringLiteral(TESSEL_CHECK_PROGRAM), bin));
            EXPECT_TRUE(QFile::copy(QStringLiteral(TESSEL_FAKE_MODULE_DIR "/fake_module"),
                                    tmp.filePath(QStringLiteral("fake/lib/tesselvar/UNLHA32.DLL"))));
        }
        return bin;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());  // an empty store: every format
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        for (const auto& [name, value] : extraEnvironment) env.insert(name, value);
        return env;
    }

    CliOutcome run(const QStringList& args, const QString& program = QStringLiteral(TESSEL_CHECK_PROGRAM)) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(tmp.path());
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }

    static QList<QJsonObject> Records(const QByteArray& out) {
        QList<QJsonObject> records;
        for (const QByteArray& line : out.split('\n')) {
            if (!line.isEmpty()) records << QJsonDocument::fromJson(line).object();
        }
        return records;
    }

    QTemporaryDir tmp;
    std::vector<std::pair<QString, QString>> extraEnvironment;
};

}  // namespace tessel::testing
