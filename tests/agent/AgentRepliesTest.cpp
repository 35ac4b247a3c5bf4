/*
 * Checks how the replies for agents are built from the app's own models: what is redacted,
 * dropped, cut or left out. Each test fills a model by hand, constructs the reply from it, and
 * compares the fields or the encoded JSON. Process and application lists stop at 100 entries, and
 * a partial flag tells the reader that something is missing.
 */
#include "agent/AgentReplies.hpp"

#include "model/BWJSON.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(AgentRepliesTest, LabelRule) {
    struct Row {
        std::string text;
        std::string expected;
    };
    // A slash or backslash anywhere replaces the whole text, but a tilde does so only at the
    // start, so the version "1.0~beta" passes. Control and invisible characters are dropped
    // without a space in their place, and 130 letters are cut to 120.
    const Row rows[] = {
        {"/Applications/Tool.app", "(redacted)"},
        {"a/b", "(redacted)"},
        {"a\\b", "(redacted)"},
        {"~user", "(redacted)"},
        {"1.0~beta", "1.0~beta"},
        {"Plain Name", "Plain Name"},
        {"Tab\there\nnext", "Tabherenext"},
        {std::string(130, 'a'), std::string(120, 'a')},
        {"\xE2\x80\xAE", ""},                         // a right-to-left override alone
        {"caf\xC3\xA9\xE2\x80\x8B!", "caf\xC3\xA9!"}, // zero-width space removed
    };
    for (const auto& row : rows) EXPECT_EQ(agentLabel(row.text), row.expected) << row.text;
}

ProcessSample sample(std::int32_t pid, std::optional<ProcessState> state, std::string name = "proc") {
    ProcessSample s;
    s.pid = pid;
    s.name = std::move(name);
    s.state = state;
    return s;
}

TEST(AgentRepliesTest, ProcessStates) {
    ProcessSnapshot many;
    // A default snapshot counts as unavailable, as the last case below shows, so this has to be
    // cleared.
    many.unavailable = false;
    for (int i = 0; i < 150; ++i) many.samples.push_back(sample(i, ProcessState::zombie));
    many.samples.push_back(sample(999, std::nullopt));
    const AgentProcessStates cut(many);
    EXPECT_EQ(cut.processes.size(), 100u);
    EXPECT_TRUE(cut.partial);

    ProcessSnapshot few;
    few.unavailable = false;
    few.sampledAt = Date::fromEpoch(1'700'000'000);
    few.samples = {sample(1, std::nullopt), sample(2, ProcessState::stopped, "/bin/x"),
                   sample(3, ProcessState::zombie)};
    const AgentProcessStates small(few);
    // The sample without a state is dropped, so three samples give two entries and pid 2 comes
    // first. Such a drop does not make the reply partial; exceeding the cap does.
    ASSERT_EQ(small.processes.size(), 2u);
    EXPECT_FALSE(small.partial);
    EXPECT_EQ(small.processes[0], (AgentProcessState{"(redacted)", 2, ProcessState::stopped}));

    const AgentProcessStates none(ProcessSnapshot{}); // unavailable, no time
    // The missing sample time leaves out its key instead of writing null.
    EXPECT_EQ(BWJSON::encode(none).valueOr(std::string()), R"({"partial":false,"processes":[],"unavailable":true})");
    EXPECT_EQ(
        BWJSON::decode<AgentProcessStates>(BWJSON::encode(small).valueOr(std::string())).valueOr(AgentProcessStates()),
        small);
}

TEST(AgentRepliesTest, Fixes) {
    const AgentFix unreadable(Fix::dock, std::nullopt, true);
    EXPECT_EQ(unreadable.historyUnavailable, std::optional<bool>(true));
    EXPECT_FALSE(unreadable.lastRun);
    const AgentFix never(Fix::dns, std::nullopt, false);
    // False is stored as no value, so the key appears only when the history could not be read.
    EXPECT_EQ(BWJSON::encode(never).valueOr(std::string()).find("historyUnavailable"), std::string::npos);
    EXPECT_FALSE(never.result);
    EXPECT_EQ(never.title, Fixes::details(Fix::dns).title);
}

TEST(AgentRepliesTest, ApplicationsAndUpdates) {
    auto inventory = [](std::size_t n, bool complete) {
        ApplicationsInventory inv;
        inv.coverage.complete = complete;
        for (std::size_t i = 0; i < n; ++i) {
            InstalledApp app;
            app.name = "App" + std::to_string(i);
            inv.apps.push_back(app);
        }
        return inv;
    };
    // Either cause is enough for partial: incomplete coverage with just 10 apps, or a cut from 101
    // to 100. Exactly 100 with full coverage is whole.
    EXPECT_TRUE(AgentApplications(inventory(10, false)).partial);
    EXPECT_EQ(AgentApplications(inventory(101, true)).apps.size(), 100u);
    EXPECT_TRUE(AgentApplications(inventory(101, true)).partial);
    EXPECT_FALSE(AgentApplications(inventory(100, true)).partial);
    EXPECT_FALSE(AgentApplications(inventory(1, true)).apps[0].version);

    const AgentUpdates none{std::optional<UpdateReport>()};
    EXPECT_EQ(BWJSON::encode(none).valueOr(std::string()), R"({"partial":false,"updates":[]})");

    UpdateRow npmNone("npm", "npm", UpdateState::noOutdated);
    EXPECT_EQ(AgentUpdates::Update(npmNone).status, "No outdated packages reported");
    UpdateRow brewNone("Homebrew", "Homebrew", UpdateState::noOutdated);
    EXPECT_EQ(AgentUpdates::Update(brewNone).status, agentLabel(brewNone.status()));
    // Homebrew and npm names may contain slashes and are kept, while the same shape from another
    // source is redacted as a path.
    EXPECT_EQ(AgentUpdates::Update(UpdateRow("Homebrew", "owner/tap/formula", UpdateState::available)).name,
              "owner/tap/formula");
    EXPECT_EQ(AgentUpdates::Update(UpdateRow("npm", "@scope/pkg", UpdateState::available)).name, "@scope/pkg");
    EXPECT_EQ(AgentUpdates::Update(UpdateRow("Apps", "Some/App", UpdateState::available)).name, "(redacted)");
    // Ten characters over the label limit, yet a package name must come through uncut.
    const std::string longName(130, 'p');
    EXPECT_EQ(AgentUpdates::Update(UpdateRow("npm", longName, UpdateState::available)).name, longName);
}

} // namespace
} // namespace bw
