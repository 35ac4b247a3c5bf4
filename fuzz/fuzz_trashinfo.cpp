// Trash info files are written by other programs: parsing any bytes must not
// crash, and a parsed path must survive encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/MountInfo.hpp"
#include "platform/Trash.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto info = bw::Trash::parseInfo(text);
    if (info.ok()) {
        auto back = bw::Trash::decodePath(bw::Trash::encodePath(info->originalPath));
        if (!back.ok() || *back != info->originalPath) std::abort();
    }
    (void)bw::MountInfo::parse(text);
    return 0;
}
