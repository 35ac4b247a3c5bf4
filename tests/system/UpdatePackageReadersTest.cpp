/*
 * Feeds literal JSON text to the readers brew, brewAutoUpdating and npm, and plain text to the
 * rules safePackage and shellWord, without running a tool. brewAutoUpdating yields a set of cask
 * tokens, and such a set is the last argument of brew, which turns a listing into rows. Rows whose
 * names break the safePackage rules come without an upgrade command, and paths in commands are
 * quoted as shellWord does it. The listing readers differ on bad records: brew gathers them into
 * one extra row, while npm refuses the whole listing.
 */
#include "system/UpdatePackages.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace UpdateChecks;

// None of these needs quoting, so commands built from them show the paths bare. The tests of
// quoting pass their own paths.
const std::string brewPath = "/opt/homebrew/bin/brew";
const std::string brewPrefix = "/opt/homebrew";
const std::string npmPath = "/usr/local/bin/npm";
const std::string npmPrefix = "/usr/local";

// The second argument of safePackage picks the rule: true for npm, false for Homebrew. A slash is
// accepted in npm names after a scope, as in @scope/name, and in Homebrew names in the three-part
// form owner/tap/name, so owner/name fails both.
TEST(UpdatePackageReaders, SafePackageRules) {
    struct Case {
        std::string name;
        bool npm;
        bool homebrew;
    };
    // A name beginning with a hyphen, such as -rf, would be read as an option in a command line,
    // and a blank, quote, semicolon or dollar sign would change how the shell reads it. The length
    // limit is tested on both sides: 214 characters pass, 215 do not.
    const Case cases[] = {
        {"wget", true, true},
        {"node_modules.x+y-z", true, true},
        {"@scope/name", true, false},
        {"owner/tap/name", false, true},
        {"owner/name", false, false},
        {"@scope/name/extra", false, false},
        {"@/name", false, false},
        {"-rf", false, false},
        {".hidden", false, false},
        {"+plus", false, false},
        {"has blank", false, false},
        {"quote'd", false, false},
        {"semi;colon", false, false},
        {"dollar$(x)", false, false},
        {"new\nline", false, false},
        {"", false, false},
        {std::string(214, 'a'), true, true},
        {std::string(215, 'a'), false, false},
        {"caf\xc3\xa9", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safePackage(c.name, true), c.npm) << c.name;
        EXPECT_EQ(safePackage(c.name, false), c.homebrew) << c.name;
    }
}

// An absolute path of plain characters stays bare; the other texts are put in single quotes, even
// relative/path and a lone slash. A shell has no escape inside single quotes, so a quote in the
// text closes the string, adds an escaped quote and opens it again: /it's becomes '/it'\''s'. An
// empty text becomes a pair of quotes, so it still counts as an argument.
TEST(UpdatePackageReaders, ShellWord) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/homebrew/bin/brew", "/opt/homebrew/bin/brew"},
        {"/usr/local/lib/node_modules/a+b-c.d", "/usr/local/lib/node_modules/a+b-c.d"},
        {"/Applications/My Tools/bin", "'/Applications/My Tools/bin'"},
        {"/it's", "'/it'\\''s'"},
        {"relative/path", "'relative/path'"},
        {"/", "'/'"},
        {"", "''"},
        {"/a;rm -rf ~", "'/a;rm -rf ~'"},
    };
    for (const auto& [text, word] : cases) EXPECT_EQ(shellWord(text), word) << text;
}

