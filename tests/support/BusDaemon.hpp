#pragma once
// A private message bus: dbus-daemon on a socket in a temporary folder, ended
// with the object. The user's own buses are never touched.

#include "platform/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace bw::test {

class BusDaemon {
public:
    BusDaemon() {
        address_ = "unix:path=" + tmp_ / "bus";
        auto daemon = Subprocess::spawn({"/usr/bin/dbus-daemon",
                                         {"--session", "--nofork", "--nopidfile", "--address=" + address_},
                                         {"PATH=/usr/bin:/bin", "HOME=" + tmp_.path()},
                                         tmp_.path()});
        if (!daemon) return;
        daemon_ = std::make_unique<Subprocess>(std::move(*daemon));
        for (int i = 0; i < 100 && !ready_; ++i) {
            ready_ = ::access((tmp_ / "bus").c_str(), F_OK) == 0;
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~BusDaemon() {
        if (daemon_) daemon_->terminate(2);
    }
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

private:
    TempDir tmp_;
    std::string address_;
    std::unique_ptr<Subprocess> daemon_;
    bool ready_ = false;
};

} // namespace bw::test
