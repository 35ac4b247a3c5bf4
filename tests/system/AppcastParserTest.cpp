#include "system/AppcastParser.hpp"

#include "system/HTTPSFeed.hpp"
#include "system/UpdateChecks.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace bw {
namespace {

// Dotted numbers compared part by part ("1.10" after "1.9").
std::weak_ordering dotted(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    for (;;) {
        std::string pa, pb;
        bool ha = static_cast<bool>(std::getline(x, pa, '.')), hb = static_cast<bool>(std::getline(y, pb, '.'));
        if (!ha && !hb) return std::weak_ordering::equivalent;
        long na = ha ? std::stol(pa) : 0, nb = hb ? std::stol(pb) : 0;
        if (na != nb) return na <=> nb;
    }
}

const std::string ns = std::string(AppcastParser::appcastNamespace);

std::string feed(const std::string& items, const std::string& rootAttributes = "") {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle=")" +
           ns + "\"" + rootAttributes + R"(>
  <channel>
    <title>Example</title>
)" + items +
           R"(
  </channel>
</rss>
)";
}

std::string item(const std::string& body,
                 const std::string& enclosure = R"(<enclosure url="https://example.com/app.zip" length="1"/>)") {
    return "<item>" + body + enclosure + "</item>\n";
}

TEST(AppcastParser, FixtureFeedGivesItsNewestCompatibleItem) {
    std::string f = feed(
        item("<title>1.9</title><sparkle:version>1.9</sparkle:version><sparkle:shortVersionString>1.9</"
             "sparkle:shortVersionString>") +
        item("<sparkle:version>1.10</sparkle:version><sparkle:minimumSystemVersion>14</sparkle:minimumSystemVersion>") +
        item("<sparkle:version>3.0</sparkle:version><sparkle:channel>beta</sparkle:channel>") +
        item("<sparkle:version>2.5</sparkle:version><sparkle:minimumSystemVersion>99</sparkle:minimumSystemVersion>") +
        item("<sparkle:version>2.4</sparkle:version><sparkle:hardwareRequirements>arm64</"
             "sparkle:hardwareRequirements>") +
        item("<sparkle:version>2.3</sparkle:version><sparkle:os>windows</sparkle:os>") +
        item("<sparkle:version>2.2</sparkle:version>", "") +
        item("<sparkle:version>1.12</sparkle:version><sparkle:maximumSystemVersion>13</sparkle:maximumSystemVersion>") +
        item("<sparkle:version>1.11</sparkle:version><sparkle:phasedRolloutInterval>86400</"
             "sparkle:phasedRolloutInterval>"
             "<sparkle:os>macos</sparkle:os>"));
    auto items = AppcastParser::parse(f);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 9u);
    EXPECT_EQ((*items)[0], (AppcastItem{"1.9", "1.9", {}, {}, {}, {}, {}, false, true, {}}));
    EXPECT_FALSE((*items)[6].hasReleaseURL);

    auto best = AppcastParser::newest(*items, "14.2", false, dotted);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->version, "1.11");
    EXPECT_TRUE(best->phased);

    // On a 64-bit ARM machine the arm64 release fits too.
    EXPECT_EQ(AppcastParser::newest(*items, "14.2", true, dotted)->version, "2.4");
    // On an older system only the releases without a minimum above it remain.
    EXPECT_EQ(AppcastParser::newest(*items, "13", false, dotted)->version, "1.12");
    EXPECT_FALSE(AppcastParser::newest({(*items)[2], (*items)[6]}, "14", true, dotted).has_value());
    // The default hardware flag is this machine's.
    EXPECT_EQ(AppcastParser::newest(*items, "14.2", dotted)->version, UpdateChecks::appleSilicon() ? "2.4" : "1.11");
}

TEST(AppcastParser, EqualVersionsKeepTheEarlierItem) {
    AppcastItem a{"2.0", "first", {}, {}, {}, {}, {}, false, true, {}};
    AppcastItem b{"2.0", "second", {}, {}, {}, {}, {}, false, true, {}};
    EXPECT_EQ(AppcastParser::newest({a, b}, "14", false, dotted)->shortVersion, "first");
}

