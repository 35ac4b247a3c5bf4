/*
 * Checks the rules that tell an agent's stored sessions from its other files.
 * AgentFiles::isSession judges one path with its metadata, sometimes looking at neighbouring or
 * contained entries as well. WalkedSession::valid then judges the complete list of entries found
 * under a session, and WalkedSession::newest works out when it was last used. Apart from the date
 * test, the tests work on real files in a temporary home, so a path must be created before its
 * metadata is read.
 */
#include "scan/WalkedSession.hpp"
#include "spots/AgentFiles.hpp"
#include "support/HomePaths.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

constexpr const char* uuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// A path without metadata fails the test but does not end it; the caller carries on with an empty
// record.
FileMetadata statOf(const std::string& path) {
    auto meta = FileMetadata::at(path);
    EXPECT_TRUE(meta) << path;
    return meta ? *meta : FileMetadata{};
}

FootprintEntry entryOf(const std::string& path) { return FootprintEntry(path, statOf(path), false); }

class AgentSessions : public ::testing::Test {
protected:
    // Must be declared before paths, which is built from it: members are initialised in the order
    // of their declaration. GoogleTest makes a new fixture for each test, so no files carry over.
    test::TempDir home;
    EnginePaths paths = test::pathsAtHome(home.path());

    // Reads the metadata afresh on each call, so a test can add or remove files and ask about the
    // same path again.
    bool session(const std::string& relative) {
        const std::string path = home / relative;
        return AgentFiles::isSession(path, statOf(path), paths);
    }
};

// Which files and folders under each agent's session root are sessions.
TEST_F(AgentSessions, SessionRules) {
    const std::string u = uuid;
    struct Case {
        std::string path;
        bool folder;
        bool session;
    };
    // The counts in the remarks are path parts below the agent's root. Claude transcripts need
    // exactly two: p/chat.jsonl passes, while chat.jsonl (1) and p/sub/x.jsonl (3) fail. Grok
    // transcripts pass with one or two parts and fail with three. Codex transcripts pass even
    // below twelve folders, but need .jsonl, compressed or not. Worker.log shows that the case of
    // a log's name does not matter.
    const std::vector<Case> cases = {
        {".claude/projects/p/" + u, true, true},
        {".claude/projects/p/chat.jsonl", false, true},
        {".claude/projects/chat.jsonl", false, false},    // count 1
        {".claude/projects/p/sub/x.jsonl", false, false}, // count 3
        {".claude/projects/p/not-a-uuid", true, false},
        {".claude/projects/p/CLAUDE.md", false, false},
        {".claude/projects/p/settings.jsonl", false, false}, // a configuration name
        {".codex/sessions/2025/01/02/rollout-1.jsonl.zst", false, true},
        {".codex/sessions/2025/01/02/rollout-1.json", false, false},
        {".codex/sessions/a/b/c/d/e/f/g/h/i/j/k/l/r.jsonl", false, true},
        {".codex/log/codex-tui.log", false, true},
        {".codex/log/old/codex-tui.log.zst", false, true},
        {".codex/log/notes.txt", false, false},
        {".grok/sessions/a.jsonl", false, true},
        {".grok/sessions/x/b.jsonl", false, true},
        {".grok/sessions/a/b/c.jsonl", false, false},
        {".gemini/antigravity-cli/conversations/chat.pb", false, false},
        {".gemini/antigravity-cli/conversations/" + u + ".pb", false, true},
        {".cursor/projects/p/worker.log", false, true},
        {".cursor/projects/p/Worker.log", false, true},
        {".cursor/projects/p/other.log", false, false},
        {"Documents/chat.jsonl", false, false}, // under no session root
    };
    // Creates the whole tree before the first check, so a case is judged with the others beside
    // it, as in a real home.
    for (const Case& c : cases) {
        if (c.folder) home.mkdir(c.path);
        else home.write(c.path, "x");
    }
    for (const Case& c : cases) EXPECT_EQ(session(c.path), c.session) << c.path;
}

// Session folders of grok and gemini need their marker entry; a conversation
// database counts only while no sidecar shows its tool has it open.
TEST_F(AgentSessions, MarkerEntriesAndSidecars) {
    const std::string u = uuid;
    const std::string grok = ".grok/sessions/x/" + u;
    home.mkdir(grok);
    EXPECT_FALSE(session(grok));
    home.mkdir(grok + "/chat_history.jsonl"); // a folder is not the transcript
    EXPECT_FALSE(session(grok));
    ::rmdir((home / (grok + "/chat_history.jsonl")).c_str());
    // The folder of the same name had to be removed first to make room for the transcript.
    home.write(grok + "/chat_history.jsonl", "{}");
    EXPECT_TRUE(session(grok));

    const std::string brain = ".gemini/antigravity-cli/brain/" + u;
    home.mkdir(brain);
    EXPECT_FALSE(session(brain));
    // Here a subfolder is enough to mark the session, whereas grok's marker has to be a file.
    home.mkdir(brain + "/scratch");
    EXPECT_TRUE(session(brain));

    const std::string db = ".gemini/antigravity-cli/conversations/" + u + ".db";
    home.write(db, "x");
    EXPECT_TRUE(session(db));
    // These are the suffixes SQLite uses for its write-ahead log, shared memory and rollback
    // journal. The files are empty, so their presence alone must count. Each is removed again so
    // that the next suffix is tested by itself.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string sidecar = home / (db + suffix);
        home.write(db + suffix, "");
        EXPECT_FALSE(session(db)) << suffix;
        ::unlink(sidecar.c_str());
    }
    // With the last sidecar gone the database counts again, so the earlier refusals leave nothing
    // behind.
    EXPECT_TRUE(session(db));
}

