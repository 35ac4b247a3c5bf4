// Update feeds from outside servers: parsing must end without a crash and
// every item it gives must respect the value limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "system/AppcastParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view feed(reinterpret_cast<const char*>(data), size);
    auto items = bw::AppcastParser::parse(feed);
    if (items.ok()) {
        if (items->empty()) std::abort();
        for (const auto& item : *items)
            if (item.version.empty() || item.version.size() > 4 * bw::AppcastParser::maxValueLength) std::abort();
    }
    return 0;
}
