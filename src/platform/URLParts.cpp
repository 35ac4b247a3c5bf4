#include "platform/URLParts.hpp"

#include "platform/AsciiCase.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace bw {
namespace {

struct URLFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

} // namespace

std::optional<URLParts> URLParts::parse(std::string_view text) {
    constexpr std::size_t maxLength = 64 * 1024;
    if (text.empty() || text.size() > maxLength) return std::nullopt;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return std::nullopt; // controls, spaces and NUL
    }

    // scheme ":" ["//" authority] ... as RFC 3986 splits it. libcurl's parser
    // is more lenient (it reads "https:///x" as host "x"), so the pieces are
    // taken here and libcurl only confirms the whole is a URL it can fetch.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    URLParts out;
    for (char c : text.substr(0, colon)) {
        auto b = static_cast<unsigned char>(c);
        if (!std::isalnum(b) && c != '+' && c != '-' && c != '.') return std::nullopt;
        out.scheme += asciiLower(c);
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            std::size_t split = userinfo.find(':');
            out.user = std::string(userinfo.substr(0, split));
            if (split != std::string_view::npos) out.password = std::string(userinfo.substr(split + 1));
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        if (!host.empty() && host.front() == '[') {
            std::size_t close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = host.substr(0, close + 1);
        } else if (std::size_t port = host.rfind(':'); port != std::string_view::npos) {
            host = host.substr(0, port);
        }
        out.host = std::string(host);
    }

    std::unique_ptr<CURLU, URLFree> url(curl_url());
    if (!url) return std::nullopt;
    std::string copy(text);
    // Any scheme parses; the callers decide which ones they accept.
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return out;
}

} // namespace bw
