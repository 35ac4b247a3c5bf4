/*
 * Carries the interface's desktop calls to MacActions, and the software updates call to
 * FacilityProbe. system() hands out the forwarding object and none() a plain base object; both are
 * function-local statics, built on first use and shared by all callers, who own neither. Outcomes
 * with an error become an optional sentence, where nothing means success.
 */
#include "ui/DesktopActions.hpp"

#include "system/FacilityProbe.hpp"
#include "ui/MacActionsGui.hpp"

#include <cstring>

namespace bw {
namespace {

// cliState(), pathFixCommand() and mcpCommand() are not overridden: the base versions already ask
// MacActions, so none() gives the same answers to them.
class SystemDesktopActions final : public DesktopActions {
public:
    void reveal(const std::string& path) override { MacActions::reveal(path); }
    void openTrash() override { MacActions::openTrash(); }
    void openTimeMachineSettings() override { MacActions::openTimeMachineSettings(); }
    void openStartupApplications() override { MacActions::openStartupApplications(); }
    void open(const std::string& path) override { MacActions::open(path); }
    // The method returns nothing, so the outcome is dropped and a caller cannot learn of it.
    void openSoftwareUpdates() override { (void)FacilityProbe::openSoftwareUpdates(); }
    void copy(const std::string& text, bool concealed) override { MacActions::copy(text, concealed); }
    void openTerminal(const std::string& command) override { MacActions::openTerminal(command); }
    bool openFullDiskAccess() override { return MacActions::openFullDiskAccess(); }
    std::string fullDiskAccess() override { return MacActions::fullDiskAccess(); }
    std::optional<std::string> choosePath(bool directoriesOnly) override {
        return MacActions::choosePath(directoriesOnly);
    }
    MacActions::LoginStatus loginStatus() override { return MacActions::loginStatus(); }
    std::optional<std::string> setLogin(bool on) override {
        auto done = MacActions::setLogin(on);
        if (done.ok()) return std::nullopt;
        // The error is an errno number: EACCES, for one, ends the sentence with "Permission
        // denied."
        return std::string("Brimwell could not change its start at login: ") + std::strerror(done.error()) + ".";
    }
    std::optional<std::string> installCLI() override {
        auto done = MacActions::installCLI();
        if (done.ok()) return std::nullopt;
        return done.error().description();
    }
};

} // namespace

// Defined here because the header only declares the enum and does not know its values.
MacActions::LoginStatus DesktopActions::loginStatus() { return MacActions::LoginStatus::notRegistered; }

DesktopActions& DesktopActions::system() {
    static SystemDesktopActions actions;
    return actions;
}

DesktopActions& DesktopActions::none() {
    static DesktopActions actions;
    return actions;
}

} // namespace bw
