/*
 * Checks how checkApp turns one installed app and its update feed into a row, with canned feed
 * text in place of the network. The helpers build the parts: feedItem and feedOf write the feed,
 * serving wraps it as a fetch function, and app makes the installed record. checkApp receives them
 * along with a system version and dottedOrder, which decides which build is later. The last test
 * covers versionText, which cuts a system release string down to three numbers.
 */
#include "system/UpdateAppCheck.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace bw {
namespace {

using namespace UpdateChecks;

// Dotted numbers compared part by part ("1.10" after "1.9").
std::weak_ordering dottedOrder(const std::string& a, const std::string& b) {
    // Both strings are read in step until a part differs or both run out.
    std::istringstream x(a), y(b);
    for (;;) {
        std::string pa, pb;
        bool ha = static_cast<bool>(std::getline(x, pa, '.')), hb = static_cast<bool>(std::getline(y, pb, '.'));
        if (!ha && !hb) return std::weak_ordering::equivalent;
        // A missing part counts as 0, so "1.5" equals "1.5.0". std::stol throws on a part that
        // does not start with a number, so versions passed in must be plain dotted numbers.
        long na = ha ? std::stol(pa) : 0, nb = hb ? std::stol(pb) : 0;
        if (na != nb) return na <=> nb;
    }
}

// The prefix is bound to the parser's own namespace constant, so the test feeds cannot drift from
// what the parser looks for.
std::string feedOf(const std::string& items) {
    return std::string(R"(<rss version="2.0" xmlns:sparkle=")") + std::string(AppcastParser::appcastNamespace) +
           R"("><channel>)" + items + "</channel></rss>";
}

// extra goes in as raw XML inside the item; the cases use it for a channel, a phased roll-out or a
// minimum system version.
std::string feedItem(const std::string& version, const std::string& shortVersion, const std::string& extra = "") {
    return "<item><sparkle:version>" + version + "</sparkle:version><sparkle:shortVersionString>" + shortVersion +
           "</sparkle:shortVersionString>" + extra + R"(<enclosure url="https://example.com/a.zip"/></item>)";
}

// Path, name and generation are fixed, so two calls with the same arguments describe the same app
// and their ids can be compared.
InstalledApp app(std::optional<AppPlist> plist, bool appStore = false) {
    InstalledApp a;
    a.path = "/Applications/Example.app";
    a.name = "Example";
    a.metadata = std::move(plist);
    a.appStore = appStore;
    a.generation = 3;
    return a;
}

FeedFetch serving(const std::string& body) {
    // The body is captured by value, because the returned function is called after the argument
    // may be gone. The address is ignored.
    return [body](const std::string&) -> Result<std::string, UpdateError> { return body; };
}

