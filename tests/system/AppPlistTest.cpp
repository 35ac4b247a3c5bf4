// An application's Info.plist: the text values and identifiers it accepts,
// and the read from a bundle folder that follows no links.

#include "support/InfoPlist.hpp"
#include "support/TempDir.hpp"
#include "system/InstalledApp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace bw {
namespace {

namespace fs = std::filesystem;

using test::infoPlist;
using test::plistEntry;

TEST(AppPlist, TextValuesAndIdentifiers) {
    // One character past the longest accepted name: the row of 2048 comes back whole, while this
    // one gives way to CFBundleName.
    const std::string longName(2049, 'n');
    struct Row {
        std::string displayName;
        std::optional<std::string> expected;
    };
    // An empty name, a control character, excess length or a zero-width space rejects the whole
    // display name; nothing is trimmed or cleaned.
    for (const Row& row :
         {Row{"Shown", "Shown"}, Row{"", "Fallback"}, Row{"Tab\there", "Fallback"}, Row{longName, "Fallback"},
          Row{std::string(2048, 'n'), std::string(2048, 'n')}, Row{"Zero\u200bwidth", "Fallback"}}) {
        PlistDictionary plist;
        plist["CFBundleDisplayName"] = PlistValue{row.displayName};
        plist["CFBundleName"] = PlistValue{std::string("Fallback")};
        plist["CFBundleShortVersionString"] = PlistValue{std::int64_t{3}}; // not a text: missing
        const AppPlist read = AppPlist::from(plist);
        EXPECT_EQ(read.name, row.expected) << row.displayName.size();
        EXPECT_FALSE(read.version);
    }

    struct Id {
        std::string text;
        bool valid;
    };
    // An accepted identifier has at least two non-empty parts joined by dots; underscores and
    // spaces are refused. The length limit counts the whole text: "a." plus 253 characters makes
    // 255 and passes, 254 makes 256 and fails.
    for (const Id& id :
         {Id{"com.example.App-2", true}, Id{"a.b", true}, Id{"single", false}, Id{"a..b", false}, Id{".a.b", false},
          Id{"a.b.", false}, Id{"a.b_c", false}, Id{"a.b c", false}, Id{"a." + std::string(254, 'b'), false},
          Id{"a." + std::string(253, 'b'), true}, Id{"", false}}) {
        EXPECT_EQ(AppPlist::validIdentifier(id.text).has_value(), id.valid) << id.text;
    }
}

TEST(AppPlist, ReadFromTheBundleWithoutFollowingLinks) {
    test::TempDir tmp;
    const std::string good = tmp.path() + "/Good.app";
    tmp.write("Good.app/Contents/Info.plist", infoPlist(plistEntry("CFBundleIdentifier", "org.x.good") +
                                                        plistEntry("SUFeedURL", "https://x.org/f.xml")));
    auto read = AppPlist::at(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bundleID, "org.x.good");
    EXPECT_EQ(read->feed, "https://x.org/f.xml");
    // The plist has neither name key, and the reader does not fall back on the folder name "Good".
    EXPECT_FALSE(read->name);

    // Contents as a link to another bundle's Contents: nothing is read.
    fs::create_directories(tmp / "Linked.app");
    // The link leads to the Contents that was read successfully above, so the refusal comes from
    // the link and not from a bad plist.
    fs::create_directory_symlink(good + "/Contents", tmp / "Linked.app/Contents");
    EXPECT_FALSE(AppPlist::at(tmp / "Linked.app"));
    // Contents is a real folder here but holds no Info.plist, which gives no result at all rather
    // than one with empty fields.
    tmp.mkdir("Bare.app/Contents/MacOS");
    EXPECT_FALSE(AppPlist::at(tmp / "Bare.app"));
}

} // namespace
} // namespace bw
