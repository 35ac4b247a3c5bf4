#include "platform/CodeSignatureProbe.hpp"

namespace bw {

CodeSignatureProbe CodeSignatureProbe::system() {
    CodeSignatureProbe probe;
    probe.validate = [](const std::string&) -> std::optional<std::int32_t> { return std::nullopt; };
    probe.satisfiesPlatformAnchor = [](const std::string&) { return false; };
    // Never reached through validate above; answers "not available" all the same.
    probe.signingInformation = [](const std::string&) -> Result<CodeSigningInformation, std::int32_t> {
        return fail(std::int32_t{-1});
    };
    return probe;
}

} // namespace bw
