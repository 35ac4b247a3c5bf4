/*
 * Tells success from failure by the position in a variant, not by type, so a `Result<int, int>`
 * stays unambiguous: returning 5 gives a value, returning `fail(5)` an error. `Failure` is the
 * wrapper that steers a return statement to the error constructor. Callers test `ok()` before they
 * touch either side.
 */
#pragma once
// Result<T, E>: a value or a typed error. Functions that can fail return one;
// a failure is made with bw::fail(error).

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace bw {

template <class E>
struct Failure {
    E error;
};

// The decay drops references, so `fail(errno)` yields a `Failure<int>` holding its own copy of the
// number.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(const T& value) : storage_(std::in_place_index<0>, value) {}
    Result(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
    // Lets a function return something `T` can be built from, such as a string literal for
    // `std::string`. The exclusions leave copies of a Result and exact `T` arguments to the other
    // constructors.
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
             !std::is_same_v<std::decay_t<U>, T>) Result(U&& value)
        : storage_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    template <class F>
    Result(Failure<F> failure) : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(storage_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(storage_);
    }
    // Chosen for an expiring Result: the value can be moved out instead of copied.
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(storage_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const {
        assert(!ok());
        return std::get<1>(storage_);
    }

    template <class U>
    T valueOr(U&& fallback) const& {
        // The value is copied, so the Result keeps its own.
        return ok() ? value() : T(std::forward<U>(fallback));
    }

    friend bool operator==(const Result&, const Result&) = default;

private:
    std::variant<T, E> storage_;
};

// A variant cannot hold `void`, so success here is the absence of an error, and `return {};`
// reports it.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class F>
    Result(Failure<F> failure) : error_(E(std::move(failure.error))) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(!ok());
        return *error_;
    }

    friend bool operator==(const Result&, const Result&) = default;

private:
    // Optional, so that an error type needs no default value.
    std::optional<E> error_;
};

} // namespace bw
