// The safety gate's per-entry check, which every walk asks for every entry:
// a deep tree of folders and files under a temporary home, checked entry by
// entry as a walk would, with and without saved pins and with the provider
// and pin tests extended to every ancestor.

#include "model/BWSettings.hpp"
#include "model/FileMetadata.hpp"
#include "platform/UniqueFd.hpp"
#include "scan/SafetyGate.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// home/.cache/app/d0/d1/.../d<depth-1>, each level holding `files` files.
struct DeepTree {
    std::string root;
    std::string home;
    std::vector<std::pair<std::string, bw::FileMetadata>> entries;

    DeepTree(int depth, int files) {
        char pattern[] = "/tmp/bwbench-gate-XXXXXX";
        root = ::mkdtemp(pattern);
        home = root + "/home";
        std::string dir = home + "/.cache/app";
        std::filesystem::create_directories(dir);
        for (int level = 0; level < depth; ++level) {
            dir += "/d" + std::to_string(level);
            std::filesystem::create_directory(dir);
            add(dir);
            for (int i = 0; i < files; ++i) {
                std::string file = dir + "/file-" + std::to_string(i) + ".bin";
                int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
                add(file);
            }
        }
    }
    ~DeepTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void add(const std::string& path) {
        if (auto m = bw::FileMetadata::at(path)) entries.emplace_back(path, *m);
    }

    bw::EnginePaths paths() const {
        bw::EnginePaths::Options options;
        options.home = home;
        options.support = home + "/.local/share/Brimwell";
        options.folders =
            bw::StandardFolders{home + "/.cache", home + "/.local/share", home + "/.local/share/Trash/files"};
        return bw::EnginePaths(options);
    }
};

DeepTree& tree() {
    static DeepTree t(32, 64); // 32 levels of 64 files: 2,080 entries, paths up to ~250 bytes
    return t;
}

void run(benchmark::State& state, const bw::BWSettings& settings, bool ancestors) {
    DeepTree& t = tree();
    bw::SafetyGate gate(bw::SafetyGate::Policy(settings, t.paths()));
    for (auto _ : state) {
        for (const auto& [path, file] : t.entries) {
            benchmark::DoNotOptimize(gate.entry(path, file, false, "app.caches", false, ancestors));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.entries.size()));
}

void gateEntry(benchmark::State& state) { run(state, bw::BWSettings(), false); }
BENCHMARK(gateEntry)->Unit(benchmark::kMicrosecond);

// As a walker asks it, holding each entry's folder open: the access test is
// made relative to that folder instead of resolving the whole path again.
void gateEntryHeldParent(benchmark::State& state) {
    DeepTree& t = tree();
    std::vector<bw::UniqueFd> folders;
    std::vector<std::pair<int, std::string>> held;
    std::string openPath;
    for (const auto& [path, file] : t.entries) {
        std::string parent = bw::FSPath::parent(path);
        if (parent != openPath) {
            folders.emplace_back(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            openPath = parent;
        }
        held.emplace_back(folders.back().get(), bw::FSPath::name(path));
    }
    bw::SafetyGate gate(bw::SafetyGate::Policy(bw::BWSettings(), t.paths()));
    for (auto _ : state) {
        for (std::size_t i = 0; i < t.entries.size(); ++i) {
            const auto& [path, file] = t.entries[i];
            benchmark::DoNotOptimize(
                gate.entry(path, file, false, "app.caches", false, false, {held[i].first, held[i].second}));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.entries.size()));
}
BENCHMARK(gateEntryHeldParent)->Unit(benchmark::kMicrosecond);

// Ten never-touch folders with saved identities elsewhere in the home folder.
void gateEntryWithPins(benchmark::State& state) {
    DeepTree& t = tree();
    std::vector<std::string> pins;
    for (int i = 0; i < 10; ++i) {
        pins.push_back(t.home + "/keep/p" + std::to_string(i));
        std::filesystem::create_directories(pins.back());
    }
    bw::BWSettings settings;
    settings.setNeverTouch(pins);
    run(state, settings, false);
}
BENCHMARK(gateEntryWithPins)->Unit(benchmark::kMicrosecond);

// Provider attributes and saved pins looked up on every ancestor as well.
void gateEntryWithAncestors(benchmark::State& state) { run(state, bw::BWSettings(), true); }
BENCHMARK(gateEntryWithAncestors)->Unit(benchmark::kMicrosecond);

// The gate's own work without its system calls (the attribute listing and the
// access test answered at once), to tell string work from kernel work.
void gateEntryNoSyscalls(benchmark::State& state) {
    DeepTree& t = tree();
    bw::SafetyGate::Probes probes;
    probes.list = [](const std::string&, char*, std::size_t) -> bw::Result<std::size_t, int> { return std::size_t{0}; };
    probes.access = [](int, const std::string&, int) { return 0; };
    bw::SafetyGate gate(
        bw::SafetyGate::Policy(bw::BWSettings(), t.paths(), {}, {}, std::nullopt, std::nullopt, probes));
    for (auto _ : state) {
        for (const auto& [path, file] : t.entries)
            benchmark::DoNotOptimize(gate.entry(path, file, false, "app.caches"));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.entries.size()));
}
BENCHMARK(gateEntryNoSyscalls)->Unit(benchmark::kMicrosecond);

} // namespace
