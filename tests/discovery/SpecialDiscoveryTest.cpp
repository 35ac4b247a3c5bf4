// Discovery of the layouts that read other tools' storage: local model
// stores, coding-agent sessions and automation-browser downloads, on a
// fixture home.

#include "SpecialDiscoveryFixture.hpp"
#include "discovery/SpotDiscovery.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/OllamaManifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

using test::deviceUuid;
using test::SpecialDiscovery;

// Three distinct digests of 64 lower-case hex digits, the form in which the blob files below are
// named.
const std::string digestHexA(64, 'a');
const std::string digestHexB(64, 'b');
const std::string digestHexC(64, 'c');

// Builds a manifest with one config digest and a list of layer digests; an empty list gives
// "layers":[]. The strings go in unescaped, so callers must pass text that needs no JSON escaping.
std::string manifestJSON(const std::string& config, const std::vector<std::string>& layers) {
    std::string out = R"({"schemaVersion":2,"config":{"digest":")" + config + R"("},"layers":[)";
    // The inner parentheses make the right side a std::string before the comma is put in front;
    // two bare literals could not be added.
    for (std::size_t i = 0; i < layers.size(); ++i) out += (i ? "," : "") + (R"({"digest":")" + layers[i] + R"("})");
    return out + "]}";
}

