// The protected path rules run for every entry of every walk.
#include "model/FSPath.hpp"
#include "scan/ProtectedPaths.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Fixed paths instead of the real home folder, so the result does not depend on who runs the
// benchmark or on what their disk holds.
bw::EnginePaths benchPaths() {
    bw::EnginePaths::Options options;
    options.home = "/home/u";
    options.support = "/home/u/.local/share/Brimwell";
    options.folders = bw::StandardFolders{"/home/u/.cache", "/home/u/.local/share", "/home/u/.local/share/Trash/files"};
    return bw::EnginePaths(options);
}

// The last path has letters outside ASCII, so the mix is not made of plain ASCII paths alone.
const std::vector<std::string> samplePaths = {
    "/home/u/.cache/pip/http/a/b/c/0123456789abcdef",
    "/home/u/.cache/yarn/v6/npm-left-pad-1.3.0-integrity/node_modules/left-pad/package.json",
    "/home/u/code/project/node_modules/.pnpm/react@18.2.0/node_modules/react/index.js",
    "/home/u/.claude/projects/-home-u-code-project/3f2504e0-4f89-11d3-9a0c-0305e82c3301.jsonl",
    "/home/u/.gemini/antigravity-cli/brain/3f2504e0-4f89-11d3-9a0c-0305e82c3301/scratch/notes.md",
    "/home/u/Downloads/Überweisung März.pdf",
};

void deniedPerEntry(benchmark::State& state) {
    // The rules are built once, outside the loop, so only the lookups are timed.
    const bw::ProtectedPaths rules(benchPaths());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rules.denied(samplePaths[i], false, "app.caches"));
        // Goes round the six paths, from index 5 back to 0, so the reported time is an average
        // over the mix and not the cost of one path.
        i = (i + 1) % samplePaths.size();
    }
}
BENCHMARK(deniedPerEntry);

// The same with each path's key made beforehand, as the walk hands it in.
void deniedPerEntryWithKey(benchmark::State& state) {
    const bw::ProtectedPaths rules(benchPaths());
    // Runs parallel to samplePaths: keys[i] must be the key of samplePaths[i], as the loop passes
    // both under one index.
    std::vector<std::string> keys;
    for (const std::string& path : samplePaths) keys.push_back(bw::FSPath::policy(path));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rules.denied(samplePaths[i], keys[i], false, "app.caches"));
        i = (i + 1) % samplePaths.size();
    }
}
BENCHMARK(deniedPerEntryWithKey);

} // namespace
