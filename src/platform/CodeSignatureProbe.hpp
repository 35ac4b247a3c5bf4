#pragma once
// CodeSignatureProbe: the static code-signature checks of a program or bundle,
// step by step, as functions that tests can replace. Linux programs carry no
// signature that the system verifies, so the system probe reports the facility
// as absent: no static code object can be made for any path.

#include "platform/Result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bw {

struct CodeSigningInformation {
    std::optional<std::string> teamIdentifier;
    std::optional<std::uint32_t> flags;
};

struct CodeSignatureProbe {
    // Makes a static code object for the path and validates it strictly
    // (resources included, no requirement): nothing when no code object can
    // be made; else 0 for a valid signature or the facility's error status.
    std::function<std::optional<std::int32_t>(const std::string& path)> validate;
    // True when the code satisfies the requirement "anchor apple" (resources
    // not validated again).
    std::function<bool(const std::string& path)> satisfiesPlatformAnchor;
    // The signing information, or the facility's error status (a result that
    // is not a dictionary counts as an error status too).
    std::function<Result<CodeSigningInformation, std::int32_t>(const std::string& path)> signingInformation;

    // The probe of this system: no signature facility.
    static CodeSignatureProbe system();
};

} // namespace bw
