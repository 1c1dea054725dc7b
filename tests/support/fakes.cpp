/*
 * Answers each Archiver call from ScriptedArchiver's public fields. An empty field makes the call
 * return an empty optional without recording anything; otherwise the call is appended to calls and
 * the scripted value returned.
 */
#include "support/fakes.h"

#include <cstring>

namespace tessel::fakes {

std::optional<int32_t> ScriptedArchiver::Main(int32_t, const QByteArray& command, char* output, int32_t size) {
    if (!main) return std::nullopt;
    calls.push_back("main " + command.toStdString());
    // Runs after the call is recorded and before the output is filled.
    if (duringMain) duringMain();
    if (output && size > 0) {
        // At most size-1 bytes are copied and the last byte is set to NUL, because strncpy leaves
        // no terminator when report fills the buffer.
        std::strncpy(output, report.c_str(), static_cast<size_t>(size) - 1);
        output[size - 1] = '\0';
    }
    return main;
}
std::optional<int32_t> ScriptedArchiver::Test(const QByteArray& path, int32_t mode) {
    // Mode 0 answers from test0, and any other mode from test2.
    std::optional<int32_t>& r = mode == 0 ? test0 : test2;
    if (!r) return std::nullopt;
    calls.push_back("test " + std::to_string(mode) + " " + path.toStdString());
    return r;
}
std::optional<int32_t> ScriptedArchiver::Busy() {
    if (!busy) return std::nullopt;
    calls.push_back("busy");
    return busy;
}
std::optional<int16_t> ScriptedArchiver::Version() {
    if (!version) return std::nullopt;
    calls.push_back("version");
    return version;
}
std::optional<int32_t> ScriptedArchiver::Background(int32_t mode) {
    calls.push_back("background " + std::to_string(mode));
    return 1;
}

}  // namespace tessel::fakes
