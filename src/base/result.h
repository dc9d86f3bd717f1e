#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/failure.h"

// What an operation that can fail returns: its value, or a failure.
template <typename T>
class Result {
public:
    Result(T value) : content_(std::move(value)) {}
    Result(Failure failure) : content_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(content_); }
    explicit operator bool() const { return ok(); }

    // Only on success.
    const T& value() const { return std::get<T>(content_); }
    T& value() { return std::get<T>(content_); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const T& operator*() const { return value(); }
    T& operator*() { return value(); }

    // Only on failure.
    const Failure& failure() const { return std::get<Failure>(content_); }

private:
    std::variant<T, Failure> content_;
};

// An operation that has nothing to return but whether it was done.
template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    // Only on failure.
    const Failure& failure() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};
