/*
 * Sorts the code at a path by who signed it, using the probe's callbacks, and words the result for
 * display. read first asks whether the signature is valid, then whether it meets the platform
 * anchor, and only then for the signing details, so a team or Apple result implies that validation
 * returned 0.
 */
#include "system/CodeSigner.hpp"

#include "platform/AsciiCase.hpp"

#include <cctype>

namespace bw {
namespace {

// Error statuses of the signature facility that tell the cases apart.
constexpr std::int32_t statusUnsigned = -67062;
constexpr std::int32_t statusSignatureFailed = -67061;
constexpr std::int32_t statusResourcesNotFound = -67056;
constexpr std::int32_t statusResourcesInvalid = -67055;
constexpr std::int32_t statusBadResource = -67054;
constexpr std::int32_t statusRequirementFailed = -67050;
constexpr std::int32_t statusInfoPlistFailed = -67030;

constexpr std::uint32_t adHocFlag = 2;

} // namespace

std::string CodeSigner::title() const {
    switch (kind_) {
    case Kind::team: return team_;
    case Kind::apple: return "Apple";
    case Kind::adHoc: return "Ad hoc";
    case Kind::unsigned_: return "Unsigned";
    case Kind::invalid: return "Invalid";
    case Kind::unknown: return "Unknown";
    }
    // An enum can hold a value outside its named ones, and without this the function would end
    // with no return value.
    return "Unknown";
}

std::string CodeSigner::display() const {
    if (kind_ == Kind::team || kind_ == Kind::apple) return "Signed by " + title();
    return "Signature not verified (" + asciiLowered(title()) + ")";
}

CodeSigner CodeSigner::read(const std::string& path, const CodeSignatureProbe& probe) {
    if (!probe.validate) return unknown();
    std::optional<std::int32_t> status = probe.validate(path);
    if (!status) return unknown();
    switch (*status) {
    case 0: break;
    case statusUnsigned: return unsigned_();
    case statusSignatureFailed:
    case statusResourcesNotFound:
    case statusResourcesInvalid:
    case statusBadResource:
    case statusRequirementFailed:
    case statusInfoPlistFailed: return invalid();
    // An unlisted status is not taken as proof of a bad signature.
    default: return unknown();
    }

    // Asked before the team is read, so code that meets the anchor counts as Apple's whatever team
    // it names.
    if (probe.satisfiesPlatformAnchor && probe.satisfiesPlatformAnchor(path)) return apple();

    if (!probe.signingInformation) return unknown();
    auto info = probe.signingInformation(path);
    if (!info) return info.error() == statusUnsigned ? unsigned_() : unknown();
    // An empty team identifier counts as absent; otherwise title would be blank.
    if (info->teamIdentifier && !info->teamIdentifier->empty()) return team(*info->teamIdentifier);
    // Tests one bit among others: flags of 6 give 6 & 2 = 2, so the code is ad hoc.
    if (info->flags && (*info->flags & adHocFlag)) return adHoc();
    return unknown();
}

} // namespace bw
