// For fakes that run inside a module call, which the window makes on a thread
// of its own: hands work to the window's thread and waits for it there.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace tessel::fakes {

// Posts fn to target's thread and waits until it has run there. True when it
// ran within limit: the window answered while the module call was under way.
inline bool AnsweredDuringCall(QObject* target, std::function<void()> fn,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        target,
        [fn = std::move(fn), ran] {
            fn();
            *ran = true;
        },
        Qt::QueuedConnection);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!*ran && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return *ran;
}

}  // namespace tessel::fakes
