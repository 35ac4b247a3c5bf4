// Model manifests and the simulator tool's output are other programs' bytes:
// reading them must never crash, and no manifest may name a blob path that
// leaves the blob folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spots/OllamaManifest.hpp"
#include "spots/SimulatorList.hpp"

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
    return 0;
}
