/*
 * Runs a message bus for a test out of one temporary folder. The constructor writes a
 * configuration naming that folder, starts the daemon on it and polls for the socket; the
 * destructor ends the process. A daemon that does not start leaves the object unready instead of
 * throwing, so a test must ask ready() before it uses the address.
 */
#include "BusDaemon.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace bw::test {
namespace {

std::string escapedForXML(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

void writeText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "w");
    const bool written = file && std::fputs(text.c_str(), file) >= 0;
    // The file is closed even when fputs failed, because that test comes first. A failing fclose
    // counts as a failed write too, since buffered text may reach the file only then.
    if ((file && std::fclose(file) != 0) || !written) throw std::runtime_error("cannot write " + path);
}

} // namespace

std::string writeBusConfig(const std::string& folder) {
    std::filesystem::create_directories(folder + "/services");
    // No <standard_session_servicedirs/>, no <include>: nothing of the
    // machine's configuration or service files is read.
    std::string config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>@/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    const std::string at = escapedForXML(folder);
    // The search resumes behind the inserted text, so an @ in the folder's own path is not
    // replaced again. With the folder /tmp/a, "@/bus" becomes "/tmp/a/bus".
    for (std::size_t mark = config.find('@'); mark != std::string::npos; mark = config.find('@', mark + at.size()))
        config.replace(mark, 1, at);
    const std::string path = folder + "/bus.conf";
    writeText(path, config);
    return path;
}

void writeBusService(const std::string& services, const std::string& name, const std::string& exec) {
    writeText(services + "/" + name + ".service", "[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n");
}

BusDaemon::BusDaemon() {
    address_ = "unix:path=" + tmp_ / "bus";
    const std::string config = writeBusConfig(tmp_.path());
    auto daemon = Subprocess::spawn({"/usr/bin/dbus-daemon",
                                     {"--config-file=" + config, "--nofork", "--nopidfile"},
                                     {"PATH=/usr/bin:/bin", "HOME=" + tmp_.path()},
                                     tmp_.path(),
                                     ErrorStream::discard});
    if (!daemon) return;
    daemon_ = std::make_unique<Subprocess>(std::move(*daemon));
    // At most 100 waits of 50 ms, about 5 seconds; ready_ stays false if the socket file has not
    // appeared by then.
    for (int i = 0; i < 100 && !ready_; ++i) {
        ready_ = ::access((tmp_ / "bus").c_str(), F_OK) == 0;
        if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

BusDaemon::~BusDaemon() {
    // No process is held when the spawn failed. This runs before the members are destroyed, so the
    // daemon is ended while tmp_ still exists.
    if (daemon_) daemon_->terminate(2);
}

} // namespace bw::test
