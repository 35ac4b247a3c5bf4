#pragma once
// A private message bus: dbus-daemon on a socket in a temporary folder, ended
// with the object. It runs on a configuration of its own, so it starts only
// the services whose activation files the test puts in its service folder:
// never one of the machine's (/usr/share/dbus-1/services and the like), and
// the user's own buses are never touched.

#include "platform/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <memory>
#include <string>

namespace bw::test {

// Writes a bus configuration to `folder`/bus.conf and makes `folder`/services:
// a session bus listening on `folder`/bus that lets in any peer of this
// machine's users and starts services from `folder`/services alone. Returns
// the file's path (for dbus-daemon or dbus-run-session --config-file).
// Throws std::runtime_error when the folder cannot be written.
std::string writeBusConfig(const std::string& folder);

// The activation file of `name` in `services`: the bus starts it by running
// `exec`, a command line as the bus reads it (shell-like quoting, no shell).
void writeBusService(const std::string& services, const std::string& name, const std::string& exec);

class BusDaemon {
public:
    BusDaemon();
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    // The bus's only service folder.
    std::string services() const { return tmp_ / "services"; }
    // An activation file in services(); the bus reads it at the first request for the name.
    void addService(const std::string& name, const std::string& exec) const { writeBusService(services(), name, exec); }

private:
    TempDir tmp_;
    std::string address_;
    std::unique_ptr<Subprocess> daemon_;
    bool ready_ = false;
};

} // namespace bw::test
