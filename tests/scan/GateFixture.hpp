#pragma once
// A home folder in a temporary directory with engine paths pointing into it,
// and records made from what lies on disk, for the safety gate's tests.

#include "scan/SafetyGate.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw::test {

struct GateFixture {
    TempDir root;
    std::string home = root.mkdir("home");
    std::string caches = root.mkdir("home/.cache");
    std::string temp = root.mkdir("tmp");

    EnginePaths paths() const {
        EnginePaths::Options options = homeOptions(home);
        options.temporaryRoots = std::vector<std::string>{temp};
        return EnginePaths(options);
    }

    // A record of what lies at `path` now, found by `spotID` under `rule`.
    static ScanRecord record(const std::string& path, const std::string& spotID,
                             CandidateRule rule = CandidateRule::ordinary) {
        ScanRecord r;
        r.path = path;
        auto file = FileMetadata::at(path);
        EXPECT_TRUE(file.ok()) << path;
        if (file) r.file = *file;
        auto parent = FileMetadata::at(FSPath::parent(path));
        EXPECT_TRUE(parent.ok()) << path;
        if (parent) r.parent = parent->identity;
        r.spotID = spotID;
        r.rule = rule;
        return r;
    }

    // The same with the volume identifier a scan gives it.
    static ScanRecord scanned(const std::string& path, const std::string& spotID,
                              CandidateRule rule = CandidateRule::ordinary) {
        ScanRecord r = record(path, spotID, rule);
        r.volumeUUID = FSPath::volumeUUID(path);
        return r;
    }

    static const SpotDefinition& spot(const std::string& id) {
        const SpotDefinition* s = SpotCatalog::find(id);
        EXPECT_NE(s, nullptr) << id;
        return *s;
    }
};

} // namespace bw::test