TEST(UpdatePackageReaders, RowsForFormulaeThenCasksWithRemarksAndCommands) {
    // The records cover several versions, a pin, a name that looks like an option together with an
    // empty version list, a tap name with an unknown key, and casks with and without auto_updates.
    const std::string listing = R"({
      "formulae": [
        {"name": "wget", "installed_versions": ["1.21.3", "1.21.4"], "current_version": "1.24.5", "pinned": false},
        {"name": "openssl@3", "installed_versions": ["3.1.0"], "current_version": "3.3.1", "pinned": true},
        {"name": "-evil", "installed_versions": [], "current_version": "2"},
        {"name": "owner/tap/tool", "installed_versions": ["1"], "current_version": "2", "extra": {"x": 1}}
      ],
      "casks": [
        {"name": "editor", "installed_versions": ["5.0"], "current_version": "5.1", "auto_updates": true,
         "pinned": true},
        {"name": "browser", "installed_versions": ["120"], "current_version": "121"},
        {"name": "viewer", "installed_versions": ["1"], "current_version": "2", "auto_updates": false}
      ]
    })";
    // browser has no auto_updates in the listing, so its remark can come only from this set.
    // editor is not in the set and is marked by the listing itself.
    auto rows = brew(listing, brewPath, brewPrefix, {"browser"});
    ASSERT_TRUE(rows.ok());
    // Four formulae and three casks: the record with the unsafe name keeps its row and just lacks
    // a command.
    ASSERT_EQ(rows->size(), 7u);
    const auto& r = *rows;

    EXPECT_EQ(r[0].source(), "Homebrew");
    EXPECT_EQ(r[0].name(), "wget");
    // Several installed versions are joined in listing order.
    EXPECT_EQ(r[0].installed, "1.21.3, 1.21.4");
    EXPECT_EQ(r[0].available, "1.24.5");
    EXPECT_EQ(r[0].state, UpdateState::available);
    EXPECT_EQ(r[0].reason, std::nullopt);
    EXPECT_EQ(r[0].command, "/opt/homebrew/bin/brew upgrade --formula wget");
    EXPECT_EQ(r[0].executable, brewPath);
    EXPECT_EQ(r[0].prefix, brewPrefix);
    EXPECT_EQ(r[0].packageKind, "formula");
    EXPECT_EQ(r[0].help, "Checked /opt/homebrew against the local Homebrew index.");

    EXPECT_EQ(r[1].reason, "Pinned in Homebrew"); // pinned: no command
    EXPECT_EQ(r[1].command, std::nullopt);
    EXPECT_EQ(r[2].installed, std::nullopt); // empty version list
    EXPECT_EQ(r[2].command, std::nullopt);   // unsafe name
    EXPECT_EQ(r[3].command, "/opt/homebrew/bin/brew upgrade --formula owner/tap/tool");

    EXPECT_EQ(r[4].name(), "editor");
    // Both remarks apply, so they are joined by a full stop, the self-updating one first.
    EXPECT_EQ(r[4].reason, "Updates itself. Pinned in Homebrew");
    // The pin is what withholds the command: browser below also updates itself and still gets one.
    EXPECT_EQ(r[4].command, std::nullopt);
    EXPECT_EQ(r[4].packageKind, "cask");
    EXPECT_EQ(r[5].reason, "Updates itself"); // from the self-updating set
    EXPECT_EQ(r[5].command, "/opt/homebrew/bin/brew upgrade --cask --greedy browser");
    EXPECT_EQ(r[6].reason, std::nullopt);
    // Casks get --greedy whether or not they update themselves; the formula commands above do
    // without it.
    EXPECT_EQ(r[6].command, "/opt/homebrew/bin/brew upgrade --cask --greedy viewer");
}

