/*
 * Checks what an UpdateRow derives from its fields: the status line, whether the app can be
 * opened, and the id that tells rows apart. The status draws on state, source, reason and prefix
 * together. The id joins fields in a fixed order and includes the description of the appKey where
 * one is set.
 */
#include "system/UpdateReport.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

UpdateRow row(const std::string& source, UpdateState state) { return UpdateRow(source, "name", state); }

TEST(UpdateRow, StatusTexts) {
    struct Case {
        UpdateRow row;
        const char* status;
    };
    UpdateRow withReason = row("Apps", UpdateState::notChecked);
    withReason.reason = std::string(rawValue(UpdateParseError::largeFeed));
    UpdateRow npmPrefix = row("npm", UpdateState::noOutdated);
    npmPrefix.prefix = "/usr/local";
    UpdateRow brewPrefix = row("Homebrew", UpdateState::noOutdated);
    brewPrefix.prefix = "/opt/homebrew";
    // The same state can read differently: upToDate depends on the source, and noOutdated names
    // the prefix for npm but not for Homebrew. A notChecked row without a reason says that it is
    // unknown.
    const Case cases[] = {
        {row("Apps", UpdateState::available), "Update available"},
        {row("Linux", UpdateState::upToDate), "PackageKit reports no system updates"},
        {row("Apps", UpdateState::upToDate), "Matches the feed"},
        {row("Apps", UpdateState::notChecked), "Not checked: unknown reason"},
        {withReason, "Not checked: the feed exceeds 1 MB"},
        {row("Apps", UpdateState::appStore), "Receipt present; update source not verified"},
        {row("Apps", UpdateState::newer), "Newer than the feed"},
        {row("npm", UpdateState::noOutdated), "No outdated packages reported"},
        {npmPrefix, "No outdated packages reported for /usr/local"},
        {brewPrefix, "No outdated packages reported"},
        {row("npm", UpdateState::noUpgrade), "No newer wanted version reported"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.row.status(), c.status) << enumText(c.row.state);
    EXPECT_NE(row("Apps", UpdateState::appUpdater).status().find("Not checked"), std::string::npos);
    EXPECT_NE(row("Apps", UpdateState::phased).status().find("phases"), std::string::npos);

    // Runs over all states, so a newly added one is expected not to open the app unless it is
    // named here.
    for (UpdateState s : enumAllCases<UpdateState>())
        EXPECT_EQ(row("Apps", s).canOpenApp(), s == UpdateState::available || s == UpdateState::phased) << enumText(s);
}

TEST(UpdateRow, IdentityTellsRowsApart) {
    UpdateRow bare = row("Apps", UpdateState::available);
    // Unset fields keep their empty places between the separators, so a value cannot slide into a
    // neighbour's position.
    EXPECT_EQ(bare.id(), "Apps|name|||");

    UpdateRow pkg("npm", "left-pad", UpdateState::noUpgrade);
    pkg.packageKind = "global";
    pkg.prefix = "/usr";
    pkg.appPath = "/Applications/Pkg.app";
    EXPECT_EQ(pkg.id(), "npm|left-pad|global|/usr|/Applications/Pkg.app");

    UpdateRow a = row("Apps", UpdateState::available), b = a;
    a.appKey = AppInventoryKey{"/Applications/A.app", FileIdentity{1, 2}, FileMetadata::Timestamp{3, 4}, "x.y", 5};
    b.appKey = a.appKey;
    // Only the generation differs now, 5 against 6, and that alone must change the id.
    b.appKey->generation = 6;
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.id(), "Apps|name|||" + a.appKey->description());
    // Every field of the key shows.
    for (auto* key : {&a.appKey->path, &*a.appKey->bundleID}) EXPECT_NE(a.id().find(*key), std::string::npos);
    // Absent fields are printed as nil instead of being left out.
    AppInventoryKey sparse{"/A.app", std::nullopt, std::nullopt, std::nullopt, 0};
    EXPECT_EQ(sparse.description(),
              R"(AppInventoryKey(path: "/A.app", identity: nil, birth: nil, bundleID: nil, generation: 0))");
    // Timestamp{3, 4} prints as 3.000000004: the second number is padded to nine digits.
    EXPECT_EQ(
        a.appKey->description(),
        R"(AppInventoryKey(path: "/Applications/A.app", identity: 1:2, birth: 3.000000004, bundleID: "x.y", generation: 5))");
}

} // namespace
} // namespace bw
