// Crash recovery the real way: a forked child applies a plan (plan and
// running status, then per item the verification, an intent, the move to the
// Trash with its rechecks and a result, then the final status) and kills itself with SIGKILL at one chosen
// step. The parent then opens the journal as the engine does at start and
// checks that every intent was resolved (or marked pending and resolved at a
// later opening) and that every item is in exactly one place: where it was,
// or in the Trash at the location the journal gives.
//
// Put back the same way: after a plan was applied, a child puts the items
// back one by one (restore intent, rename out of the Trash, restored line)
// and dies at one step; reopening must close every restore intent, and each
// item must be either back in place or still in the Trash with its info file.
//
// Either way no info file is left in the Trash without its item (the desktop
// would list an entry that cannot be put back), nor any part of one, and an
// info file that no move of ours made stays untouched, even one that names
// our item. Another
// program's entry whose name is not UTF-8 lies in the Trash throughout.

#include "cleanup/JournalIndex.hpp"
#include "cleanup/Mutator.hpp"
#include "cleanup/TrashLookup.hpp"
#include "platform/AddressSanitizer.hpp"
#include "platform/Trash.hpp"
#include "scan/GateFixture.hpp"
#include "spots/SpotCatalog.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

namespace fs = std::filesystem;
using Cases = JournalEventCases;

// The places in one item's handling where the child may die.
enum class Step {
    beforeIntent,
    tornIntent, // half the intent line is on disk
    afterIntent,
    whileWritingInfo, // the first write of the move, that of the info file's text
    afterInfoFile,    // the Trash's info file exists, the item has not moved
    afterRename,      // the item is in the Trash, nothing else happened yet
    beforeResult,     // the move returned
    tornResult,       // half the result line is on disk
    afterResult,
};
constexpr int stepsPerItem = 9;

struct Item {
    std::string id;
    std::string path;
    ScanRecord record;
};

// The places in one item's put back where the child may die.
enum class PutBackStep {
    beforeIntent,
    tornIntent, // half the restore intent line is on disk
    afterIntent,
    afterRename,    // the item is back, its info file still in the Trash
    beforeRestored, // the put back returned
    tornRestored,   // half the restored line is on disk
    afterRestored,
};
constexpr int putBackStepsPerItem = 7;

// SIGKILL ends the process but not the kernel: what was written stays
// whether or not it was synced, so the runs skip the journal's fsyncs (the
// Trash's own remain). Power loss is not what these runs show.
JournalFileCalls fastCalls() {
    JournalFileCalls calls;
    calls.fsync = [](int) { return 0; };
    return calls;
}

