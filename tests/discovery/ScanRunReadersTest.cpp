// The scan run over the spots whose candidates come from other tools' own
// storage: agent sessions, automation-browser downloads, local models,
// unavailable simulators and cloud conflict copies.

#include "discovery/DiscoveryFixture.hpp"
#include "discovery/ScanRun.hpp"
#include "scan/Scanner.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/OllamaManifest.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::catalogSpot;
using test::DiscoveryFixture;
using test::setModified;

constexpr double day = 86400;

const MeasuredSpot& spotIn(const ScanBatch& batch, const std::string& id) {
    for (const MeasuredSpot& spot : batch.spots)
        if (spot.id == id) return spot;
    throw std::runtime_error("no spot " + id);
}

SpotClass classOf(const MeasuredItem& item, const std::string& spotID) {
    return item.item.spotClassOverride.value_or(catalogSpot(spotID.c_str()).info.spotClass);
}

TEST(ScanRunReaders, SessionsModelsBrowsersAndConflictsOfAFixtureHome) {
    DiscoveryFixture f;
    const double old = f.now.sinceEpoch - 40 * day;
    const double recent = f.now.sinceEpoch - 2 * day;
    auto aged = [&](const std::string& relative, double when, const std::string& contents = "{}") {
        const std::string path = f.fixture.write(relative, contents);
        setModified(path, when);
        return path;
    };
    // Sessions: one old transcript, one in use lately, and look-alikes that are never offered.
    aged(".claude/projects/p/old.jsonl", old);
    aged(".claude/projects/p/new.jsonl", recent);
    aged(".claude/projects/p/settings.json", old);
    aged(".claude/projects/p/key.pem", old);
    aged(".claude/projects/p/.env", old);
    aged(".codex/sessions/2025/01/01/rollout-1.jsonl", old);
    aged(".codex/auth.json", old);
    aged(".gemini/oauth_creds.json", old);
    // A downloaded browser in the XDG cache folder.
    f.fixture.write(".cache/ms-playwright/chromium-1100/chrome", std::string(4096, 'c'));
    // An Ollama model and a hub model.
    const std::string hex(64, 'a');
    f.fixture.write(".ollama/models/manifests/registry.ollama.ai/library/llama3/latest",
                    R"({"config":{"digest":"sha256:)" + hex + R"("},"layers":[]})");
    f.fixture.write(".ollama/models/blobs/sha256-" + hex, std::string(8192, 'w'));
    f.fixture.write(".cache/huggingface/hub/models--org--name/blobs/x", std::string(8192, 'h'));
    // A simulator devices folder, and no simulator tools to read it with.
    f.fixture.mkdir("Library/Developer/CoreSimulator/Devices");
    // A conflict copy in iCloud Drive.
    f.fixture.write("Library/Mobile Documents/com~apple~CloudDocs/Report.pdf", "pdf");
    f.fixture.write("Library/Mobile Documents/com~apple~CloudDocs/Report 2.pdf", "pdf");

    Scanner scanner = f.scanner();
    scanner.agentOpenPaths = [](const std::vector<std::string>&, double) { return OpenPaths{{}, true}; };
    const ScanBatch batch =
        scanSpots(scanner,
                  {catalogSpot("agents.sessions"), catalogSpot("agents.browsers"), catalogSpot("ai.models"),
                   catalogSpot("sim.unavailable"), catalogSpot("icloud.conflicts")},
                  false);

    const MeasuredSpot& sessions = spotIn(batch, "agents.sessions");
    std::vector<std::string> names;
    for (const MeasuredItem& m : sessions.items) {
        names.push_back(m.item.name);
        EXPECT_EQ(classOf(m, sessions.id), SpotClass::review);
        EXPECT_TRUE(m.item.selectable) << m.item.name;
        EXPECT_EQ(m.item.note, std::string(AgentFiles::sessionNote));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"old.jsonl", "rollout-1.jsonl"}));

    const MeasuredSpot& browsers = spotIn(batch, "agents.browsers");
    ASSERT_EQ(browsers.items.size(), 1u);
    EXPECT_EQ(browsers.items[0].item.name, "ms-playwright");
    EXPECT_EQ(classOf(browsers.items[0], browsers.id), SpotClass::regenerable);
    EXPECT_TRUE(browsers.items[0].item.selectable);

    const MeasuredSpot& models = spotIn(batch, "ai.models");
    ASSERT_EQ(models.items.size(), 2u);
    for (const MeasuredItem& m : models.items) EXPECT_EQ(classOf(m, models.id), SpotClass::review);
    const MeasuredItem& llama = models.items[0].item.name == "llama3:latest" ? models.items[0] : models.items[1];
    EXPECT_EQ(llama.item.name, "llama3:latest");
    EXPECT_FALSE(llama.item.selectable);
    EXPECT_EQ(llama.item.veto, SkipReason::notSelectable);
    EXPECT_EQ(llama.item.ownerCommand, "ollama rm 'llama3:latest'");
    bool blobMeasured = false;
    for (const FootprintEntry& entry : llama.footprint)
        blobMeasured |= entry.path == f.fixture / (".ollama/models/blobs/sha256-" + hex);
    EXPECT_TRUE(blobMeasured);

    // A devices folder but no simulator tools here: one tool-missing skip, nothing offered.
    const MeasuredSpot& simulators = spotIn(batch, "sim.unavailable");
    EXPECT_TRUE(simulators.items.empty());
    EXPECT_EQ(simulators.coverage, (Coverage{false, {{SkipReason::toolMissing, 1}}}));

    const MeasuredSpot& conflicts = spotIn(batch, "icloud.conflicts");
    ASSERT_EQ(conflicts.items.size(), 1u);
    EXPECT_EQ(conflicts.items[0].item.name, "Report 2.pdf");
    // Shown in its report-only spot; the record makes the proven copy a review item.
    EXPECT_EQ(classOf(conflicts.items[0], conflicts.id), SpotClass::report);
    EXPECT_TRUE(conflicts.items[0].item.selectable);
    ASSERT_TRUE(conflicts.items[0].record);
    EXPECT_EQ(conflicts.items[0].record->classOverride, SpotClass::review);
}

} // namespace
} // namespace bw
