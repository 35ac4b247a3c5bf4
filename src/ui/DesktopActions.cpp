#include "ui/DesktopActions.hpp"

#include "ui/MacActionsGui.hpp"

namespace bw {
namespace {

class SystemDesktopActions final : public DesktopActions {
public:
    void reveal(const std::string& path) override { MacActions::reveal(path); }
    void openTrash() override { MacActions::openTrash(); }
    void openTimeMachineSettings() override { MacActions::openTimeMachineSettings(); }
    void copy(const std::string& text, bool concealed) override { MacActions::copy(text, concealed); }
    void openTerminal(const std::string& command) override { MacActions::openTerminal(command); }
    bool openFullDiskAccess() override { return MacActions::openFullDiskAccess(); }
    std::string fullDiskAccess() override { return MacActions::fullDiskAccess(); }
};

} // namespace

DesktopActions& DesktopActions::system() {
    static SystemDesktopActions actions;
    return actions;
}

DesktopActions& DesktopActions::none() {
    static DesktopActions actions;
    return actions;
}

} // namespace bw
