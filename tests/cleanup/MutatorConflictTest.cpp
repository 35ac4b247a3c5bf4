// The move of a cloud conflict copy proves it identical to its original once
// more, just before the move.

#include "cleanup/Mutator.hpp"
#include "discovery/SyncedFiles.hpp"
#include "scan/GateFixture.hpp"
#include "spots/SyncedRoots.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bw {
namespace {

using test::GateFixture;

// The first pair of files shows the accepted move and the second the refused one, both through the
// same mutator.
TEST(MutatorConflict, OnlyACopyStillIdenticalIsMoved) {
    GateFixture fx;
    const EnginePaths paths = fx.paths();
    const BWSettings settings;
    const SpotDefinition& spot = GateFixture::spot("icloud.conflicts");
    const std::string docs = fx.root.mkdir("home/Library/Mobile Documents/com~apple~CloudDocs");
    // Opening with trunc lets a second call for the same name replace its text, which is how
    // Plan.txt changes later on.
    auto write = [&](const std::string& name, const std::string& contents) {
        std::ofstream(docs + "/" + name, std::ios::binary | std::ios::trunc) << contents;
        return docs + "/" + name;
    };
    const Mutator mutator(Scanner(paths, settings, {}, Date::now(), WalkLimits::measure()),
                          SafetyGate(SafetyGate::Policy(settings, paths)));
    // Runs a fresh discovery of the synced roots with the mutator's own scanner and gate, and
    // returns the first item of this name that has a record. An item without a record is passed
    // over. ADD_FAILURE does not stop the test, so an empty record follows it.
    auto scannedCopy = [&](const std::string& name) {
        ScanBudget budget(WalkLimits::discovery());
        const FSPath::MountSet mounts = FSPath::mountPaths();
        for (MeasuredItem& item :
             SyncedFiles(mutator.scanner, mutator.gate, mounts).measure(spot, SyncedRoots::find(paths), budget))
            if (item.item.name == name && item.record) return *item.record;
        ADD_FAILURE() << "no selectable copy " << name;
        return ScanRecord{};
    };

    write("Notes.txt", "same words");
    const std::string copy = write("Notes 2.txt", "same words");
    auto verified = mutator.verify(scannedCopy("Notes 2.txt"), spot);
    ASSERT_TRUE(verified.ok());
    auto moved = mutator.trash(*verified, spot);
    ASSERT_TRUE(moved.ok());
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::exists(docs + "/Notes.txt"));

    // The original changed after the scan: the copy is no longer a copy of it.
    write("Plan.txt", "version one");
    write("Plan 2.txt", "version one");
    const ScanRecord record = scannedCopy("Plan 2.txt");
    // The new text is as long as the old one, 11 bytes, so comparing sizes alone would still call
    // the two files equal.
    write("Plan.txt", "version two");
    verified = mutator.verify(record, spot);
    // verify passes because the copy itself is unchanged since its record; the difference from the
    // original comes out in trash.
    ASSERT_TRUE(verified.ok());
    auto refused = mutator.trash(*verified, spot);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(std::get<MutationFailure>(refused.error()), MutationFailure::skipped(SkipReason::changed));
    EXPECT_TRUE(std::filesystem::exists(docs + "/Plan 2.txt"));
}

} // namespace
} // namespace bw
