#pragma once
// SocketError: the error of the socket and fleet file layers: a short
// kebab-case tag naming the step that failed ("connect", "fleet-file-open")
// and the errno of that step. It carries no sentence; callers word it (the
// system's text for the errno). Build it right after the failing call, so the
// default picks up that call's errno.

#include <cerrno>
#include <string>

namespace bw {

struct SocketError {
    std::string operation;
    int code = 0;

    explicit SocketError(std::string op, int errnoValue = errno) : operation(std::move(op)), code(errnoValue) {}

    friend bool operator==(const SocketError&, const SocketError&) = default;
};

} // namespace bw
