#pragma once
// A private home folder with the environment pointed at it, and a scanner
// and safety gate built for it, for tests of the walk, measurement and home
// footprint on real files.

#include "model/BWSettings.hpp"
#include "model/EnginePaths.hpp"
#include "model/FSPath.hpp"
#include "model/FileMetadata.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "support/TempDir.hpp"

#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw::test {

class ScanFixture {
public:
    ScanFixture()
        : home_(dir_.path()), homeEnv_("HOME", home_.c_str()), cacheEnv_("XDG_CACHE_HOME", nullptr),
          dataEnv_("XDG_DATA_HOME", nullptr), stateEnv_("XDG_STATE_HOME", nullptr), tmpEnv_("TMPDIR", nullptr) {
        EnginePaths::Options options;
        options.home = home_;
        options.support = home_ + "/.local/share/Brimwell";
        options.temporaryRoots = std::vector<std::string>{home_ + "/tmp"};
        paths = EnginePaths(options);
        rebuild();
    }

    // Builds the scanner and gate again (after a change of settings or limits).
    void rebuild(WalkLimits limits = WalkLimits()) {
        scanner =
            std::make_unique<Scanner>(paths, settings, std::set<std::string>{}, Date::fromEpoch(4'000'000'000), limits);
        gate = std::make_unique<SafetyGate>(SafetyGate::Policy(settings, paths));
    }

    const std::string& home() const { return home_; }
    std::string path(const std::string& relative) const { return home_ + "/" + relative; }
    std::string write(const std::string& relative, const std::string& contents = "x") const {
        return dir_.write(relative, contents);
    }
    std::string mkdir(const std::string& relative) const { return dir_.mkdir(relative); }

    static FileMetadata stat(const std::string& path) {
        auto m = FileMetadata::at(path);
        if (!m) return {};
        return *m;
    }

    // A walk of `relative` with the current scanner and gate.
    WalkResult walk(const std::string& relative, ScanBudget& budget, std::string_view spotID,
                    const WalkOptions& options = {}) const {
        std::string full = relative.empty() ? home_ : path(relative);
        return scanner->walk(full, stat(full), budget, *gate, mounts, spotID, options);
    }

    EnginePaths paths;
    BWSettings settings;
    FSPath::MountSet mounts = FSPath::mountPaths();
    std::unique_ptr<Scanner> scanner;
    std::unique_ptr<SafetyGate> gate;

private:
    TempDir dir_;
    std::string home_;
    ScopedEnv homeEnv_;
    ScopedEnv cacheEnv_;
    ScopedEnv dataEnv_;
    ScopedEnv stateEnv_;
    ScopedEnv tmpEnv_;
};

// The paths of a walk's entries relative to `base`, in walk order.
inline std::vector<std::string> relativePaths(const std::vector<FootprintEntry>& entries, const std::string& base) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.path.size() > base.size() ? e.path.substr(base.size() + 1) : std::string("."));
    }
    return out;
}

} // namespace bw::test