TEST(UpdateAppCheck, RowsAgainstTheFeed) {
    struct Case {
        const char* name;
        AppPlist plist;
        FeedFetch fetch;
        UpdateState state;
        std::optional<std::string> installed, available, reason;
    };
    // Build 300 is on the beta channel and must not be offered, so the best release here is build
    // 200. The installed build 210 therefore counts as newer than the feed.
    const std::string feed = feedOf(feedItem("150", "1.5") + feedItem("200", "2.0") +
                                    feedItem("300", "3.0", "<sparkle:channel>beta</sparkle:channel>"));
    const std::string address = "https://example.com/appcast.xml";
    // Builds decide the state, not the short versions: 190 against 200 is an update although both
    // read "2.0". The build is added to the text when the two short versions are equal, giving
    // "2.0 (build 190)" and "2.0 (build 200)"; "1.5" against "2.0" needs no such help.
    const Case cases[] = {
        {"older build",
         {"Example", "x", "1.5", "150", address},
         serving(feed),
         UpdateState::available,
         "1.5",
         "2.0",
         {}},
        {"same short version, older build",
         {"Example", "x", "2.0", "190", address},
         serving(feed),
         UpdateState::available,
         "2.0 (build 190)",
         "2.0 (build 200)",
         {}},
        {"phased roll-out",
         {"Example", "x", "2.0", "190", address},
         serving(
             feedOf(feedItem("200", "2.0", "<sparkle:phasedRolloutInterval>86400</sparkle:phasedRolloutInterval>"))),
         UpdateState::phased,
         "2.0 (build 190)",
         "2.0 (build 200)",
         {}},
        {"up to date",
         {"Example", "x", "2.0", "200", address},
         serving(feed),
         UpdateState::upToDate,
         "2.0 (build 200)",
         "2.0 (build 200)",
         {}},
        {"newer than the feed",
         {"Example", "x", "2.1", "210", address},
         serving(feed),
         UpdateState::newer,
         "2.1",
         "2.0",
         {}},
        {"no build number",
         {"Example", "x", "2.0", {}, address},
         serving(feed),
         UpdateState::notChecked,
         "2.0",
         {},
         "installed build number unavailable"},
        {"download failed",
         {"Example", "x", "1.0", "100", address},
         [](const std::string&) -> Result<std::string, UpdateError> {
             // A failed fetch ends as a notChecked row carrying the error's text, and the
             // installed version is still shown.
             return fail(UpdateError(UpdateParseError::largeFeed));
         },
         UpdateState::notChecked,
         "1.0",
         {},
         "the feed exceeds 1 MB"},
        {"not a feed",
         {"Example", "x", "1.0", "100", address},
         serving("<html/>"),
         UpdateState::notChecked,
         "1.0",
         {},
         "unrecognized output"},
        {"nothing compatible",
         {"Example", "x", "1.0", "100", address},
         serving(feedOf(feedItem("300", "3.0", "<sparkle:minimumSystemVersion>99</sparkle:minimumSystemVersion>"))),
         UpdateState::notChecked,
         "1.0",
         {},
         "no compatible release in the feed"},
    };
    for (const Case& c : cases) {
        // The system is given as 14.1.0, so the release that asks for at least 99 is left out and
        // that feed has nothing compatible.
        const UpdateRow row = checkApp(app(c.plist), "14.1.0", dottedOrder, c.fetch);
        EXPECT_EQ(row.source(), "Apps") << c.name;
        EXPECT_EQ(row.name(), "Example") << c.name;
        EXPECT_EQ(row.state, c.state) << c.name;
        EXPECT_EQ(row.installed, c.installed) << c.name;
        EXPECT_EQ(row.available, c.available) << c.name;
        EXPECT_EQ(row.reason, c.reason) << c.name;
        // The feed help is expected on failed checks too, since all these apps name a feed.
        EXPECT_EQ(row.help, feedHelp) << c.name;
        EXPECT_EQ(row.appPath, "/Applications/Example.app") << c.name;
        EXPECT_EQ(row.appKey, app(c.plist).id()) << c.name;
    }
}

TEST(UpdateAppCheck, WithoutFeedNothingIsFetched) {
    FeedFetch refuse = [](const std::string&) -> Result<std::string, UpdateError> {
        // ADD_FAILURE records the failure without leaving the function, so an error still has to
        // be returned.
        ADD_FAILURE() << "fetched";
        return fail(UpdateError(UpdateParseError::unavailable));
    };
    const AppPlist plain{"Example", "x", "1.0", "100", {}};
    // The App Store flag wins even when the app information is missing. Without that flag, an app
    // with information but no feed address is left to its own updater, and one without information
    // is not checked.
    const std::tuple<InstalledApp, UpdateState, std::optional<std::string>> cases[] = {
        {app(plain, true), UpdateState::appStore, std::nullopt},
        {app(plain), UpdateState::appUpdater, std::nullopt},
        {app(std::nullopt), UpdateState::notChecked, "app information is unavailable"},
        {app(std::nullopt, true), UpdateState::appStore, std::nullopt},
    };
    for (const auto& [installed, state, reason] : cases) {
        const UpdateRow row = checkApp(installed, "14.1.0", dottedOrder, refuse);
        EXPECT_EQ(row.state, state);
        EXPECT_EQ(row.reason, reason);
        EXPECT_EQ(row.help, std::nullopt);
        EXPECT_EQ(row.available, std::nullopt);
        EXPECT_EQ(row.installed, installed.version());
    }
}

TEST(UpdateAppCheck, SystemVersionText) {
    // Up to three leading numbers are kept and missing ones become 0. Reading stops where a number
    // is expected but absent: "6..1" gives "6.0.0", not "6.0.1". A suffix such as "+deb13" and a
    // fourth part are dropped, and leading zeros disappear, so "06.01.0" gives "6.1.0".
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15", "5.15.0"},
        {"15.1", "15.1.0"},
        {"6", "6.0.0"},
        {"6.8.12+deb13", "6.8.12"},
        {"6.1.0.4", "6.1.0"},
        {"6..1", "6.0.0"},
        {"06.01.0", "6.1.0"},
        {"abc", "0.0.0"},
        {"", "0.0.0"},
        {std::nullopt, "0.0.0"},
    };
    for (const auto& [release, text] : cases) EXPECT_EQ(versionText(release), text) << release.value_or("(none)");
}

} // namespace
} // namespace bw