// Kills the process with SIGKILL at its next write to a file: any write then
// exceeds the file size limit, and the signal that raises dies at once.
void dieAtNextWrite() {
    ::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
    struct rlimit none {};
    ::setrlimit(RLIMIT_FSIZE, &none);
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
    std::string foreignInfo;      // another program's info file naming item0, without its item
    std::string foreignItem;      // another program's item whose name is not UTF-8, with its info file
    std::set<std::string> decoys; // entries of the home Trash's info folder that must stay as they are

    explicit CrashRun(std::mt19937& random) {
        EnginePaths::Options o;
        o.home = home;
        o.support = support;
        o.temporaryRoots = std::vector<std::string>{tmp.mkdir("tmp")};
        o.folders = StandardFolders{caches, data, home + "/.local/share/Trash/files"};
        paths = EnginePaths(o);
        homeTrash = FSPath::parent(paths.expand("~/.Trash"));
        plan.plan.id = "plan";
        plan.policy = std::string(64, '0');
        int count = 2 + static_cast<int>(random() % 4);
        for (int n = 0; n < count; ++n) {
            std::string name = "item" + std::to_string(n);
            std::string path;
            switch (random() % 3) {
            case 0: path = tmp.write("home/.cache/" + name, std::string(random() % 5000, 'x')); break;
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
        foreignInfo = tmp.write("home/.local/share/Trash/info/item0.other.trashinfo",
                                "[Trash Info]\nPath=" + Trash::encodePath(items[0].path) +
                                    "\nDeletionDate=2024-03-01T09:30:05\n");
        foreignItem = tmp.mkdir("home/.local/share/Trash/files/\xFF\xFE");
        tmp.write("home/.local/share/Trash/files/\xFF\xFE/inner", "theirs");
        tmp.write("home/.local/share/Trash/info/\xFF\xFE.trashinfo",
                  "[Trash Info]\nPath=" + Trash::encodePath(home + "/\xFF\xFE") +
                      "\nDeletionDate=2024-03-01T09:30:06\n");
    }

    // Another program's files are as they were.
    void checkForeignUntouched() const {
        EXPECT_TRUE(fs::exists(foreignInfo)) << "an info file that no move of ours made was removed";
        EXPECT_EQ(test::slurp(foreignItem + "/inner"), "theirs");
        EXPECT_TRUE(fs::exists(homeTrash + "/info/\xFF\xFE.trashinfo"));
        for (const std::string& decoy : decoys) EXPECT_TRUE(fs::exists(fs::symlink_status(decoy))) << decoy;
    }

    // Info files in the home Trash whose item is not in its files/ folder,
    // the foreign one aside.
    std::vector<std::string> strayInfoFiles() const {
        std::vector<std::string> out;
        const std::string suffix = ".trashinfo";
        for (const auto& entry : fs::directory_iterator(homeTrash + "/info")) {
            const std::string name = entry.path().filename().string();
            if (entry.path().string() == foreignInfo || decoys.count(entry.path().string())) continue;
            std::string item = name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
            if (!fs::exists(fs::symlink_status(homeTrash + "/files/" + item))) out.push_back(name);
        }
        return out;
    }

    bool moveOld(const std::string& path) {
        auto parent = FSPath::openDirectory(FSPath::parent(path));
        Trash::Options o;
        o.homeTrash = homeTrash;
        return parent && Trash::moveToTrash(parent->get(), FSPath::name(path), path, o).ok();
    }

    // Journal calls whose next write, while `tearNext` is set, puts half the
    // line on disk and kills the process.
    static JournalFileCalls tearingCalls(const bool& tearNext) {
        JournalFileCalls calls = fastCalls();
        calls.write = [&tearNext](int fd, const void* data, std::size_t size) -> ssize_t {
            if (!tearNext) return ::write(fd, data, size);
            ssize_t n = ::write(fd, data, size / 2);
            ::fsync(fd);
            (void)n;
            ::raise(SIGKILL);
            return -1;
        };
        return calls;
    }

    static void must(bool ok) {
        if (!ok) ::_exit(3);
    }

    // The child: applies the plan and dies at `killAt` (a step number over all
    // items), or finishes when it is past the last step.
    [[noreturn]] void applyAndDie(int killAt, std::uint32_t seed) {
        bool tearNext = false;
        auto here = [&](Step s, int index) { return killAt == index * stepsPerItem + static_cast<int>(s); };
        FileJournal<JournalEvent> journal(support, tearingCalls(tearNext));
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
                                o.trashName = request.trashName;
                                o.deletedAt = request.deletedAt;
                                if (here(Step::whileWritingInfo, n)) dieAtNextWrite();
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
            intent.trashInfo = verified->trashInfo();
            intent.trashInfoText = verified->trashInfoText();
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
            must(moved.ok()); // every item here passes its rechecks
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

    // The child of a put back run: puts every moved item back, in order, as
    // the engine does (the restore intent through the Mutator's hook, the
    // restored line after it), and dies at `killAt` (a step number over the
    // moved items), or finishes past the last step.
    [[noreturn]] void putBackAndDie(int killAt, const std::vector<std::pair<JournalIntent, JournalLocation>>& moved) {
        bool tearNext = false;
        auto here = [&](PutBackStep s, int index) {
            return killAt == index * putBackStepsPerItem + static_cast<int>(s);
        };
        FileJournal<JournalEvent> journal(support, tearingCalls(tearNext));
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const int n = static_cast<int>(i);
            const auto& [intent, location] = moved[i];
            if (here(PutBackStep::beforeIntent, n)) ::raise(SIGKILL);
            BWSettings settings;
            Mutator mutator(Scanner(paths, settings, {}, Date::now(), WalkLimits::measure()),
                            SafetyGate(SafetyGate::Policy(settings, paths)), Mutator::moveToSystemTrash,
                            [&](int fromDir, const std::string& from, int toDir, const std::string& to) {
                                int rc = Mutator::renameNoReplace(fromDir, from, toDir, to);
                                if (rc == 0 && here(PutBackStep::afterRename, n)) ::raise(SIGKILL);
                                return rc;
                            });
            auto writeIntent = [&](const RestoreIntent& restore) -> Result<void, EngineError> {
                tearNext = here(PutBackStep::tornIntent, n);
                must(journal.append(JournalEvent::restoreIntent(restore)).ok());
                if (here(PutBackStep::afterIntent, n)) ::raise(SIGKILL);
                return {};
            };
            must(mutator.restore(intent, location, std::nullopt, {}, writeIntent).ok());
            if (here(PutBackStep::beforeRestored, n)) ::raise(SIGKILL);
            tearNext = here(PutBackStep::tornRestored, n);
            must(journal.append(JournalEvent::restored(intent.id)).ok());
            if (here(PutBackStep::afterRestored, n)) ::raise(SIGKILL);
        }
        ::_exit(0);
    }
};

// Forks a child that runs `body` (which never returns) and waits for it: true
// when it died of SIGKILL (`killed`) or exited with 0 (not `killed`).
template <class Body>
bool runChild(bool killed, Body body) {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) body();
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    if (killed) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
    EXPECT_EQ(run.strayInfoFiles(), std::vector<std::string>{}) << "info files without their items";
    run.checkForeignUntouched();
}

// An opening whose presence checks cannot tell anything (an unreadable disk).
RecoveryProbes blindProbes() {
    RecoveryProbes blind;
    blind.presence = [](const FileMetadata&, const std::string&, const std::optional<FileIdentity>&) {
        return std::optional<bool>();
    };
    return blind;
}

// Opens the journal after the child died as the engine does at start (every
// third seed first with an opening that cannot examine the disk) and checks
// that everything is accounted for, the plan closed, and that recovery runs
// once.
void recoverAndCheck(const CrashRun& run, std::uint32_t seed, int& pendingFirst) {
    FileJournal<JournalEvent> journal(run.support, fastCalls());
    std::string file = run.support + "/journal.jsonl";
    // Every third run the first opening cannot examine the disk: it may
    // only mark intents pending, and a later opening resolves them.
    if (seed % 3 == 0) {
        auto first = JournalIndex::open(journal, run.paths, Date::now(), blindProbes());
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
}

TEST(CrashRecoveryTest, EveryIntentIsResolvedAndNoItemIsLostWhereverTheProcessDies) {
    // Forking a sanitized process copies its large shadow mappings: fewer
    // runs there, still cycling through every step.
#if BW_ADDRESS_SANITIZER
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

        recoverAndCheck(run, seed, pendingFirst);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(killed, static_cast<int>(runs) * 3 / 4);
    EXPECT_GT(pendingFirst, 0);
}

TEST(CrashRecoveryTest, AKillBetweenAnInfoFileAndItsRenameLeavesNoInfoFileBehind) {
#if BW_ADDRESS_SANITIZER
    constexpr std::uint32_t runs = 12;
#else
    constexpr std::uint32_t runs = 30;
#endif
    int pendingFirst = 0;
    for (std::uint32_t seed = 1; seed <= runs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed + 2000);
        CrashRun run(random);
        const std::size_t victim = seed % run.items.size();
        const int killAt = static_cast<int>(victim) * stepsPerItem + static_cast<int>(Step::afterInfoFile);
        ASSERT_TRUE(runChild(true, [&] { run.applyAndDie(killAt, seed); }));
        // The kill landed in the window: the item's info file is written, the
        // item still in its place.
        ASSERT_EQ(run.strayInfoFiles().size(), 1u);
        EXPECT_TRUE(fs::exists(fs::symlink_status(run.items[victim].path)));
        recoverAndCheck(run, seed, pendingFirst);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(pendingFirst, 0);
}

// A kill while the info file's text is written leaves no part of it under a
// name that Trash readers parse: only a hidden temporary file, which the
// next opening removes. Entries of the info folder that merely look like one
// stay: another name, a second link, a link, a folder, another user's file.
TEST(CrashRecoveryTest, AKillWhileTheInfoFileIsWrittenLeavesNoPartOfItForOtherPrograms) {
#if BW_ADDRESS_SANITIZER
    constexpr std::uint32_t runs = 6;
#else
    constexpr std::uint32_t runs = 15;
#endif
    int pendingFirst = 0;
    for (std::uint32_t seed = 1; seed <= runs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed + 5000);
        CrashRun run(random);
        const std::size_t victim = seed % run.items.size();
        const int killAt = static_cast<int>(victim) * stepsPerItem + static_cast<int>(Step::whileWritingInfo);
        ASSERT_TRUE(runChild(true, [&] { run.applyAndDie(killAt, seed); }));
        EXPECT_TRUE(fs::exists(fs::symlink_status(run.items[victim].path)));
        const std::vector<std::string> left = run.strayInfoFiles();
        ASSERT_EQ(left.size(), 1u);
        const std::string temporary = left[0];
        EXPECT_FALSE(temporary.ends_with(".trashinfo")) << temporary;
        EXPECT_EQ(temporary[0], '.') << temporary;

        const std::string info = run.homeTrash + "/info/";
        const std::string like = info + temporary.substr(0, temporary.size() - 6); // the name but its random part
        auto decoy = [&](const std::string& path) { run.decoys.insert(path); };
        decoy(run.tmp.write("home/.local/share/Trash/info/" + temporary + "x", "longer name"));
        decoy(run.tmp.write("home/.local/share/Trash/info/" + temporary.substr(1), "not hidden"));
        fs::create_hard_link(run.tmp.write("elsewhere", "[Trash Info]\n"), like + "Linked");
        decoy(like + "Linked");
        fs::create_symlink(run.tmp.write("target", "[Trash Info]\n"), like + "Symlnk");
        decoy(like + "Symlnk");
        fs::create_directory(like + "Folder");
        decoy(like + "Folder");
        if (::geteuid() == 0) {
            std::ofstream(like + "Theirs") << "[Trash Info]\n";
            ASSERT_EQ(::chown((like + "Theirs").c_str(), 65534, 65534), 0);
            decoy(like + "Theirs");
        }

        recoverAndCheck(run, seed, pendingFirst); // the temporary file is gone, the decoys stay
        EXPECT_FALSE(fs::exists(fs::symlink_status(info + temporary)));
        EXPECT_EQ(fs::hard_link_count(like + "Linked"), 2u);
        EXPECT_EQ(test::slurp(run.tmp / "target"), "[Trash Info]\n");
        if (HasFatalFailure()) return;
    }
}

// A kill right after the rename, for every kind of item (a folder, a file, a
// file with another link in the Trash): the item is found in the Trash past
// the foreign entry and recorded as moved, at the first opening that can
// examine the disk.
TEST(CrashRecoveryTest, AKillRightAfterTheRenameIsRecoveredAsMoved) {
#if BW_ADDRESS_SANITIZER
    constexpr std::uint32_t runs = 12;
#else
    constexpr std::uint32_t runs = 30;
#endif
    int pendingFirst = 0, folders = 0, linked = 0;
    for (std::uint32_t seed = 1; seed <= runs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed + 3000);
        CrashRun run(random);
        const std::size_t victim = seed % run.items.size();
        const FileMetadata& file = run.items[victim].record.file;
        folders += file.isDirectory() ? 1 : 0;
        linked += file.isRegular() && file.links > 1 ? 1 : 0;
        const int killAt = static_cast<int>(victim) * stepsPerItem + static_cast<int>(Step::afterRename);
        ASSERT_TRUE(runChild(true, [&] { run.applyAndDie(killAt, seed); }));
        EXPECT_FALSE(fs::exists(fs::symlink_status(run.items[victim].path)));
        recoverAndCheck(run, seed, pendingFirst);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(folders, 0);
    EXPECT_GT(linked, 0);
}

// Another program made the very info file the intent names, for the same
// item, after the intent and before the move (whose exclusive rename would
// then fail), and the process died there: that file stays, whether its date
// or only its text differs from what the move would have written, or it holds
// exactly that text but is a second name of another file.
TEST(CrashRecoveryTest, AnInfoFileAnotherProgramMadeUnderTheIntentsNameStays) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& ours)> theirs;
        bool secondLink = false;
    };
    const std::vector<Case> cases = {
        {"another date",
         [](const std::string& ours) {
             std::string text = ours;
             auto at = text.find("DeletionDate=");
             text.replace(at + 13, 4, "1999");
             return text;
         }},
        {"a line more", [](const std::string& ours) { return ours + "# theirs\n"; }},
        {"no final newline", [](const std::string& ours) { return ours.substr(0, ours.size() - 1); }},
        {"our text, linked", [](const std::string& ours) { return ours; }, true},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].what);
        std::mt19937 random(static_cast<std::uint32_t>(n) + 4000);
        CrashRun run(random);
        const int killAt = static_cast<int>(Step::afterIntent); // the first item's
        ASSERT_TRUE(runChild(true, [&] { run.applyAndDie(killAt, 1); }));

        FileJournal<JournalEvent> journal(run.support, fastCalls());
        auto events = journal.read();
        ASSERT_TRUE(events.ok());
        ASSERT_EQ(events->back().kind(), JournalEvent::Kind::intent);
        const JournalIntent intent = std::get<Cases::IntentCase>(events->back()).intent;
        ASSERT_TRUE(intent.trashInfo && intent.trashInfoText);
        EXPECT_NE(intent.trashInfoText->find("Path=" + Trash::encodePath(run.items[0].path) + "\n"), std::string::npos);
        const std::string theirs = cases[n].theirs(*intent.trashInfoText);
        if (cases[n].secondLink) {
            fs::create_hard_link(run.tmp.write("theirs", theirs), *intent.trashInfo);
        } else {
            ASSERT_NE(theirs, *intent.trashInfoText);
            std::ofstream(*intent.trashInfo) << theirs;
        }

        auto index = JournalIndex::open(journal, run.paths, Date::now());
        ASSERT_TRUE(index.ok());
        ASSERT_TRUE(index->results.count(intent.id));
        EXPECT_EQ(index->results.at(intent.id).outcome.result, ItemResult::failed);
        EXPECT_FALSE(index->results.at(intent.id).pending());
        EXPECT_EQ(test::slurp(*intent.trashInfo), theirs);
        EXPECT_TRUE(fs::exists(fs::symlink_status(run.items[0].path)));
        run.checkForeignUntouched();
    }
}

