// Discovery of the layouts that read other tools' storage: local model
// stores, unavailable simulator devices, coding-agent sessions and
// automation-browser downloads, on a fixture home.

#include "discovery/SpotDiscovery.hpp"

#include "scan/ScanFixture.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/OllamaManifest.hpp"
#include "spots/SimulatorList.hpp"
#include "spots/SpotCatalog.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bw {
namespace {

const std::string digestHexA(64, 'a');
const std::string digestHexB(64, 'b');
const std::string digestHexC(64, 'c');
constexpr const char* deviceUuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

std::string manifestJSON(const std::string& config, const std::vector<std::string>& layers) {
    std::string out = R"({"schemaVersion":2,"config":{"digest":")" + config + R"("},"layers":[)";
    for (std::size_t i = 0; i < layers.size(); ++i) out += (i ? "," : "") + (R"({"digest":")" + layers[i] + R"("})");
    return out + "]}";
}

class SpecialDiscovery : public ::testing::Test {
protected:
    test::ScanFixture fx;
    std::unique_ptr<ScanBudget> budget;

    std::vector<Candidate> discover(const std::string& spotID) {
        budget = std::make_unique<ScanBudget>(WalkLimits::discovery());
        const SpotDiscovery discovery(*fx.scanner, *fx.gate, fx.mounts, *budget);
        return discovery.candidates(*SpotCatalog::find(spotID));
    }
    std::vector<std::string> relativePaths(const std::vector<Candidate>& found) const {
        std::vector<std::string> out;
        for (const Candidate& c : found) out.push_back(c.path.substr(fx.home().size() + 1));
        return out;
    }
};

TEST_F(SpecialDiscovery, OllamaModelsWithTheirBlobs) {
    const std::string store = ".ollama/models/";
    fx.write(store + "manifests/registry.ollama.ai/library/llama3/latest",
             manifestJSON("sha256:" + digestHexB, {"sha256:" + digestHexA, "sha256:" + digestHexB}));
    fx.write(store + "manifests/host.example/model/tag",
             manifestJSON("sha256:" + digestHexC, {"sha256:" + std::string(64, 'C'), "md5:x",
                                             "sha256:../../../../../etc/passwd/" + std::string(34, 'a')}));
    fx.write(store + "manifests/stray", manifestJSON("sha256:" + digestHexA, {}));          // no model folder
    fx.write(store + "manifests/r/n/broken/latest", R"({"config":{"digest":"x"}})");  // no layers
    fx.write(store + "manifests/r/n/huge/latest", manifestJSON("sha256:" + digestHexA, {}) +
                                                      std::string(OllamaManifest::maxBytes, ' '));
    for (const std::string& hex : {digestHexA, digestHexB, digestHexC, std::string(64, 'd')})
        fx.write(store + "blobs/sha256-" + hex, "blob");

    const auto found = discover("ai.models");
    ASSERT_EQ(found.size(), 2u);
    const Candidate* llama = nullptr;
    const Candidate* hosted = nullptr;
    for (const Candidate& c : found) (c.name == "llama3:latest" ? llama : hosted) = &c;
    ASSERT_TRUE(llama && hosted);
    EXPECT_EQ(llama->path, fx.path(store + "manifests/registry.ollama.ai/library/llama3/latest"));
    EXPECT_EQ(llama->blobPaths, (std::vector<std::string>{fx.path(store + "blobs/sha256-" + digestHexA),
                                                         fx.path(store + "blobs/sha256-" + digestHexB)}));
    EXPECT_EQ(llama->ownerCommand, "ollama rm 'llama3:latest'");
    EXPECT_EQ(llama->veto, SkipReason::notSelectable);
    EXPECT_EQ(llama->note, std::string(OllamaManifest::note));
    EXPECT_TRUE(llama->lastUsed);
    // The refused digests are left out, the model is still offered.
    EXPECT_EQ(hosted->name, "host.example/model:tag");
    EXPECT_EQ(hosted->blobPaths, (std::vector<std::string>{fx.path(store + "blobs/sha256-" + digestHexC)}));
    // Three refused digests, the stray manifest, the one without layers and the one over 1 MiB.
    EXPECT_EQ(budget->skipCount(SkipReason::accessDenied), 6);
}

TEST_F(SpecialDiscovery, HubCacheAndLmstudioFolders) {
    fx.mkdir(".cache/huggingface/hub/models--org--name");
    fx.mkdir(".cache/huggingface/hub/datasets--org--name");
    fx.mkdir(".lmstudio/models/publisher/Model-GGUF");
    fx.write(".lmstudio/models/Model.GGUF", "gguf");
    fx.write(".lmstudio/models/readme.txt", "text");
    fx.write(".cache/lm-studio/models/other/m.gguf", "gguf");

    const auto found = discover("ai.models");
    EXPECT_EQ(relativePaths(found),
              (std::vector<std::string>{".cache/huggingface/hub/models--org--name", ".lmstudio/models/Model.GGUF",
                                        ".lmstudio/models/publisher/Model-GGUF",
                                        ".cache/lm-studio/models/other/m.gguf"}));
    for (const Candidate& c : found) {
        EXPECT_TRUE(c.lastUsed);
        EXPECT_FALSE(c.veto);
    }

    const SpotDiscovery discovery(*fx.scanner, *fx.gate, fx.mounts, *budget);
    EXPECT_TRUE(discovery.models({fx.path(".ollama/models"), fx.path(".cache/huggingface/hub"),
                                  fx.path(".lmstudio/models")})
                    .empty());
}

// Sessions are found by each agent's rules; settings, keys, environment
// files and credentials are never listed, whatever their names look like.
TEST_F(SpecialDiscovery, AgentSessions) {
    const std::string u = deviceUuid;
    fx.write(".claude/projects/p/chat.jsonl", "{}");
    fx.write(".claude/projects/p/" + u + "/subagents/agent-1.jsonl", "{}");
    fx.write(".claude/projects/p/memory/notes.jsonl", "{}");
    fx.write(".claude/projects/p/auth.jsonl", "{}");
    fx.write(".claude/projects/p/server.pem", "key");
    fx.write(".claude/projects/p/.env", "SECRET=1");
    fx.write(".claude/projects/p/CLAUDE.md", "notes");
    fx.write(".claude/projects/token-service/s.jsonl", "{}");
    fx.write(".claude/settings.json", "{}");
    fx.write(".claude/.credentials.json", "{}");
    fx.write(".codex/sessions/2025/01/02/rollout-1.jsonl.zst", "z");
    fx.write(".codex/sessions/2025/01/02/settings.jsonl", "{}");
    fx.write(".codex/sessions/2025/01/02/credentials.jsonl", "{}");
    fx.write(".codex/sessions/work.env/rollout-2.jsonl", "{}");
    fx.write(".codex/auth.json", "{}");
    fx.write(".codex/config.toml", "x");
    fx.write(".codex/log/codex-tui.log", "log");
    fx.write(".grok/sessions/a.jsonl", "{}");
    fx.write(".grok/sessions/credentials.jsonl", "{}");
    fx.write(".gemini/antigravity-cli/conversations/" + u + ".pb", "pb");
    fx.write(".gemini/oauth_creds.json", "{}");
    fx.write(".cursor/projects/p/worker.log", "log");
    fx.write(".cursor/projects/p/.env.local", "x");

    const auto found = discover("agents.sessions");
    EXPECT_EQ(relativePaths(found), (std::vector<std::string>{
                                        ".claude/projects/p/" + u,
                                        ".claude/projects/p/chat.jsonl",
                                        ".codex/sessions/2025/01/02/rollout-1.jsonl.zst",
                                        ".codex/log/codex-tui.log",
                                        ".grok/sessions/a.jsonl",
                                        ".gemini/antigravity-cli/conversations/" + u + ".pb",
                                        ".cursor/projects/p/worker.log",
                                    }));
    for (const Candidate& c : found) {
        EXPECT_EQ(c.rule, CandidateRule::agentSession);
        EXPECT_EQ(c.note, std::string(AgentFiles::sessionNote));
    }
}

TEST_F(SpecialDiscovery, AutomationBrowserDownloads) {
    EXPECT_TRUE(discover("agents.browsers").empty());
    fx.mkdir(".cache/ms-playwright/chromium-1100");  // the XDG cache folder
    fx.write(".cache/puppeteer", "a file, not a folder");
    auto found = discover("agents.browsers");
    ASSERT_EQ(relativePaths(found), std::vector<std::string>{".cache/ms-playwright"});
    EXPECT_EQ(found[0].rule, CandidateRule::agentBrowser);
    EXPECT_EQ(found[0].note, std::string(AgentFiles::browserNote));
}

class SimulatorDiscovery : public SpecialDiscovery {
protected:
    test::TempDir tools;
    std::string developer = tools.mkdir("Xcode.app/Contents/Developer");
    std::string xcrunRan = tools / "xcrun-ran";

