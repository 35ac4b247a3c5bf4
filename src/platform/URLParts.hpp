#pragma once
// URLParts: the pieces of an absolute URL that address checks look at, split
// as RFC 3986 does; the whole must also be a URL libcurl accepts.

#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct URLParts {
    std::string scheme;              // lower case
    std::optional<std::string> host; // present (maybe empty) when there is an authority
    std::optional<std::string> user; // present even when empty ("https://@host/")
    std::optional<std::string> password;

    // Nothing when the text is not an absolute URL with a scheme, holds a
    // control character or a space, or is longer than 64 KiB.
    static std::optional<URLParts> parse(std::string_view text);
};

} // namespace bw
