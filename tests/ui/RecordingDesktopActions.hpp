#pragma once
// The test double of the desktop: records every call a view makes, in order,
// as one line each ("reveal ~/x", "openTrash", "copy concealed secret", …).

#include "ui/DesktopActions.hpp"

#include <string>
#include <vector>

namespace bw::test {

class RecordingDesktopActions final : public DesktopActions {
public:
    std::vector<std::string> calls;
    bool opensFullDiskAccess = true;            // what openFullDiskAccess answers
    std::string fullDiskAccessText = "Turned on";  // what fullDiskAccess answers

    void reveal(const std::string& path) override { calls.push_back("reveal " + path); }
    void openTrash() override { calls.push_back("openTrash"); }
    void openTimeMachineSettings() override { calls.push_back("openTimeMachineSettings"); }
    void copy(const std::string& text, bool concealed) override {
        calls.push_back(std::string("copy ") + (concealed ? "concealed " : "") + text);
    }
    void openTerminal(const std::string& command) override { calls.push_back("openTerminal " + command); }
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
