// Model manifests, the simulator tool's output and the update listings of the
// system and the package managers are other programs' bytes: reading them must
// never crash, a blob file name exists exactly for a well-formed digest, a
// developer folder is a clean absolute path that reads back as itself, and no
// upgrade command offered to the user may carry an unchecked name.
#include "model/FSPath.hpp"
#include "spots/OllamaManifest.hpp"
#include "spots/SimulatorList.hpp"
#include "system/UpdateChecks.hpp"
#include "system/UpdatePackages.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// A blob file name exists exactly for "sha256:" and 64 lower-case hexadecimal
// digits, and it is "sha256-" and those digits: one plain file name.
void checkBlobName(std::string_view digest) {
    constexpr std::string_view prefix = "sha256:";
    const std::string_view hex = digest.substr(std::min(prefix.size(), digest.size()));
    const bool wellFormed =
        digest.starts_with(prefix) && hex.size() == 64 &&
        std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    const auto name = bw::OllamaManifest::blobName(digest);
    if (name.has_value() != wellFormed) broken("blob name given or refused wrongly", digest);
    if (name && *name != "sha256-" + std::string(hex)) broken("blob name is not the digest's", digest);
}

// A developer folder is absolute, in normal form (no empty, "." or ".." part,
// no trailing slash), holds no line break or NUL, and reads back as itself.
void checkDeveloperFolder(const std::string& folder) {
    if (folder.empty() || folder.front() != '/') broken("developer folder is not absolute", folder);
    if (folder != bw::FSPath::normalize(folder)) broken("developer folder is not in normal form", folder);
    for (std::string_view breaking : {"\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"})
        if (folder.find(breaking) != std::string::npos) broken("developer folder holds a line break", folder);
    if (folder.find('\0') != std::string::npos) broken("developer folder holds a NUL", folder);
    const auto again = bw::SimulatorList::developerFolder(folder);
    if (!again || *again != folder) broken("developer folder does not read back as itself", folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto manifest = bw::OllamaManifest::decode(bytes)) {
        for (const std::string& digest : manifest->digests()) checkBlobName(digest);
    }
    checkBlobName(bytes);
    // The same text as the hexadecimal part of a digest.
    checkBlobName("sha256:" + std::string(bytes.substr(0, 64)));
    if (auto list = bw::SimulatorList::decode(bytes)) (void)list->unavailable();
    if (auto folder = bw::SimulatorList::developerFolder(bytes)) checkDeveloperFolder(*folder);

    // The system listing: the input split in two at its first NUL stands for
    // standard output and standard error.
    const auto nul = bytes.find('\0');
    if (auto rows = bw::UpdateChecks::macOS(bytes.substr(0, nul), nul == bytes.npos ? "" : bytes.substr(nul + 1))) {
        for (const auto& row : *rows) {
            if (row.name().empty() || row.name().find('\n') != std::string::npos) std::abort();
        }
    }
    // An offered command ends in a name that passed the package-name rule.
    auto checkCommands = [](const std::vector<bw::UpdateRow>& rows, bool npm) {
        for (const auto& row : rows) {
            if (row.command && !bw::UpdateChecks::safePackage(row.name(), npm)) std::abort();
        }
    };
    if (auto rows = bw::UpdateChecks::brew(bytes, "/opt/homebrew/bin/brew", "/opt/homebrew", {"a"}))
        checkCommands(*rows, false);
    if (auto tokens = bw::UpdateChecks::brewAutoUpdating(bytes)) (void)tokens->size();
    if (auto rows = bw::UpdateChecks::npm(bytes, "/usr/local/bin/npm", "/usr/local")) checkCommands(*rows, true);
    return 0;
}