    void SetUp() override {
        fx.mkdir("Library/Developer/CoreSimulator/Devices/" + std::string(deviceUuid));
        fx.mkdir("Library/Developer/CoreSimulator/Devices/3f2504e0-4f89-11d3-9a0c-0305e82c3302");  // lower case
        fx.mkdir("Library/Developer/CoreSimulator/Devices/AVAILABLE-1");
        script("usr/bin/simctl", "exit 0", developer);
        script("xcode-select", "echo '" + developer + "'");
        script("xcrun", "touch '" + xcrunRan + "'; test \"$DEVELOPER_DIR\" = '" + developer + R"(' || exit 1
cat <<'EOF'
{"devices":{"runtime-a":[{"udid":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","isAvailable":false},
{"udid":"AVAILABLE-1","isAvailable":true}],"runtime-b":[{"udid":"3F2504E0-4F89-11D3-9A0C-0305E82C3302","isAvailable":false}]}}
EOF)");
        // The fixed tools of this system, run from the fixture through the real runner.
        fx.scanner->simulatorTool = [this](const std::string& tool, const std::vector<std::string>& arguments,
                                           double timeout, const std::optional<std::string>& developerDirectory) {
            return SimulatorList::readTool(tools / FSPath::name(tool), arguments, timeout, developerDirectory);
        };
        fx.scanner->simulatorServiceRunning = [] { return true; };
        fx.scanner->readAppleTools = true;
    }

    void script(const std::string& relative, const std::string& body, const std::string& base = {}) {
        const std::string path = (base.empty() ? tools.path() : base) + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
    }
};

TEST_F(SimulatorDiscovery, UnavailableDevicesFromTheToolList) {
    const auto found = discover("sim.unavailable");
    std::vector<std::string> names;
    for (const Candidate& c : found) names.push_back(FSPath::name(c.path));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string(deviceUuid), "3f2504e0-4f89-11d3-9a0c-0305e82c3302"}));
    EXPECT_TRUE(budget->coverage().complete);
}

