// How a stage of the checker says what stopped it: a reason for the user and
// the exit status the run ends with. Stages return a value or this; the top of
// the run turns it into the message and the status.
#pragma once

#include <QString>

#include <utility>
#include <variant>

#include "cli/exit_status.h"

namespace tessel::cli {

struct CliError {
    int status = kExitUsage;
    QString reason;
    bool showUsageHint = false;  // a mistake in the arguments: point at --help
};

// A value, or the error that stopped the stage.
template <class T>
class CliResult {
public:
    CliResult(T value) : v_(std::move(value)) {}  // NOLINT: a value is a result
    CliResult(CliError error) : v_(std::move(error)) {}
    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(v_); }
    const T& value() const { return std::get<T>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const CliError& error() const { return std::get<CliError>(v_); }

private:
    std::variant<T, CliError> v_;
};

// A stage with nothing to give but success.
struct Done {};

}  // namespace tessel::cli
