// In-process fakes: scripted archivers and answered message boxes.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/archiver.h"
#include "platform/message_boxes.h"

namespace tessel::fakes {

// Each call answers from its script; an empty optional means "cannot be called".
class ScriptedArchiver : public Archiver {
public:
    std::optional<int32_t> main = 0;
    std::optional<int32_t> test0 = 1;
    std::optional<int32_t> test2 = 1;
    std::optional<int32_t> busy = 0;
    std::optional<int16_t> version = 100;
    std::string report = "ok";
    std::function<void()> duringMain;  // runs inside Main, as a check under way

    std::vector<std::string> calls;  // "main <command>", "test <mode> <path>", "busy", "version", "background <mode>"

    std::optional<int32_t> Main(int32_t window, const QByteArray& command, char* output, int32_t size) override;
    std::optional<int32_t> Test(const QByteArray& path, int32_t mode) override;
    std::optional<int32_t> Busy() override;
    std::optional<int16_t> Version() override;
    std::optional<int32_t> Background(int32_t mode) override;
};

class RecordingMessages : public platform::MessageBoxes {
public:
    QStringList shown;
    std::deque<bool> answers;  // answers to askYesNo, in order; No when they run out
    void showOk(const QString& text) override { shown << text; }
    bool askYesNo(const QString& text) override {
        shown << text;
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace tessel::fakes
