/*
 * Stands in for the desktop in view tests. Apart from loginStatus, which leaves no trace, its
 * overrides append a line to one shared list before they answer, so a test can compare the calls
 * and their order. The answers come from public fields that a test sets beforehand. installCLI is
 * the exception: it goes on to the real MacActions work and reports how that ended.
 */
#pragma once
// The test double of the desktop: records every call a view makes, in order,
// as one line each ("reveal ~/x", "openTrash", "copy concealed secret", …).

#include "app/MacActions.hpp"
#include "ui/DesktopActions.hpp"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace bw::test {

class RecordingDesktopActions final : public DesktopActions {
public:
    std::vector<std::string> calls;
    bool opensFullDiskAccess = true;              // what openFullDiskAccess answers
    std::string fullDiskAccessText = "Turned on"; // what fullDiskAccess answers

    void reveal(const std::string& path) override { calls.push_back("reveal " + path); }
    void openTrash() override { calls.push_back("openTrash"); }
    void openTimeMachineSettings() override { calls.push_back("openTimeMachineSettings"); }
    void openStartupApplications() override { calls.push_back("openStartupApplications"); }
    void open(const std::string& path) override { calls.push_back("open " + path); }
    void openSoftwareUpdates() override { calls.push_back("openSoftwareUpdates"); }
    // The marker appears only for concealed text: copy("abc", true) records "copy concealed abc",
    // copy("abc", false) records "copy abc".
    void copy(const std::string& text, bool concealed) override {
        calls.push_back(std::string("copy ") + (concealed ? "concealed " : "") + text);
    }
    void openTerminal(const std::string& command) override { calls.push_back("openTerminal " + command); }

    // The chooser answers these in turn (nothing: cancelled).
    std::deque<std::optional<std::string>> chosen;
    std::optional<std::string> choosePath(bool directoriesOnly) override {
        calls.push_back(std::string("choosePath ") + (directoriesOnly ? "folders" : "files and folders"));
        // An empty queue counts as a cancel, which also keeps front() off an empty deque. A queued
        // nullopt cancels one call and leaves later answers in place.
        if (chosen.empty()) return std::nullopt;
        auto answer = chosen.front();
        chosen.pop_front();
        return answer;
    }
    MacActions::LoginStatus login = MacActions::LoginStatus::notRegistered;
    std::optional<std::string> loginFailure;
    MacActions::LoginStatus loginStatus() override { return login; }
    std::optional<std::string> setLogin(bool on) override {
        calls.push_back(std::string("setLogin ") + (on ? "on" : "off"));
        // A preset failure leaves the status untouched, and it stays set, so later calls fail too
        // until the test clears it.
        if (!loginFailure) login = on ? MacActions::LoginStatus::enabled : MacActions::LoginStatus::notRegistered;
        return loginFailure;
    }
    // The real link under $HOME; the install is recorded.
    std::optional<std::string> installCLI() override {
        calls.push_back("installCLI");
        auto done = MacActions::installCLI();
        if (done.ok()) return std::nullopt;
        return done.error().description();
    }
    bool openFullDiskAccess() override {
        calls.push_back("openFullDiskAccess");
        return opensFullDiskAccess;
    }
    std::string fullDiskAccess() override {
        calls.push_back("fullDiskAccess");
        return fullDiskAccessText;
    }
};

} // namespace bw::test
