// Property-list bytes of any kind: parsing must end, within bounds, without a
// crash, whatever the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/SmallPlist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto dict = bw::SmallPlist::parse(bytes);
    (void)dict;
    return 0;
}
