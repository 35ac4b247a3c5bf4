// Crash recovery the real way: a forked child applies a plan (plan and
// running status, then per item the verification, an intent, the move to the
// Trash with its rechecks and a result, then the final status) and kills itself with SIGKILL at one chosen
// step. The parent then opens the journal as the engine does at start and
// checks that every intent was resolved (or marked pending and resolved at a
// later opening) and that every item is in exactly one place: where it was,
// or in the Trash at the location the journal gives.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cleanup/JournalIndex.hpp"
#include "cleanup/Mutator.hpp"
#include "cleanup/TrashLookup.hpp"
#include "platform/Trash.hpp"
#include "scan/GateFixture.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/TempDir.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Cases = JournalEventCases;

// The places in one item's handling where the child may die.
enum class Step {
    beforeIntent,
    tornIntent,     // half the intent line is on disk
    afterIntent,
    afterInfoFile,  // the Trash's info file exists, the item has not moved
    afterRename,    // the item is in the Trash, nothing else happened yet
    beforeResult,   // the move returned
    tornResult,     // half the result line is on disk
    afterResult,
};
constexpr int stepsPerItem = 8;

struct Item {
    std::string id;
    std::string path;
    ScanRecord record;
};

// SIGKILL ends the process but not the kernel: what was written stays
// whether or not it was synced, so the runs skip the journal's fsyncs (the
// Trash's own remain). Power loss is not what these runs show.
JournalFileCalls fastCalls() {
    JournalFileCalls calls;
    calls.fsync = [](int) { return 0; };
    return calls;
}