TEST(AppcastParser, RefusesEntityTricksAndMalformedFeeds) {
    const std::string billionLaughs = R"(<?xml version="1.0"?>
<!DOCTYPE rss [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
]>
<rss xmlns:sparkle=")" + ns + R"("><channel><item><sparkle:version>&lol4;</sparkle:version>
<enclosure url="https://example.com/a.zip"/></item></channel></rss>)";
    const std::string externalEntity = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>
<rss xmlns:sparkle=")" + ns + R"("><channel><item><sparkle:version>&xxe;</sparkle:version>
<enclosure url="https://example.com/a.zip"/></item></channel></rss>)";
    // Without a document type an entity reference is simply undefined.
    const std::string undeclared = feed(item("<sparkle:version>&xxe;</sparkle:version>"));

    auto nested = [](int depth) {
        std::string s = "<rss><channel><item><sparkle:version xmlns:sparkle=\"" + ns +
                        "\">1</sparkle:version>"
                        "<enclosure url=\"https://e.com/a\"/>";
        for (int i = 3; i < depth; ++i) s += "<x>";
        for (int i = 3; i < depth; ++i) s += "</x>";
        return s + "</item></channel></rss>";
    };
    ASSERT_TRUE(AppcastParser::parse(nested(64)).ok());

    const std::pair<const char*, std::string> refused[] = {
        {"billion laughs", billionLaughs},
        {"external entity", externalEntity},
        {"undeclared entity", undeclared},
        {"65 levels deep", nested(65)},
        {"NUL byte", feed(item("<sparkle:version>1</sparkle:version>")).insert(10, 1, '\0')},
        {"not UTF-8", feed(item("<sparkle:version>1\xff</sparkle:version>"))},
        {"over 1 MiB", feed(item("<sparkle:version>1</sparkle:version>") + std::string(1048576, ' '))},
        {"no channel", "<rss><item/></rss>"},
        {"channel in a namespace", "<rss xmlns:x=\"urn:x\"><x:channel><item><sparkle:version xmlns:sparkle=\"" + ns +
                                       "\">1</sparkle:version></item></x:channel></rss>"},
        {"no items", feed("")},
        {"second item lacks a version",
         feed(item("<sparkle:version>1</sparkle:version>") + item("<title>no version</title>"))},
        {"syntax error", feed(item("<sparkle:version>1</sparkle:version>")).substr(0, 120)},
        {"version in another namespace", feed(item("<v:version xmlns:v=\"urn:other\">1</v:version>"))},
    };
    for (const auto& [what, text] : refused) {
        auto r = AppcastParser::parse(text);
        ASSERT_FALSE(r.ok()) << what;
        EXPECT_EQ(r.error(), UpdateParseError::invalid) << what;
    }
}

