#pragma once
#include <string>
#include <utility>
#include <variant>

namespace plat {

struct Error {
    std::string message;
};

// A value or an error text; used inside the platform layer instead of exceptions.
// Dropping one unread is a compile warning: a failure nobody looks at is lost. Where
// dropping is right, say why beside a named `[[maybe_unused]]` variable.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : _v(std::move(value)) {}
    Result(Error e) : _v(std::move(e)) {}
    static Result Fail(std::string message) { return Result(Error{std::move(message)}); }

    bool ok() const { return _v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(_v); }
    const T& value() const { return std::get<0>(_v); }
    T* operator->() { return &value(); }
    T& operator*() { return value(); }
    const std::string& error() const { return std::get<1>(_v).message; }

private:
    std::variant<T, Error> _v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : _error(std::move(e.message)), _ok(false) {}
    static Result Fail(std::string message) { return Result(Error{std::move(message)}); }
    bool ok() const { return _ok; }
    explicit operator bool() const { return _ok; }
    const std::string& error() const { return _error; }

private:
    std::string _error;
    bool _ok = true;
};

using Status = Result<void>;

}  // namespace plat