TEST(UpdatePackageReaders, UnreadableRecordsBecomeOneOtherPackagesRowAtTheEnd) {
    // Five of the six records are unusable, each in its own way: no current_version, an empty
    // name, a version that is a number, a text in place of a record, and a cask without
    // installed_versions. An empty version list, as -evil has in the test above, is accepted; a
    // missing one is not.
    const std::string listing = R"({
      "formulae": [
        {"name": "a", "installed_versions": ["1"]},
        {"name": "b", "installed_versions": ["1"], "current_version": "2"},
        {"name": "", "installed_versions": ["1"], "current_version": "2"},
        {"name": "c", "installed_versions": [1], "current_version": "2"},
        "d"
      ],
      "casks": [{"name": "e", "current_version": "2"}]
    })";
    // The blank in the tool's path puts quotes around that one word of the command, not around the
    // rest.
    auto rows = brew(listing, "/usr/local/bin/my brew", "/usr/local", {});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].name(), "b");
    EXPECT_EQ((*rows)[0].command, "'/usr/local/bin/my brew' upgrade --formula b");
    // The five bad records give one row, not five, and it comes after the good one even though the
    // first bad record stands before b in the listing.
    UpdateRow other("Homebrew", "Other packages", UpdateState::notChecked);
    other.reason = "some package records could not be read";
    other.prefix = "/usr/local";
    EXPECT_EQ((*rows)[1], other);

    // Two empty lists are a success with no rows, as opposed to the failures in the next test.
    auto empty = brew(R"({"formulae": [], "casks": []})", brewPath, brewPrefix, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(UpdatePackageReaders, MalformedListingsAreRefused) {
    // Both lists must be present and be arrays. Valid JSON followed by further text is refused
    // too, and so is the empty text of a tool that printed nothing.
    const char* listings[] = {R"({"formulae": []})",
                              R"({"formulae": [], "casks": {}})",
                              R"([])",
                              "",
                              R"({"formulae": [], "casks": []} trailing)",
                              "not json"};
    for (const char* listing : listings) {
        auto rows = brew(listing, brewPath, brewPrefix, {});
        ASSERT_FALSE(rows.ok()) << listing;
        // failure() turns the error into the words that a row shows as its reason.
        EXPECT_EQ(failure(rows.error()), "unrecognized output") << listing;
    }
}

// Collects the tokens of casks whose auto_updates is true. An absent flag counts as false, and a
// record whose token is not a string is passed over without spoiling the rest.
TEST(UpdatePackageReaders, SelfUpdatingTokens) {
    auto tokens = brewAutoUpdating(R"({"casks": [
        {"token": "editor", "auto_updates": true},
        {"token": "viewer", "auto_updates": false},
        {"token": "player"},
        {"token": 5, "auto_updates": true},
        {"token": "browser", "auto_updates": true, "name": ["Browser"]}
    ], "formulae": []})");
    ASSERT_TRUE(tokens.ok());
    EXPECT_EQ(*tokens, (std::set<std::string>{"browser", "editor"}));
    // Here the shape itself is wrong and no set is returned. A cask that is not an object, as in
    // [1], is treated more strictly than an object with an unusable token.
    for (const char* bad : {R"({})", R"({"casks": [1]})", R"({"casks": {}})", "["}) {
        EXPECT_FALSE(brewAutoUpdating(bad).ok()) << bad;
    }
}