TEST_F(SimulatorDiscovery, EachMissingPieceIsOneToolMissingSkip) {
    struct Case {
        const char* what;
        std::function<void()> change;
        SkipReason reason;
        bool xcrunStarted;
    };
    const std::vector<Case> cases = {
        {"the real tools of this system", [&] { fx.scanner->simulatorTool = {}; }, SkipReason::toolMissing, false},
        {"tools may not be run", [&] { fx.scanner->readAppleTools = false; }, SkipReason::toolMissing, false},
        {"a file in the device folder's place",
         [&] {
             ::rename(fx.path("Library/Developer").c_str(), fx.path("Moved").c_str());
             fx.write("Library/Developer/CoreSimulator/Devices", "not a folder");
         },
         SkipReason::toolMissing, false},
        {"command-line tools only",
         [&] { script("xcode-select", "echo /Library/Developer/CommandLineTools"); }, SkipReason::toolMissing, false},
        {"simctl not executable", [&] { ::chmod((developer + "/usr/bin/simctl").c_str(), 0644); },
         SkipReason::toolMissing, false},
        {"service not running", [&] { fx.scanner->simulatorServiceRunning = [] { return false; }; },
         SkipReason::toolMissing, false},
        {"unreadable list", [&] { script("xcrun", "touch '" + xcrunRan + "'; echo '{\"devices\":{\"r\":[{\"udid\":\"x\"}]}}'"); },
         SkipReason::accessDenied, true},
    };
    for (const Case& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        ::unlink(xcrunRan.c_str());
        c.change();
        EXPECT_TRUE(discover("sim.unavailable").empty()) << c.what;
        EXPECT_EQ(budget->skips(), (std::map<SkipReason, std::int64_t>{{c.reason, 1}})) << c.what;
        EXPECT_EQ(::access(xcrunRan.c_str(), F_OK) == 0, c.xcrunStarted) << c.what;
        if (::access(fx.path("Moved").c_str(), F_OK) == 0) {
            std::filesystem::remove_all(fx.path("Library/Developer"));
            ::rename(fx.path("Moved").c_str(), fx.path("Library/Developer").c_str());
        }
        ::chmod((developer + "/usr/bin/simctl").c_str(), 0755);
    }
}

// A machine where no simulator was ever set up has no devices folder: there
// is nothing to check, whatever tools exist, and nothing is counted.
TEST_F(SimulatorDiscovery, NoDevicesFolderIsCompleteAndEmpty) {
    std::filesystem::remove_all(fx.path("Library/Developer"));
    for (const bool tools : {true, false}) {
        SCOPED_TRACE(tools);
        if (!tools) fx.scanner->simulatorTool = {};
        EXPECT_TRUE(discover("sim.unavailable").empty());
        EXPECT_TRUE(budget->coverage().complete);
        EXPECT_EQ(::access(xcrunRan.c_str(), F_OK), -1);
    }
}

} // namespace
} // namespace bw
