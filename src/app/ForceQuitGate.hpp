#pragma once
// Whether an application may be force-quit: never this application itself, a
// background-only program, the system's own software (identifiers beginning
// with "com.apple.", anything inside /System or /Library), a folder that is
// not an ".app" folder, a process whose run changed since its handle was
// taken, a process whose executable lies outside its application folder, or
// a bundle whose signature is the system's own or cannot be determined.
//
// Programs installed from the system's packages live in shared folders such
// as /usr/bin, never in an ".app" folder, and this platform has no code
// signatures (every reading is unknown), so every such program is refused.

#include "system/CodeSigner.hpp"
#include "system/ForceQuitTarget.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bw {

// The reads the gate makes; tests replace single parts.
struct ForceQuitChecks {
    int32_t ownPID = 0;
    std::function<std::optional<ProcessInstance>(const ProcessSample&)> verify;
    std::function<std::optional<std::string>(int32_t pid)> executable;
    std::function<CodeSigner(const std::string& bundlePath)> signer;

    static ForceQuitChecks system();
};

namespace MacActions {

// The light test of whether Force Quit may be offered for an application:
// not ended, not this application, not background-only, an identifier that
// is not the system's, and a folder outside /System and /Library.
bool mayOfferForceQuit(const RunningApplication& app, int32_t ownPID);

// The full gate, run when the user confirms.
bool mayForceQuit(const ForceQuitTarget& target, const ForceQuitChecks& checks = ForceQuitChecks::system());

} // namespace MacActions
} // namespace bw
