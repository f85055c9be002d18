#pragma once
// What a step whose failure a user is shown returns: success, or a failure
// with the text the user reads (a log line, a verdict's reason, a line on
// stderr). Callers that branch on what happened get a result enum instead;
// a struct that carries one keeps its user's text in a Status beside it.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace quorvel {

class [[nodiscard]] Status {
public:
    Status() = default;  // success
    [[nodiscard]] static Status failure(std::string message) { return Status(true, std::move(message)); }
    // Success that the user is told of in words.
    [[nodiscard]] static Status success(std::string message) { return Status(false, std::move(message)); }

    [[nodiscard]] bool ok() const noexcept { return !failed_; }
    // The user's text; empty on a success they are not told of.
    [[nodiscard]] const std::string& message() const noexcept { return message_; }

private:
    Status(bool failed, std::string message) : failed_(failed), message_(std::move(message)) {}

    bool failed_ = false;
    std::string message_;
};

// A value, or the failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
    Result(Status failure) : status_(std::move(failure)) { assert(!status_.ok()); }  // NOLINT: so does a failure

    [[nodiscard]] bool ok() const noexcept { return value_.has_value(); }
    [[nodiscard]] const Status& status() const noexcept { return status_; }
    [[nodiscard]] const std::string& message() const noexcept { return status_.message(); }

    // Only when ok().
    [[nodiscard]] T& value() & { return *value_; }
    [[nodiscard]] const T& value() const& { return *value_; }
    [[nodiscard]] T&& value() && { return std::move(*value_); }
    [[nodiscard]] T* operator->() { return &*value_; }
    [[nodiscard]] const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace quorvel