TEST(AppcastParser, NestedNamespacePrefixesResolveInnermostFirst) {
    // The prefix "s" is bound to the appcast namespace on the root, rebound to
    // another namespace on one item's enclosure, and back to the appcast
    // namespace inside another item.
    std::string f =
        feed(item("", R"(<enclosure url="https://e.com/1" s:version="1" s:shortVersionString="one"/>)") +
                 item("<sparkle:version>2</sparkle:version>",
                      R"(<enclosure xmlns:s="urn:elsewhere" url="https://e.com/2" s:shortVersionString="ignored"/>)") +
                 item("", R"(<enclosure xmlns:s="urn:elsewhere" xmlns:t=")" + ns +
                              R"(" url="https://e.com/3" t:version="3" s:version="ignored" t:unknownKey="x"/>)") +
                 "<item xmlns:s=\"urn:elsewhere\"><enclosure xmlns:s=\"" + ns +
                 "\" url=\"https://e.com/4\" s:version=\"4\"/></item>",
             " xmlns:s=\"" + ns + "\"");
    auto items = AppcastParser::parse(f);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ((*items)[0].version, "1");
    EXPECT_EQ((*items)[0].shortVersion, "one");
    EXPECT_EQ((*items)[1].version, "2");
    EXPECT_FALSE((*items)[1].shortVersion.has_value());
    EXPECT_EQ((*items)[2].version, "3");
    EXPECT_EQ((*items)[3].version, "4");

    // The mapping stack itself: inner binding inside, outer again after.
    AppcastParser p;
    p.startPrefixMapping("s", "urn:outer");
    p.startPrefixMapping("s", "urn:inner");
    EXPECT_EQ(p.mappings["s"], (std::vector<std::string>{"urn:outer", "urn:inner"}));
    p.endPrefixMapping("s");
    EXPECT_EQ(p.mappings["s"], (std::vector<std::string>{"urn:outer"}));
    p.endPrefixMapping("s");
    p.endPrefixMapping("s");
    p.endPrefixMapping("never-bound");
    EXPECT_TRUE(p.mappings["s"].empty());
    EXPECT_EQ(p.mappings.count("never-bound"), 0u);
}

TEST(AppcastParser, ItemValues) {
    std::string long255(255, 'v'), long256(256, 'v');
    std::string f = feed(
        // The element wins over the enclosure attribute.
        item("<sparkle:version>element</sparkle:version>",
             R"(<enclosure url="https://e.com/a" sparkle:version="attribute" sparkle:os="macos"/>)") +
        // A release address from an http link; CDATA and white space around the value.
        item("<link> http://example.com/download </link><sparkle:version><![CDATA[ 7.1 ]]>\n</sparkle:version>", "") +
        // A link with a user name is not usable; a value of 256 characters is dropped.
        item("<link>https://user@example.com/</link><sparkle:version>" + long255 +
                 "</sparkle:version><sparkle:channel>" + long256 + "</sparkle:channel>",
             "") +
        // Only direct children of the item count.
        item("<sparkle:version>5</sparkle:version><wrapper><sparkle:channel>deep</sparkle:channel></wrapper>") +
        // Characters outside the limits of a scalar count: 255 two-byte characters are kept.
        item("<sparkle:version>" + [] {
            std::string s;
            for (int i = 0; i < 255; ++i) s += "\xC3\xA9";
            return s;
        }() + "</sparkle:version>"));
    auto items = AppcastParser::parse(f);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ((*items)[0].version, "element");
    EXPECT_EQ((*items)[0].os, "macos");
    EXPECT_EQ((*items)[1].version, "7.1");
    EXPECT_TRUE((*items)[1].hasReleaseURL);
    EXPECT_EQ((*items)[1].releasePage, "http://example.com/download"); // trimmed
    EXPECT_FALSE((*items)[0].releasePage.has_value());                 // an enclosure is no page
    EXPECT_FALSE((*items)[2].releasePage.has_value());                 // not usable
    EXPECT_EQ((*items)[2].version, long255);
    EXPECT_FALSE((*items)[2].channel.has_value());
    EXPECT_FALSE((*items)[2].hasReleaseURL);
    EXPECT_FALSE((*items)[3].channel.has_value());
    EXPECT_EQ((*items)[4].version.size(), 510u);
}

TEST(AppcastParser, AddressRules) {
    struct Case {
        const char* url;
        bool release; // validReleaseURL
        bool feed;    // HTTPSFeed::valid
    };
    const Case cases[] = {
        {"https://example.com/feed.xml", true, true},
        {"HTTPS://example.com/feed.xml", true, true},
        {"http://example.com/feed.xml", true, false},
        {"ftp://example.com/file", false, false},
        {"https://user@example.com/", false, false},
        {"https://user:secret@example.com/", false, false},
        {"https:///path-only", false, false},
        {"example.com/feed.xml", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppcastParser::validReleaseURL(std::string(c.url)), c.release) << c.url;
        EXPECT_EQ(HTTPSFeed::valid(std::string(c.url)), c.feed) << c.url;
    }
    EXPECT_FALSE(AppcastParser::validReleaseURL(std::nullopt));
    EXPECT_FALSE(HTTPSFeed::valid(std::nullopt));

    // Redirects are followed only to valid HTTPS addresses.
    HTTPSFeed delegate;
    EXPECT_FALSE(delegate.redirect("http://example.com/feed.xml").has_value());
    EXPECT_FALSE(delegate.redirect("https://name@example.com/feed.xml").has_value());
    EXPECT_EQ(delegate.redirect("HTTPS://example.com/feed.xml"), "HTTPS://example.com/feed.xml");
}

} // namespace
} // namespace bw
