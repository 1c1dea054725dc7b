// tesselvar-check: the check engine without windows, for scripts and large collections.
#include <QCoreApplication>

#include "cli/run_checker.h"
#include "platform/heap_reuse.h"
#include "platform/module_library.h"
#include "platform/stop_signals.h"
#include "platform/text_codec.h"

int main(int argc, char** argv) {
    tessel::platform::KeepHeapForReuse();
    QCoreApplication app(argc, argv);
    // The arguments by their bytes: a name that is not UTF-8 must still name its file.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << tessel::platform::FromAnsi(argv[i]);
    const std::unique_ptr<tessel::cli::CheckerOutput> out = tessel::cli::StandardOutput();
    const tessel::cli::Ending ending =
        tessel::cli::RunChecker(args, {QStringLiteral(TESSEL_VERSION), tessel::platform::SystemDirectory()}, *out);
    if (ending.signal != 0) tessel::platform::EndBySignal(ending.signal);
    return ending.status;
}
