/*
 * Checks the candidate rules: their JSON names, and accepts(), which decides from a rule, the
 * file's owner, its newest modification date and the settings whether an item qualifies. Dates are
 * offsets from one fixed now, so results one second either side of a limit do not depend on the
 * clock.
 */
#include "spots/CandidateRule.hpp"

#include "model/BWSettings.hpp"
#include "model/Codable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <unistd.h>

namespace bw {
namespace {

constexpr double day = 86400;
const Date now = Date::fromEpoch(1'800'000'000);

FileMetadata ownedBy(uid_t uid) {
    FileMetadata file;
    file.uid = uid;
    return file;
}

TEST(CandidateRule, JSONIsTheCaseName) {
    const auto all = enumAllCases<CandidateRule>();
    // Adding a rule to the enum fails here until the count is raised, a reminder to look at the
    // age and agent checks below too.
    ASSERT_EQ(all.size(), 10u);
    for (CandidateRule rule : all) {
        auto json = encodeJSON(rule);
        ASSERT_TRUE(json.ok());
        ASSERT_NE(json->string(), nullptr);
        EXPECT_EQ(*json->string(), enumText(rule));
        auto back = decodeJSON<CandidateRule>(*json);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, rule);
    }
    EXPECT_EQ(*encodeJSON(CandidateRule::agentSession)->string(), "agentSession");
    for (const char* text : {"Build", "build ", "", "agentsession", "old_log"})
        EXPECT_FALSE(decodeJSON<CandidateRule>(JSON(std::string(text))).ok()) << text;
    // Two matches in total, together with the two named checks, prove that no other rule counts as
    // agent data.
    int agentRules = 0;
    for (CandidateRule rule : all) agentRules += agentData(rule) ? 1 : 0;
    EXPECT_EQ(agentRules, 2);
    EXPECT_TRUE(agentData(CandidateRule::agentSession));
    EXPECT_TRUE(agentData(CandidateRule::agentBrowser));
}

// The item passes only when its newest modification lies strictly before the
// cutoff: exactly the age fails, one second older passes.
TEST(CandidateRule, AgeBoundaryIsStrict) {
    BWSettings settings;
    settings.setBuildFolderMinAgeDays(10);
    settings.setAgentSessionAgeDays(5);
    // The temporary rule also looks at the owner, so the file must belong to the user running the
    // test for age alone to decide.
    const FileMetadata mine = ownedBy(::getuid());
    struct Case {
        CandidateRule rule;
        double days;
    };
    const Case cases[] = {
        {CandidateRule::oldLog, 7},       {CandidateRule::installer, 30}, {CandidateRule::download, 90},
        {CandidateRule::worktree, 14},    {CandidateRule::temporary, 3},  {CandidateRule::build, 10},
        {CandidateRule::agentSession, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(enumText(c.rule)));
        // For oldLog the cutoff is 7 * 86400 = 604800 seconds before now: that age fails, 604801
        // passes and 604799 fails.
        const Date cutoff = now.adding(-c.days * day);
        EXPECT_FALSE(accepts(c.rule, mine, cutoff, now, settings));
        EXPECT_TRUE(accepts(c.rule, mine, cutoff.adding(-1), now, settings));
        EXPECT_FALSE(accepts(c.rule, mine, cutoff.adding(1), now, settings));
    }
}

TEST(CandidateRule, RulesWithoutAgeAlwaysPass) {
    const BWSettings settings;
    // A date a year ahead and a foreign owner would fail any age or owner check, so passing shows
    // that neither is applied.
    const Date future = now.adding(365 * day);
    for (CandidateRule rule : {CandidateRule::ordinary, CandidateRule::deviceSupport, CandidateRule::agentBrowser}) {
        EXPECT_TRUE(accepts(rule, ownedBy(12345), future, now, settings));
        EXPECT_TRUE(accepts(rule, ownedBy(12345), now, now, settings));
    }
}

TEST(CandidateRule, BuildAgeFromSettingsNegativeMeansZero) {
    BWSettings settings;
    // Each of these gives a cutoff of now itself. The smallest 64-bit value is included because it
    // has no positive counterpart, so code that negated it would overflow.
    for (std::int64_t days : {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min()}) {
        settings.setBuildFolderMinAgeDays(days);
        EXPECT_TRUE(accepts(CandidateRule::build, FileMetadata{}, now.adding(-1), now, settings)) << days;
        EXPECT_FALSE(accepts(CandidateRule::build, FileMetadata{}, now, now, settings)) << days;
    }
    // An absurd age does not overflow into the future: nothing is old enough.
    settings.setBuildFolderMinAgeDays(std::numeric_limits<std::int64_t>::max());
    // This date lies more than 31,000 years before 1970 and still must not pass.
    EXPECT_FALSE(accepts(CandidateRule::build, FileMetadata{}, Date::fromEpoch(-1e12), now, settings));
}

TEST(CandidateRule, SessionAgeDefaultsToThirtyDaysAndAtLeastOne) {
    BWSettings settings;
    const FileMetadata file;
    EXPECT_FALSE(accepts(CandidateRule::agentSession, file, now.adding(-30 * day), now, settings));
    EXPECT_TRUE(accepts(CandidateRule::agentSession, file, now.adding(-30 * day - 1), now, settings));
    settings.setAgentSessionAgeDays(0); // raised to one day
    // Zero days would let this item through under the build rule; here the one-day minimum makes
    // an age of exactly one day fail.
    EXPECT_FALSE(accepts(CandidateRule::agentSession, file, now.adding(-day), now, settings));
    EXPECT_TRUE(accepts(CandidateRule::agentSession, file, now.adding(-day - 1), now, settings));
}

TEST(CandidateRule, TemporaryItemsMustBeTheUsersOwn) {
    const BWSettings settings;
    const Date old = now.adding(-100 * day);
    // The last argument is the user id to compare with; when it is left out, as further down, the
    // running user's id applies.
    EXPECT_TRUE(accepts(CandidateRule::temporary, ownedBy(501), old, now, settings, 501));
    EXPECT_FALSE(accepts(CandidateRule::temporary, ownedBy(502), old, now, settings, 501));
    EXPECT_TRUE(accepts(CandidateRule::temporary, ownedBy(::getuid()), old, now, settings));
    EXPECT_FALSE(accepts(CandidateRule::temporary, ownedBy(::getuid() + 1), old, now, settings));
}

} // namespace
} // namespace bw
