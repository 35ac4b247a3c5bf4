// Paths and names are bytes from the disk: the protected path and credential
// rules must answer for any of them, without a crash, and the directory flag
// must never change the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan/ProtectedPaths.hpp"
#include "spots/AgentFiles.hpp"

namespace {

const bw::ProtectedPaths& rules() {
    static const bw::ProtectedPaths instance = [] {
        bw::EnginePaths::Options options;
        options.home = "/home/u";
        options.support = "/home/u/.local/share/Brimwell";
        options.folders = bw::StandardFolders{"/home/u/.cache", "/home/u/.local/share",
                                              "/home/u/.local/share/Trash/files"};
        return bw::ProtectedPaths(bw::EnginePaths(options));
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = "/home/u/" + std::string(bytes);
    const bool asFile = rules().denied(path, false, "app.caches");
    const bool asFolder = rules().denied(path, true, "app.caches");
    if (asFile != asFolder) std::abort();
    (void)rules().denied(bytes, false, "mail.downloads");
    (void)bw::AgentFiles::credentialOrConfig(bytes);
    return 0;
}
