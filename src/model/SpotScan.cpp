#include "model/SpotScan.hpp"

#include "platform/Saturating.hpp"

namespace bw {

void SizeTally::add(const SizeTally& more) {
    allocated = saturatingAdd(allocated, more.allocated);
    mayShare = saturatingAdd(mayShare, more.mayShare);
    items = saturatingAdd(items, more.items);
}

} // namespace bw