TEST(CrashRecoveryTest, EveryRestoreIntentIsClosedAndEachItemIsInOnePlaceWherePutBackDies) {
    // Two forks a run (the apply, then the put back): fewer runs under the sanitizers.
#if BW_ADDRESS_SANITIZER
    constexpr std::uint32_t runs = 28;
#else
    constexpr std::uint32_t runs = 100;
#endif
    int killed = 0, restoredCount = 0, leftInTrash = 0;
    for (std::uint32_t seed = 1; seed <= runs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed + 1000);
        CrashRun run(random);
        const int applySteps = static_cast<int>(run.items.size()) * stepsPerItem;
        ASSERT_TRUE(runChild(false, [&] { run.applyAndDie(applySteps, seed); }));

        FileJournal<JournalEvent> journal(run.support, fastCalls());
        ASSERT_TRUE(JournalIndex::open(journal, run.paths, Date::now()).ok());
        auto applied = journal.read();
        ASSERT_TRUE(applied.ok());
        std::vector<std::pair<JournalIntent, JournalLocation>> moved;
        std::map<std::string, JournalIntent> intents;
        for (const JournalEvent& e : *applied) {
            if (e.kind() == JournalEvent::Kind::intent) {
                const JournalIntent& intent = std::get<Cases::IntentCase>(e).intent;
                intents[intent.id] = intent;
            } else if (e.kind() == JournalEvent::Kind::result) {
                const JournalResult& result = std::get<Cases::ResultCase>(e).result;
                ASSERT_TRUE(result.trash);
                moved.emplace_back(intents.at(result.intentID), *result.trash);
            }
        }
        ASSERT_EQ(moved.size(), run.items.size());

        const int total = static_cast<int>(moved.size()) * putBackStepsPerItem;
        int killAt = static_cast<int>(seed % static_cast<std::uint32_t>(total + 1));
        if (seed % 13 == 0) killAt = total;
        ASSERT_TRUE(runChild(killAt < total, [&] { run.putBackAndDie(killAt, moved); })) << "kill at " << killAt;
        killed += killAt < total ? 1 : 0;

        // Every third run the first opening cannot examine the disk: the put
        // back stays open, without a line, for a later opening to close.
        const std::string file = run.support + "/journal.jsonl";
        if (seed % 3 == 0) {
            const std::size_t before = lineCount(file);
            ASSERT_TRUE(JournalIndex::open(journal, run.paths, Date::now(), blindProbes()).ok());
            EXPECT_EQ(lineCount(file), before);
        }
        auto index = JournalIndex::open(journal, run.paths, Date::now());
        ASSERT_TRUE(index.ok());
        auto events = journal.read();
        ASSERT_TRUE(events.ok());

        // Every restore intent is followed by the line that closes it.
        std::set<std::string> open;
        for (const JournalEvent& e : *events) {
            if (e.kind() == JournalEvent::Kind::restoreIntent)
                open.insert(std::get<Cases::RestoreIntentCase>(e).restore.entryID);
            else if (e.kind() == JournalEvent::Kind::restored) open.erase(std::get<Cases::RestoredCase>(e).entryID);
            else if (e.kind() == JournalEvent::Kind::restoreClosed)
                open.erase(std::get<Cases::RestoreClosedCase>(e).entryID);
        }
        EXPECT_TRUE(open.empty()) << *open.begin();

        for (const auto& [intent, location] : moved) {
            const ScanRecord& record = intent.record;
            auto atHome = TrashLookup::presence(record.file, record.path, record.parent);
            auto inTrash = TrashLookup::presence(record.file, location.path, std::nullopt);
            ASSERT_TRUE(atHome && inTrash) << record.path;
            ASSERT_NE(*atHome, *inTrash) << record.path << (*atHome ? " is in both places" : " is nowhere");
            // The history says what the disk says.
            EXPECT_EQ(index->restored.count(intent.id) != 0, *atHome) << record.path;
            if (*inTrash) {
                EXPECT_TRUE(Trash::readInfo(location.path).ok()) << location.path << " lost its info file";
                ++leftInTrash;
            } else {
                ++restoredCount;
            }
        }
        EXPECT_EQ(run.strayInfoFiles(), std::vector<std::string>{}) << "info files without their items";
        run.checkForeignUntouched();

        // Opening again writes nothing.
        const std::size_t before = lineCount(file);
        ASSERT_TRUE(JournalIndex::open(journal, run.paths, Date::now()).ok());
        EXPECT_EQ(lineCount(file), before);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(killed, static_cast<int>(runs) * 3 / 4);
    EXPECT_GT(restoredCount, 0);
    EXPECT_GT(leftInTrash, 0);
}

} // namespace
} // namespace bw
