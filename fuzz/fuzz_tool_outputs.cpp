// Model manifests, the simulator tool's output and the update listings of the
// system and the package managers are other programs' bytes: reading them must
// never crash, no manifest may name a blob path that leaves the blob folder,
// and no upgrade command offered to the user may carry an unchecked name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spots/OllamaManifest.hpp"
#include "spots/SimulatorList.hpp"
#include "system/UpdateChecks.hpp"
#include "system/UpdatePackages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto manifest = bw::OllamaManifest::decode(bytes)) {
        for (const std::string& digest : manifest->digests()) {
            auto name = bw::OllamaManifest::blobName(digest);
            if (name && (name->size() != 71 || name->find('/') != std::string::npos || name->find("..") != std::string::npos))
                std::abort();
        }
    }
    if (auto list = bw::SimulatorList::decode(bytes)) (void)list->unavailable();
    if (auto folder = bw::SimulatorList::developerFolder(bytes)) {
        if (folder->empty() || folder->front() != '/' || folder->find('\n') != std::string::npos) std::abort();
    }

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
    if (auto rows = bw::UpdateChecks::brew(bytes, "/opt/homebrew/bin/brew", "/opt/homebrew", {"a"})) checkCommands(*rows, false);
    if (auto tokens = bw::UpdateChecks::brewAutoUpdating(bytes)) (void)tokens->size();
    if (auto rows = bw::UpdateChecks::npm(bytes, "/usr/local/bin/npm", "/usr/local")) checkCommands(*rows, true);
    return 0;
}
