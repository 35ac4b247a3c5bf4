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

    void reveal(const std::string& path) override { calls.push_back("reveal " + path); }
    void openTrash() override { calls.push_back("openTrash"); }
    void openTimeMachineSettings() override { calls.push_back("openTimeMachineSettings"); }
    void copy(const std::string& text, bool concealed) override {
        calls.push_back(std::string("copy ") + (concealed ? "concealed " : "") + text);
    }
    void openTerminal(const std::string& command) override { calls.push_back("openTerminal " + command); }
};

} // namespace bw::test
