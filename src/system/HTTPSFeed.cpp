#include "system/HTTPSFeed.hpp"

#include "platform/URLParts.hpp"

namespace bw {

bool HTTPSFeed::valid(const std::optional<std::string>& url) {
    if (!url) return false;
    auto parts = URLParts::parse(*url);
    return parts && parts->scheme == "https" && parts->host && !parts->host->empty() && !parts->user &&
           !parts->password;
}

std::optional<std::string> HTTPSFeed::redirect(const std::string& target) const {
    if (!valid(target)) return std::nullopt;
    return target;
}

} // namespace bw