// Two good manifests stand beside three that must be refused, and the expected skip count at the
// end covers every refusal. Adding another bad manifest or digest here changes that count.
TEST_F(SpecialDiscovery, OllamaModelsWithTheirBlobs) {
    const std::string store = ".ollama/models/";
    // Digest B is both the config and a layer, yet its blob is expected once in the result.
    fx.write(store + "manifests/registry.ollama.ai/library/llama3/latest",
             manifestJSON("sha256:" + digestHexB, {"sha256:" + digestHexA, "sha256:" + digestHexB}));
    // Only the config digest is usable. The layers fail in different ways: upper-case hex, another
    // algorithm, and a path in place of a digest.
    fx.write(store + "manifests/host.example/model/tag",
             manifestJSON("sha256:" + digestHexC, {"sha256:" + std::string(64, 'C'), "md5:x",
                                                   "sha256:../../../../../etc/passwd/" + std::string(34, 'a')}));
    fx.write(store + "manifests/stray", manifestJSON("sha256:" + digestHexA, {}));   // no model folder
    fx.write(store + "manifests/r/n/broken/latest", R"({"config":{"digest":"x"}})"); // no layers
    // Trailing spaces are valid JSON, so the size alone, maxBytes plus the manifest text, is the
    // reason for refusal.
    fx.write(store + "manifests/r/n/huge/latest",
             manifestJSON("sha256:" + digestHexA, {}) + std::string(OllamaManifest::maxBytes, ' '));
    // Blobs exist for every good digest, so no refusal can be put down to an absent blob. The one
    // named with d belongs to no manifest and must not turn up in any model.
    for (const std::string& hex : {digestHexA, digestHexB, digestHexC, std::string(64, 'd')})
        fx.write(store + "blobs/sha256-" + hex, "blob");

    const auto found = discover("ai.models");
    ASSERT_EQ(found.size(), 2u);
    const Candidate* llama = nullptr;
    const Candidate* hosted = nullptr;
    // Anything not named llama3:latest lands in hosted, which is sound because exactly two
    // candidates were asserted. The pointers refer into found, so it must stay unchanged while
    // they are used.
    for (const Candidate& c : found) (c.name == "llama3:latest" ? llama : hosted) = &c;
    ASSERT_TRUE(llama && hosted);
    // The candidate's path is the manifest file, and the blobs travel separately in blobPaths. The
    // name drops registry.ollama.ai/library and joins the last folder and the file name with a
    // colon, while another host stays in the name.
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

// Covers what counts as a model in each store: a models-- folder but not a datasets-- one, a
// folder below a publisher, and a lone gguf file whatever the case of its extension. The readme is
// passed over.
TEST_F(SpecialDiscovery, HubCacheAndLmstudioFolders) {
    fx.mkdir(".cache/huggingface/hub/models--org--name");
    fx.mkdir(".cache/huggingface/hub/datasets--org--name");
    fx.mkdir(".lmstudio/models/publisher/Model-GGUF");
    fx.write(".lmstudio/models/Model.GGUF", "gguf");
    fx.write(".lmstudio/models/readme.txt", "text");
    fx.write(".cache/lm-studio/models/other/m.gguf", "gguf");

    const auto found = discover("ai.models");
    EXPECT_EQ(
        relativePaths(found),
        (std::vector<std::string>{".cache/huggingface/hub/models--org--name", ".lmstudio/models/Model.GGUF",
                                  ".lmstudio/models/publisher/Model-GGUF", ".cache/lm-studio/models/other/m.gguf"}));
    // Unlike the Ollama models, these carry no veto.
    for (const Candidate& c : found) {
        EXPECT_TRUE(c.lastUsed);
        EXPECT_FALSE(c.veto);
    }

    // Uses the budget that discover() created, so that call has to come first.
    const SpotDiscovery discovery(*fx.scanner, *fx.gate, fx.mounts, *budget);
    // The hub and .lmstudio folders gave candidates above, yet this list, which lacks the
    // .cache/lm-studio folder, must give none.
    EXPECT_TRUE(
        discovery.models({fx.path(".ollama/models"), fx.path(".cache/huggingface/hub"), fx.path(".lmstudio/models")})
            .empty());
}

// Sessions are found by each agent's rules; settings, keys, environment
// files and credentials are never listed, whatever their names look like.
TEST_F(SpecialDiscovery, AgentSessions) {
    const std::string u = deviceUuid;
    fx.write(".claude/projects/p/chat.jsonl", "{}");
    // The session is the folder named by the identifier, so that folder is expected as one
    // candidate and the file inside it is not listed separately.
    fx.write(".claude/projects/p/" + u + "/subagents/agent-1.jsonl", "{}");
    fx.write(".claude/projects/p/memory/notes.jsonl", "{}");
    // Has the same extension and folder as chat.jsonl, so its name alone keeps it out.
    fx.write(".claude/projects/p/auth.jsonl", "{}");
    fx.write(".claude/projects/p/server.pem", "key");
    fx.write(".claude/projects/p/.env", "SECRET=1");
    fx.write(".claude/projects/p/CLAUDE.md", "notes");
    // The file name is harmless here; the project folder's name is what keeps it out.
    fx.write(".claude/projects/token-service/s.jsonl", "{}");
    fx.write(".claude/settings.json", "{}");
    fx.write(".claude/.credentials.json", "{}");
    // A compressed transcript counts as a session too.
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
    // The order is part of the check and is not one overall sort: .codex/sessions comes before
    // .codex/log, and .gemini before .cursor. Within the Claude project, the identifier starting
    // with 3 precedes chat.jsonl.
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
    // With no download folder in the home, nothing is offered.
    EXPECT_TRUE(discover("agents.browsers").empty());
    fx.mkdir(".cache/ms-playwright/chromium-1100"); // the XDG cache folder
    // The name fits, but a plain file in the folder's place must not be offered.
    fx.write(".cache/puppeteer", "a file, not a folder");
    auto found = discover("agents.browsers");
    // The whole ms-playwright folder is one candidate, not the browser version inside it. The
    // assertion stops the test on a mismatch, so found[0] below is never read from an empty list.
    ASSERT_EQ(relativePaths(found), std::vector<std::string>{".cache/ms-playwright"});
    EXPECT_EQ(found[0].rule, CandidateRule::agentBrowser);
    EXPECT_EQ(found[0].note, std::string(AgentFiles::browserNote));
}

} // namespace
} // namespace bw