std::size_t lineCount(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

struct CrashRun {
    test::TempDir tmp;
    std::string home = tmp.mkdir("home");
    std::string caches = tmp.mkdir("home/.cache");
    std::string data = tmp.mkdir("home/.local/share");
    std::string support = tmp / "home/.local/share/Brimwell";
    EnginePaths paths;
    const SpotDefinition& spot = *SpotCatalog::find("app.caches");
    std::vector<Item> items;
    StoredPlan plan;
    std::string homeTrash;

    explicit CrashRun(std::mt19937& random) {
        EnginePaths::Options o;
        o.home = home;
        o.support = support;
        o.temporaryRoots = std::vector<std::string>{tmp.mkdir("tmp")};
        o.folders = StandardFolders{caches, data, home + "/.local/state",
                                    home + "/.local/share/Trash/files"};
        paths = EnginePaths(o);
        homeTrash = FSPath::parent(paths.expand("~/.Trash"));
        plan.plan.id = "plan";
        plan.policy = std::string(64, '0');
        int count = 2 + static_cast<int>(random() % 4);
        for (int n = 0; n < count; ++n) {
            std::string name = "item" + std::to_string(n);
            std::string path;
            switch (random() % 3) {
            case 0:
                path = tmp.write("home/.cache/" + name, std::string(random() % 5000, 'x'));
                break;
            case 1:
                path = tmp.mkdir("home/.cache/" + name);
                tmp.write("home/.cache/" + name + "/inner/file", "y");
                break;
            default: {
                // A file whose other link already lies in the Trash.
                path = tmp.write("home/.cache/" + name, "linked");
                std::string other = tmp / ("home/.cache/" + name + ".link");
                fs::create_hard_link(path, other);
                EXPECT_TRUE(moveOld(other));
                break;
            }
            }
            ScanRecord r = test::GateFixture::scanned(path, "app.caches");
            items.push_back(Item{name, path, r});
            ScanItem s;
            s.id = name;
            s.size.allocated = r.file.blocks;
            plan.plan.items.push_back(s);
            plan.records.push_back(r);
        }
    }

    bool moveOld(const std::string& path) {
        auto parent = FSPath::openDirectory(FSPath::parent(path));
        Trash::Options o;
        o.homeTrash = homeTrash;
        return parent && Trash::moveToTrash(parent->get(), FSPath::name(path), path, o).ok();
    }

    // The child: applies the plan and dies at `killAt` (a step number over all
    // items), or finishes when it is past the last step.
    [[noreturn]] void applyAndDie(int killAt, std::uint32_t seed) {
        bool tearNext = false;
        auto here = [&](Step s, int index) { return killAt == index * stepsPerItem + static_cast<int>(s); };
        JournalFileCalls calls = fastCalls();
        calls.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
            if (!tearNext) return ::write(fd, data, size);
            ssize_t n = ::write(fd, data, size / 2);
            ::fsync(fd);
            (void)n;
            ::raise(SIGKILL);
            return -1;
        };
        FileJournal<JournalEvent> journal(support, calls);
        auto must = [](bool ok) {
            if (!ok) ::_exit(3);
        };
        must(journal.append(JournalEvent::plan(plan)).ok());
        must(journal.append(JournalEvent::status(blankStatus("plan", PlanState::running))).ok());
        PlanStatus status = blankStatus("plan", PlanState::running);
        for (std::size_t i = 0; i < items.size(); ++i) {
            int n = static_cast<int>(i);
            const Item& item = items[i];
            if (here(Step::beforeIntent, n)) ::raise(SIGKILL);

            BWSettings settings;
            Mutator mutator(Scanner(paths, settings, {}, Date::now(), WalkLimits::measure()),
                            SafetyGate(SafetyGate::Policy(settings, paths)),
                            [&](const TrashRequest& request) -> Result<std::optional<std::string>, int> {
                                Trash::Options o;
                                o.homeTrash = request.homeTrash;
                                o.renameNoReplace = [&](int fromDir, const char* from, int toDir, const char* to) {
                                    if (here(Step::afterInfoFile, n)) ::raise(SIGKILL);
                                    int rc = ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
                                    if (rc == 0 && here(Step::afterRename, n)) ::raise(SIGKILL);
                                    return rc;
                                };
                                auto moved = Trash::moveToTrash(request.parent, request.name, request.path, o);
                                if (!moved) return fail(moved.error().code);
                                return std::optional<std::string>(moved->path);
                            });
            auto verified = mutator.verify(item.record, spot);
            must(verified.ok());

            JournalIntent intent;
            intent.id = "intent-" + std::to_string(seed) + "-" + item.id;
            intent.planID = "plan";
            intent.itemID = item.id;
            intent.record = item.record;
            intent.sizeAtScan = item.record.file.blocks;
            if (verified->current().isRegular()) {
                if (verified->current().links < 2) {
                    intent.preexistingTrashLinks = std::vector<std::string>{};
                } else {
                    auto matches = Mutator::trashMatches(item.record, paths);
                    must(matches.has_value());
                    std::vector<std::string> links;
                    for (const auto& m : *matches) links.push_back(m.path);
                    intent.preexistingTrashLinks = links;
                }
            }
            tearNext = here(Step::tornIntent, n);
            must(journal.append(JournalEvent::intent(intent)).ok());
            if (here(Step::afterIntent, n)) ::raise(SIGKILL);

            auto moved = mutator.trash(*verified, spot);
            if (here(Step::beforeResult, n)) ::raise(SIGKILL);

            JournalResult result;
            result.intentID = intent.id;
            result.outcome.itemID = item.id;
            must(moved.ok());   // every item here passes its rechecks
            result.outcome.result = ItemResult::moved;
            result.outcome.bytes = item.record.file.blocks;
            result.trash = *moved;
            status.outcomes.push_back(result.outcome);
            tearNext = here(Step::tornResult, n);
            must(journal.append(JournalEvent::result(result)).ok());
            if (here(Step::afterResult, n)) ::raise(SIGKILL);
        }
        finish(status, Date::now(), std::nullopt);
        must(journal.append(JournalEvent::status(status)).ok());
        ::_exit(0);
    }
};

