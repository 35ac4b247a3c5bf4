/*
 * Runs URLParts::parse over a table of texts and compares scheme, host, user and password with the
 * expected parts. A row with std::nullopt is a text that parse must refuse with no value.
 */
#include "platform/URLParts.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(URLParts, SplitsLikeRfc3986) {
    struct Case {
        const char* text;
        std::optional<URLParts> parts;
    };
    using S = std::optional<std::string>;
    const Case cases[] = {
        {"https://example.com/feed.xml", URLParts{"https", S("example.com"), {}, {}}},
        {"HTTPS://Example.com:8443/x?y#z", URLParts{"https", S("Example.com"), {}, {}}},
        {"https://me@host/", URLParts{"https", S("host"), S("me"), {}}},
        {"https://me:pw@host/", URLParts{"https", S("host"), S("me"), S("pw")}},
        {"https://@host/", URLParts{"https", S("host"), S(""), {}}},
        {"https://[::1]:80/", URLParts{"https", S("[::1]"), {}, {}}},
        {"https:///path-only", URLParts{"https", S(""), {}, {}}},
        {"mailto:someone@example.com", std::nullopt}, // nothing libcurl could fetch
        {"example.com/feed", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
        {"https://example.com/\n", std::nullopt},
        {"1https://example.com/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = URLParts::parse(c.text);
        ASSERT_EQ(got.has_value(), c.parts.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->scheme, c.parts->scheme) << c.text;
        EXPECT_EQ(got->host, c.parts->host) << c.text;
        EXPECT_EQ(got->user, c.parts->user) << c.text;
        EXPECT_EQ(got->password, c.parts->password) << c.text;
    }
    // Fourteen characters of address, the NUL and the x make 16; without the explicit length the
    // view would end at the NUL.
    EXPECT_FALSE(URLParts::parse(std::string_view("https://a.com/\0x", 16)).has_value());
}

} // namespace
} // namespace bw