TEST(UpdatePackageReaders, VersionTableRows) {
    struct Case {
        const char* record;
        UpdateState state;
        std::optional<std::string> installed, available, latest, command;
    };
    // Names the prefix, so the command acts on the same place that was checked.
    const std::string install = "/usr/local/bin/npm install -g --prefix /usr/local pkg@";
    // latest is dropped when it equals wanted, when it is not a version, such as latest-tag, or
    // when it is older than the installed 2.0.0. A current that is missing, null or not a version,
    // such as github:me/pkg#abc, means no upgrade, with neither available nor latest filled in.
    // Without wanted, the latest 2.0.0 is still kept beside the installed 1.0.0.
    const Case cases[] = {
        {R"({"current": "1.0.0", "wanted": "1.1.0", "latest": "2.0.0"})", UpdateState::available, "1.0.0", "1.1.0",
         "2.0.0", install + "1.1.0"},
        {R"({"current": "1.0.0", "wanted": "1.0.0", "latest": "2.0.0"})",
         UpdateState::noUpgrade,
         "1.0.0",
         {},
         "2.0.0",
         {}},
        {R"({"current": "1.0.0", "wanted": "1.1.0", "latest": "1.1.0"})",
         UpdateState::available,
         "1.0.0",
         "1.1.0",
         {},
         install + "1.1.0"},
        {R"({"current": "github:me/pkg#abc", "wanted": "1.1.0", "latest": "2.0.0"})",
         UpdateState::noUpgrade,
         "github:me/pkg#abc",
         {},
         {},
         {}},
        {R"({"wanted": "1.1.0", "latest": "2.0.0"})", UpdateState::noUpgrade, {}, {}, {}, {}},
        {R"({"current": null, "wanted": null, "latest": "2.0.0"})", UpdateState::noUpgrade, {}, {}, {}, {}},
        {R"({"current": "1.0.0", "latest": "2.0.0"})", UpdateState::noUpgrade, "1.0.0", {}, "2.0.0", {}},
        {R"({"current": "1.0.0", "wanted": "1.1.0", "latest": "latest-tag"})",
         UpdateState::available,
         "1.0.0",
         "1.1.0",
         {},
         install + "1.1.0"},
        {R"({"current": "2.0.0", "wanted": "2.0.0", "latest": "1.0.0", "dependent": "global"})",
         UpdateState::noUpgrade,
         "2.0.0",
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        // Wraps the record as the only entry under the key pkg, since the package name comes from
        // the key and not from the record.
        auto rows = npm(std::string(R"({"pkg": )") + c.record + "}", npmPath, npmPrefix);
        ASSERT_TRUE(rows.ok()) << c.record;
        ASSERT_EQ(rows->size(), 1u);
        const UpdateRow& row = rows->front();
        EXPECT_EQ(row.source(), "npm");
        EXPECT_EQ(row.name(), "pkg");
        EXPECT_EQ(row.state, c.state) << c.record;
        EXPECT_EQ(row.installed, c.installed) << c.record;
        EXPECT_EQ(row.available, c.available) << c.record;
        EXPECT_EQ(row.latest, c.latest) << c.record;
        EXPECT_EQ(row.command, c.command) << c.record;
        EXPECT_EQ(row.executable, npmPath);
        EXPECT_EQ(row.prefix, npmPrefix);
        EXPECT_EQ(row.help, "Checked npm prefix /usr/local.");
        EXPECT_EQ(row.packageKind, std::nullopt);
    }
}

TEST(UpdatePackageReaders, NamesInCodePointOrderAndQuotedCommands) {
    auto rows = npm(R"({"b": {"current": "1.0.0", "wanted": "1.0.1", "latest": "1.0.1"},
                        "\u00e9": {"current": "1.0.0", "wanted": "1.0.1", "latest": "1.0.1"},
                        "@scope/a": {"current": "1.0.0", "wanted": "1.0.1", "latest": "1.0.1"},
                        "a b": {"current": "1.0.0", "wanted": "1.0.1", "latest": "1.0.1"},
                        "a": {"current": "1.0.0", "wanted": "1.0.1", "latest": "1.0.1"}})",
                    "/home/me/my tools/npm", "/home/me/it's");
    ASSERT_TRUE(rows.ok());
    std::vector<std::string> names;
    for (const UpdateRow& row : *rows) names.push_back(row.name());
    // The at sign (0x40) sorts before the letter a (0x61), a sorts before a b because it is the
    // beginning of it, and the non-ASCII name comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"@scope/a", "a", "a b", "b", "\xc3\xa9"}));
    // The tool path and the prefix are quoted separately, while a name that passes the rule needs
    // no quotes.
    EXPECT_EQ((*rows)[0].command, "'/home/me/my tools/npm' install -g --prefix '/home/me/it'\\''s' @scope/a@1.0.1");
    EXPECT_EQ((*rows)[2].command, std::nullopt); // a name with a blank gets no command
    EXPECT_EQ((*rows)[4].command, std::nullopt);
}

TEST(UpdatePackageReaders, MalformedListingsAreRefusedWhole) {
    // The first listing holds a good record for a, yet b lacks latest, and so no row comes back at
    // all. latest must be a non-empty string; current may be missing or null, but not a number.
    const char* listings[] = {
        R"({"a": {"current": "1.0.0", "wanted": "1.1.0", "latest": "1.1.0"}, "b": {"current": "1.0.0"}})",
        R"({"": {"current": "1.0.0", "wanted": "1.1.0", "latest": "1.1.0"}})",
        R"({"a": {"latest": ""}})",
        R"({"a": {"latest": 2}})",
        R"({"a": {"current": 1, "latest": "2.0.0"}})",
        R"({"a": {"latest": null}})",
        R"({"a": []})",
        R"([])",
        "",
    };
    for (const char* listing : listings) {
        auto rows = npm(listing, npmPath, npmPrefix);
        ASSERT_FALSE(rows.ok()) << listing;
        EXPECT_EQ(failure(rows.error()), "unrecognized output") << listing;
    }
    // An empty object is a valid answer with no rows, unlike the empty text above.
    auto empty = npm("{}", npmPath, npmPrefix);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

} // namespace
} // namespace bw
