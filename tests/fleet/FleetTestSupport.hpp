#pragma once
// Small pieces shared by the fleet server, client and pairing tests: a
// settings holder the server can read from any thread, a free loopback port,
// one raw exchange over TCP and a summary to serve.

#include "model/BWSettings.hpp"
#include "model/FleetSummary.hpp"
#include "platform/UniqueFd.hpp"

#include <asio/awaitable.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace bw::test {

class SharedSettings {
public:
    SharedSettings(bool sharing, std::int64_t port, std::string label = "Studio") {
        settings_.setFleetSharing(sharing);
        settings_.setFleetPort(port);
        settings_.setFleetLabel(std::move(label));
    }
    BWSettings get() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return settings_;
    }
    void change(const std::function<void(BWSettings&)>& edit) {
        std::lock_guard<std::mutex> hold(mutex_);
        edit(settings_);
    }
    std::function<BWSettings()> provider() {
        return [this] { return get(); };
    }

private:
    mutable std::mutex mutex_;
    BWSettings settings_;
};

// A port nothing listens on at the moment (the system's pick for port 0).
inline std::uint16_t freeLoopbackPort() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) return 0;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

inline UniqueFd connectLoopback(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
    return fd;
}

// Everything the other end sends until it closes, or until `seconds` pass.
inline std::string readUntilClosed(int fd, double seconds = 5) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[8192];
    while (std::chrono::steady_clock::now() < end) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

inline std::string rawExchange(std::uint16_t port, const std::string& request) {
    UniqueFd fd = connectLoopback(port);
    if (!fd) return {};
    ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    return readUntilClosed(fd.get());
}

// Polls `done` for up to `seconds`.
inline bool eventually(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

inline FleetSummary sampleSummary(std::string label = "Engine label") {
    FleetSummary summary;
    summary.label = std::move(label);
    summary.appVersion = "1.4.0";
    summary.uptimeSeconds = 3600;
    summary.volume.capacity = 500'000'000'000;
    summary.volume.available = 120'000'000'000;
    summary.volume.freeNow = 110'000'000'000;
    summary.availableFraction = 0.24;
    summary.alerts = {AlertFlag::lowSpace};
    summary.sampledAt = Date{1'700'000'000};
    return summary;
}

// The same as a summary source (a named coroutine: GCC 12 frees the frames of
// captureless lambda coroutines with the wrong function).
inline asio::awaitable<FleetSummary> sampleSummarySource(std::string label) {
    co_return sampleSummary(std::move(label));
}

} // namespace bw::test
