#include "system/UpdateReport.hpp"

#include <gtest/gtest.h>

#include "model/BWJSON.hpp"
#include "system/UpdateChecks.hpp"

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

    for (UpdateState s : enumAllCases<UpdateState>())
        EXPECT_EQ(row("Apps", s).canOpenApp(), s == UpdateState::available || s == UpdateState::phased) << enumText(s);
}

TEST(UpdateRow, IdentityTellsRowsApart) {
    UpdateRow bare = row("Apps", UpdateState::available);
    EXPECT_EQ(bare.id(), "Apps|name|||");

    UpdateRow pkg("npm", "left-pad", UpdateState::noUpgrade);
    pkg.packageKind = "global";
    pkg.prefix = "/usr";
    pkg.appPath = "/Applications/Pkg.app";
    EXPECT_EQ(pkg.id(), "npm|left-pad|global|/usr|/Applications/Pkg.app");

    UpdateRow a = row("Apps", UpdateState::available), b = a;
    a.appKey = AppInventoryKey{"/Applications/A.app", FileIdentity{1, 2}, FileMetadata::Timestamp{3, 4}, "x.y", 5};
    b.appKey = a.appKey;
    b.appKey->generation = 6;
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.id(), "Apps|name|||" + a.appKey->description());
    // Every field of the key shows.
    for (auto* key : {&a.appKey->path, &*a.appKey->bundleID}) EXPECT_NE(a.id().find(*key), std::string::npos);
    AppInventoryKey sparse{"/A.app", std::nullopt, std::nullopt, std::nullopt, 0};
    EXPECT_EQ(sparse.description(), R"(AppInventoryKey(path: "/A.app", identity: nil, birth: nil, bundleID: nil, generation: 0))");
    EXPECT_EQ(a.appKey->description(),
              R"(AppInventoryKey(path: "/Applications/A.app", identity: 1:2, birth: 3.000000004, bundleID: "x.y", generation: 5))");
}

TEST(UpdateRecords, RawTexts) {
    EXPECT_EQ(enumText(UpdateState::noOutdated), "noOutdated");
    EXPECT_EQ(enumFromText<UpdateState>("phased"), UpdateState::phased);
    EXPECT_FALSE(enumFromText<UpdateState>("Phased").has_value());
    EXPECT_EQ(enumAllCases<UpdateState>().size(), 9u);

    const std::pair<UpdateParseError, const char*> texts[] = {
        {UpdateParseError::invalid, "unrecognized output"},
        {UpdateParseError::noCompatibleRelease, "no compatible release in the feed"},
        {UpdateParseError::unsafeFeed, "the feed does not use an HTTPS URL"},
        {UpdateParseError::largeFeed, "the feed exceeds 1 MB"},
        {UpdateParseError::unavailable, "the server did not return a feed"},
        {UpdateParseError::noInstalledVersion, "installed build number unavailable"},
    };
    for (auto [error, text] : texts) {
        EXPECT_EQ(rawValue(error), text);
        EXPECT_EQ(enumFromText<UpdateParseError>(text), error);
    }
    EXPECT_FALSE(enumFromText<UpdateParseError>("invalid").has_value());
}

TEST(AppInventoryKey, JsonRoundTrip) {
    AppInventoryKey key{"/Applications/A.app", FileIdentity{1, 2}, FileMetadata::Timestamp{3, 4}, "x.y", 5};
    auto text = BWJSON::encode(key);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"birth":{"nanoseconds":4,"seconds":3},"bundleID":"x.y","generation":5,)"
                     R"("identity":{"device":1,"inode":2},"path":"\/Applications\/A.app"})");
    EXPECT_EQ(*BWJSON::decode<AppInventoryKey>(*text), key);
}

TEST(UpdateChecks, FixedValues) {
    const FixedCommand& command = UpdateChecks::macOSCommand();
    EXPECT_EQ(command.executable, "/usr/sbin/softwareupdate");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"--list", "--product-types", "macOS"}));
    EXPECT_EQ(&command, &UpdateChecks::macOSCommand());
    // The tool does not exist here: running it fails as unavailable.
    auto run = command.run(5);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), CommandFailure::unavailable);

    EXPECT_FALSE(UpdateChecks::isArm64Machine(std::nullopt));
    EXPECT_FALSE(UpdateChecks::isArm64Machine("x86_64"));
    EXPECT_FALSE(UpdateChecks::isArm64Machine("armv7l"));
    EXPECT_TRUE(UpdateChecks::isArm64Machine("aarch64"));
    EXPECT_EQ(UpdateChecks::appleSilicon(), UpdateChecks::appleSilicon());
}

} // namespace
} // namespace bw