void checkAccounted(const CrashRun& run, const JournalIndex& index, const std::vector<JournalEvent>& events) {
    std::map<std::string, JournalIntent> intentsByItem;
    for (const auto& e : events)
        if (e.kind() == JournalEvent::Kind::intent) {
            const auto& intent = std::get<Cases::IntentCase>(e).intent;
            intentsByItem[intent.itemID] = intent;
        }
    for (const Item& item : run.items) {
        auto atHome = TrashLookup::presence(item.record.file, item.path, item.record.parent);
        ASSERT_TRUE(atHome.has_value()) << item.path;
        auto intent = intentsByItem.find(item.id);
        if (intent == intentsByItem.end()) {
            EXPECT_TRUE(*atHome) << item.id << " was moved without an intent";
            continue;
        }
        auto result = index.results.find(intent->second.id);
        ASSERT_NE(result, index.results.end()) << item.id << ": its intent was left unresolved";
        ASSERT_FALSE(result->second.pending()) << item.id;
        if (result->second.outcome.result == ItemResult::moved) {
            ASSERT_TRUE(result->second.trash) << item.id;
            const JournalLocation& where = *result->second.trash;
            EXPECT_FALSE(*atHome) << item.id << " is in both places";
            EXPECT_EQ(TrashLookup::presence(item.record.file, where.path, std::nullopt), true)
                << item.id << " is not where the journal says";
            EXPECT_EQ(FSPath::parent(where.path), run.paths.expand("~/.Trash"));
            // The desktop can put it back: its info file names the old place.
            auto info = Trash::readInfo(where.path);
            ASSERT_TRUE(info.ok()) << where.path;
            EXPECT_EQ(info->originalPath, item.path);
            EXPECT_EQ(result->second.outcome.bytes, item.record.file.blocks);
        } else {
            EXPECT_TRUE(*atHome) << item.id << " is neither in its place nor accounted for in the Trash";
            EXPECT_FALSE(result->second.trash);
        }
    }
}

TEST(CrashRecoveryTest, EveryIntentIsResolvedAndNoItemIsLostWhereverTheProcessDies) {
    // Forking a sanitized process copies its large shadow mappings: fewer
    // runs there, still cycling through every step.
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint32_t runs = 48;
#else
    constexpr std::uint32_t runs = 120;
#endif
    int killed = 0, pendingFirst = 0;
    for (std::uint32_t seed = 1; seed <= runs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        CrashRun run(random);
        int total = static_cast<int>(run.items.size()) * stepsPerItem;
        // Cycle through every step of every item, and now and then run to the end.
        int killAt = static_cast<int>(seed % static_cast<std::uint32_t>(total + 1));
        if (seed % 17 == 0) killAt = total;

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) run.applyAndDie(killAt, seed);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (killAt < total) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            ++killed;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }

        FileJournal<JournalEvent> journal(run.support, fastCalls());
        std::string file = run.support + "/journal.jsonl";
        // Every third run the first opening cannot examine the disk: it may
        // only mark intents pending, and a later opening resolves them.
        if (seed % 3 == 0) {
            RecoveryProbes blind;
            blind.presence = [](const FileMetadata&, const std::string&, const std::optional<FileIdentity>&) {
                return std::optional<bool>();
            };
            auto first = JournalIndex::open(journal, run.paths, Date::now(), blind);
            ASSERT_TRUE(first.ok());
            for (const auto& [id, result] : first->results) pendingFirst += result.pending() ? 1 : 0;
        }

        auto index = JournalIndex::open(journal, run.paths, Date::now());
        ASSERT_TRUE(index.ok());
        auto events = journal.read();
        ASSERT_TRUE(events.ok());
        checkAccounted(run, *index, *events);

        // The plan is closed: its last status is done, with one outcome per item.
        auto snapshot = JournalIndex::planSnapshot("plan", journal, true);
        ASSERT_TRUE(snapshot.ok());
        ASSERT_TRUE(snapshot->status);
        EXPECT_EQ(snapshot->status->state, PlanState::done);
        EXPECT_EQ(snapshot->status->outcomes.size(), run.items.size());

        // Recovery is done once: opening again writes nothing.
        std::size_t before = lineCount(file);
        ASSERT_TRUE(JournalIndex::open(journal, run.paths, Date::now()).ok());
        EXPECT_EQ(lineCount(file), before);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(killed, static_cast<int>(runs) * 3 / 4);
    EXPECT_GT(pendingFirst, 0);
}

} // namespace
} // namespace bw