TEST_F(AgentSessions, ValidSessionWalks) {
    const std::string folder = home.mkdir(".claude/projects/p/" + std::string(uuid));
    home.write(".claude/projects/p/" + std::string(uuid) + "/tool-results/a.txt", "x");
    home.write(".claude/projects/p/" + std::string(uuid) + "/subagents/agent-1.jsonl", "x");
    home.write(".claude/projects/p/" + std::string(uuid) + "/subagents/Agent-2.meta.json", "x");
    // The list starts with the session folder itself, followed by what lies below it. Agent-2 has
    // a capital letter to show that the case of the name does not matter.
    std::vector<FootprintEntry> walk = {entryOf(folder),
                                        entryOf(folder + "/subagents"),
                                        entryOf(folder + "/subagents/Agent-2.meta.json"),
                                        entryOf(folder + "/subagents/agent-1.jsonl"),
                                        entryOf(folder + "/tool-results"),
                                        entryOf(folder + "/tool-results/a.txt")};
    EXPECT_TRUE(WalkedSession::valid(folder, walk, paths));

    // Anything of another shape inside a claude session folder.
    for (const std::string extra : {"readme.txt", "subagents/notes.jsonl", "tool-results/x/y.txt"}) {
        // Starts from a fresh copy of the accepted walk, so the added entry is the one difference
        // that can cause the refusal. A file directly in tool-results passes above, but one a
        // folder deeper does not.
        std::vector<FootprintEntry> more = walk;
        more.push_back(entryOf(home.write(".claude/projects/p/" + std::string(uuid) + "/" + extra, "x")));
        EXPECT_FALSE(WalkedSession::valid(folder, more, paths)) << extra;
    }
    // Folders alone hold no session data.
    EXPECT_FALSE(WalkedSession::valid(folder, {entryOf(folder), entryOf(folder + "/subagents")}, paths));
    // An empty walk is refused as well; having found nothing wrong is not enough.
    EXPECT_FALSE(WalkedSession::valid(folder, {}, paths));

    // A codex transcript walked as one file.
    const std::string rollout = home.write(".codex/sessions/2025/01/r.jsonl", "x");
    // For a session that is a single file, the walk holds just that file, and its path equals the
    // session's.
    EXPECT_TRUE(WalkedSession::valid(rollout, {entryOf(rollout)}, paths));
    // No shape rule for other roots, but never credentials, keys or links.
    const std::string grok = home.mkdir(".grok/sessions/x/" + std::string(uuid));
    const std::string history = home.write(".grok/sessions/x/" + std::string(uuid) + "/chat_history.jsonl", "x");
    const std::string extra = home.write(".grok/sessions/x/" + std::string(uuid) + "/images/a.png", "x");
    EXPECT_TRUE(WalkedSession::valid(grok, {entryOf(grok), entryOf(history), entryOf(extra)}, paths));
    // The transcript stays in the list, so the refusal comes from the added name and not from
    // missing session data.
    for (const std::string bad : {"auth.json", "id.pem", "memory", ".env"}) {
        const std::string path = home.write(".grok/sessions/x/" + std::string(uuid) + "/" + bad, "x");
        EXPECT_FALSE(WalkedSession::valid(grok, {entryOf(grok), entryOf(history), entryOf(path)}, paths)) << bad;
    }
    const std::string link = grok + "/link";
    // Asserted because the check below would have no link to judge if this call failed.
    ASSERT_EQ(::symlink("/etc/passwd", link.c_str()), 0);
    EXPECT_FALSE(WalkedSession::valid(grok, {entryOf(grok), entryOf(history), entryOf(link)}, paths));
}

TEST_F(AgentSessions, NewestUse) {
    // With no entries there is no date to report, so the result is the distantPast constant.
    EXPECT_EQ(WalkedSession::newest(WalkResult{}), WalkResult::distantPast);
    // Built in memory without paths, as only the kind and the modification date matter here. The
    // session folder goes first in the list.
    FootprintEntry folder, older, newerFolder;
    folder.file.kind = S_IFDIR;
    folder.file.modified = Date::fromEpoch(2000);
    older.file.kind = S_IFREG;
    older.file.modified = Date::fromEpoch(1000);
    newerFolder.file.kind = S_IFDIR;
    newerFolder.file.modified = Date::fromEpoch(5000);
    // Files older than the folder: the folder's date; a newer subfolder does not count.
    EXPECT_EQ(WalkedSession::newest(WalkResult{.entries = {folder, older, newerFolder}}), Date::fromEpoch(2000));
    // A file newer than the session folder now sets the date: 3000 beats 2000, while the
    // subfolder's 5000 is still ignored.
    older.file.modified = Date::fromEpoch(3000);
    EXPECT_EQ(WalkedSession::newest(WalkResult{.entries = {folder, older, newerFolder}}), Date::fromEpoch(3000));
}

} // namespace
} // namespace bw
