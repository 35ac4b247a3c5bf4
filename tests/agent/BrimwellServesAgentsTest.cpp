// The executable started with no argument serves the agent socket while agent
// access is on: a second instance finds the support folder owned and ends,
// SIGTERM removes the socket and releases the lock, and with access off
// nothing listens. The instances run in smoke mode (no window, no tray item)
// without a session bus, so the support folder's lock alone keeps them apart.
// Each has a private runtime folder; what Qt prints of its own is not read,
// only the lines looked for.

#include "agent/AgentSocketSetup.hpp"
#include "agent/SocketTransport.hpp"
#include "cleanup/FileJournal.hpp"
#include "cleanup/JournalEvent.hpp"
#include "model/BWSettings.hpp"
#include "model/FileUserDefaults.hpp"
#include "support/BuildPaths.hpp"
#include "support/ChildExit.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Instance {
    pid_t pid = -1;
    std::string errors; // file with the child's standard error
};

// A user with a fresh home and support folder, and the settings given.
struct NewUser {
    test::TempDir tmp;
    std::string home = tmp.mkdir("home");
    std::string support = home + "/support";
    std::string config = home + "/.config";
    std::string runtime = tmp.mkdir("runtime");

    explicit NewUser(AgentAccess access) {
        fs::create_directories(support);
        ::chmod(support.c_str(), 0700);
        ::chmod(runtime.c_str(), 0700);
        BWSettings settings;
        settings.setAgentAccess(access);
        FileUserDefaults defaults(config + "/Brimwell/defaults.json");
        EXPECT_TRUE(settings.save(defaults));
    }

    std::string socket() const { return support + "/agent.sock"; }

    // The executable under `program` ("Brimwell" or the tool's link
    // "brimwell") with the arguments, as this user starts it.
    Instance start(const std::string& name, const std::string& program = "Brimwell",
                   const std::vector<std::string>& arguments = {}) {
        Instance started;
        started.errors = tmp.path() + "/" + name + ".err";
        const std::string built = test::buildPath("BW_BRIMWELL");
        const std::string brimwell = built.substr(0, built.rfind('/') + 1) + program;
        std::vector<char*> argv{const_cast<char*>(brimwell.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        started.pid = ::fork();
        if (started.pid == 0) {
            const std::string homeVar = "HOME=" + home;
            const std::string supportVar = "BRIMWELL_SUPPORT_DIR=" + support;
            const std::string configVar = "XDG_CONFIG_HOME=" + config;
            const std::string dataVar = "XDG_DATA_HOME=" + home + "/.local/share";
            const std::string runtimeVar = "XDG_RUNTIME_DIR=" + runtime;
            char* env[] = {const_cast<char*>(runtimeVar.c_str()),
                           const_cast<char*>(homeVar.c_str()),
                           const_cast<char*>(supportVar.c_str()),
                           const_cast<char*>(configVar.c_str()),
                           const_cast<char*>(dataVar.c_str()),
                           const_cast<char*>("PATH=/usr/bin:/bin"),
                           const_cast<char*>("ASAN_OPTIONS=detect_leaks=0"),
                           const_cast<char*>("QT_QPA_PLATFORM=offscreen"),
                           const_cast<char*>("BRIMWELL_SMOKE=1"),
                           nullptr};
            if (!std::freopen(started.errors.c_str(), "w", stderr)) ::_exit(126);
            if (!std::freopen((started.errors + ".out").c_str(), "w", stdout)) ::_exit(126);
            ::execve(brimwell.c_str(), argv.data(), env);
            ::_exit(127);
        }
        return started;
    }
};

// The processes that run the executable for this user's support folder.
std::vector<pid_t> brimwellsOf(const NewUser& user) {
    const std::string built = fs::canonical(test::buildPath("BW_BRIMWELL"));
    const std::string marker = std::string("BRIMWELL_SUPPORT_DIR=") + user.support + '\0';
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) != built) continue;
        if ((test::slurp(entry.path() / "environ") + '\0').find(marker) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

int brimwellsFor(const NewUser& user) { return static_cast<int>(brimwellsOf(user).size()); }

// Whether the process has its own SIGTERM handler (its SigCgt mask).
bool catchesSigterm(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        const std::string status = test::slurp("/proc/" + std::to_string(pid) + "/status");
        const auto at = status.find("SigCgt:");
        if (at != std::string::npos) {
            const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
            if (mask & (1ull << (SIGTERM - 1))) return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool answersHello(const std::string& socket) {
    for (int i = 0; i < 1000; ++i) {
        if (SocketTransport(socket).call("hello")) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(BrimwellServesAgents, SecondInstanceCannotTakeTheSocketFolder) {
    NewUser user(AgentAccess::statusOnly);
    Instance first = user.start("first");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(answersHello(user.socket()));
    auto hello = SocketTransport(user.socket()).call("hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello->find("agentAccess"), JSON("statusOnly"));

    // The second instance names the owner and ends.
    Instance second = user.start("second");
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(test::exitStatusWithin(second.pid, 10s), 0);
    EXPECT_NE(test::slurp(second.errors)
                  .find("Brimwell is already running: another Brimwell (process " + std::to_string(first.pid) +
                        ", Brimwell) holds the support folder " + user.support + ". This start ends.\n"),
              std::string::npos)
        << test::slurp(second.errors);
    // The first one still serves, and its socket is still there.
    EXPECT_TRUE(SocketTransport(user.socket()).call("hello"));

    ASSERT_EQ(::kill(first.pid, SIGINT), 0);
    EXPECT_EQ(test::exitStatusWithin(first.pid, 5s), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(user.socket())));
    EXPECT_EQ(test::slurp(first.errors).find("Brimwell"), std::string::npos) << test::slurp(first.errors);

    // The lock went with it: a new instance serves again.
    Instance third = user.start("third");
    EXPECT_TRUE(answersHello(user.socket()));
    ASSERT_EQ(::kill(third.pid, SIGTERM), 0);
    EXPECT_EQ(test::exitStatusWithin(third.pid, 5s), 0);
}

TEST(BrimwellServesAgents, NothingListensWhileAccessIsOff) {
    NewUser user(AgentAccess::off);
    Instance only = user.start("only");
    ASSERT_GT(only.pid, 0);
    // Once SIGTERM is caught the engine is being built; then time enough
    // for a server to have started.
    ASSERT_TRUE(catchesSigterm(only.pid));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(fs::symlink_status(user.socket())));

    // The tool tells it apart from a Brimwell that is not running, and
    // --launch starts no second one.
    const std::string accessOff =
        "Brimwell is running, but agent access is off. Turn it on in Brimwell's settings (Agents).\n";
    int run = 0;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"status"}, std::vector<std::string>{"status", "--launch"}}) {
        Instance tool = user.start("tool" + std::to_string(++run), "brimwell", arguments);
        EXPECT_EQ(test::exitStatusWithin(tool.pid, 5s), 4) << arguments.size();
        EXPECT_EQ(test::slurp(tool.errors), accessOff);
    }
    EXPECT_EQ(brimwellsFor(user), 1);
    ASSERT_EQ(::kill(only.pid, SIGTERM), 0);
    EXPECT_EQ(test::exitStatusWithin(only.pid, 5s), 0);
}

// A Brimwell runs with agent access off when its lock file is moved aside
// and a link put at its path. No start can take the folder then: the tool,
// with --launch three times, says why at once and starts nothing; a start
// says the same words and ends; the link and the file it points to stay.
TEST(BrimwellServesAgents, ALinkAtTheLockEndsEveryStartAndTheToolSaysWhy) {
    NewUser user(AgentAccess::off);
    Instance first = user.start("first");
    ASSERT_GT(first.pid, 0);
    for (int i = 0; i < 1000 && !AgentSocketSetup::held(user.support); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(AgentSocketSetup::held(user.support));
    const std::string lock = user.support + "/brimwell.lock";
    const std::string notes = user.tmp.write("notes", "mine");
    ASSERT_EQ(::rename(lock.c_str(), (user.home + "/moved.lock").c_str()), 0);
    ASSERT_EQ(::symlink(notes.c_str(), lock.c_str()), 0);

    const std::string said = "Brimwell cannot lock its support folder: " + lock +
                             " is a symbolic link. Move it aside, then start Brimwell "
                             "again.\n";
    for (int run = 1; run <= 3; ++run) {
        Instance tool = user.start("tool" + std::to_string(run), "brimwell", {"status", "--launch"});
        EXPECT_EQ(test::exitStatusWithin(tool.pid, 5s), 1) << run;
        EXPECT_EQ(test::slurp(tool.errors), said) << run;
    }
    Instance second = user.start("second");
    EXPECT_EQ(test::exitStatusWithin(second.pid, 10s), 1);
    EXPECT_NE(test::slurp(second.errors).find(said), std::string::npos) << test::slurp(second.errors);
    EXPECT_EQ(brimwellsFor(user), 1);
    EXPECT_EQ(test::slurp(notes), "mine");
    EXPECT_EQ(fs::read_symlink(lock), notes);

    // Starts that stayed end with the test.
    for (const pid_t pid : brimwellsOf(user))
        if (pid != first.pid) ::kill(pid, SIGKILL);
    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(test::exitStatusWithin(first.pid, 5s), 0);
}

// How often `needle` occurs in `text`.
int occurrences(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

// A journal that cannot be opened is said once, on standard error, and kept
// as it is; history then fails instead of answering empty. A support folder
// open to others is the user's own, so it is closed (0700) first and its
// journal serves.
TEST(BrimwellServesAgents, AJournalThatCannotBeOpenedIsSaidAndKept) {
    const std::string line = "Brimwell could not open its journal (";
    struct Case {
        const char* name;
        std::function<void(const std::string& support, const std::string& journal)> damage;
        bool opens;
    } cases[] = {
        {"garbage line",
         [](const std::string&, const std::string& journal) {
             std::ofstream(journal, std::ios::app) << "this is no journal line\n";
         },
         false},
        {"mode 0644", [](const std::string&, const std::string& journal) { ::chmod(journal.c_str(), 0644); }, false},
        {"second link",
         [](const std::string& support, const std::string& journal) {
             ::link(journal.c_str(), (support + "/../journal-link").c_str());
         },
         false},
        {"folder 0755", [](const std::string& support, const std::string&) { ::chmod(support.c_str(), 0755); }, true},
    };
    for (const Case& c : cases) {
        NewUser user(AgentAccess::statusAndPlans);
        const std::string journal = user.support + "/journal.jsonl";
        MaintenanceEvent fix;
        fix.id = "fix-1";
        fix.action = "dns";
        fix.target = "system";
        fix.at = Date::now();
        fix.result = MaintenanceResult::done(std::nullopt);
        ASSERT_TRUE(FileJournal<JournalEvent>(user.support).append(JournalEvent::maintenance(fix)));
        c.damage(user.support, journal);
        const std::string before = test::slurp(journal);

        Instance app = user.start(std::string("app-") + c.name);
        ASSERT_TRUE(answersHello(user.socket())) << c.name;
        Instance tool = user.start(std::string("tool-") + c.name, "brimwell", {"history", "--json"});
        const int status = test::exitStatusWithin(tool.pid, 10s);
        struct stat st {};
        ASSERT_EQ(::stat(user.support.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
        if (c.opens) {
            EXPECT_EQ(status, 0) << c.name << ": " << test::slurp(tool.errors);
            EXPECT_EQ(occurrences(test::slurp(app.errors), line), 0) << c.name;
        } else {
            EXPECT_EQ(status, 1) << c.name;
            EXPECT_EQ(test::slurp(tool.errors), "journal-unavailable\n") << c.name;
            EXPECT_EQ(occurrences(test::slurp(app.errors), line), 1) << c.name << ": " << test::slurp(app.errors);
            EXPECT_EQ(test::slurp(journal), before) << c.name;
        }
        ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
        EXPECT_EQ(test::exitStatusWithin(app.pid, 5s), 0) << c.name;
    }
}

// Settings that do not decode: the start says so once and runs on the
// defaults (agent access off), and the file stays as it was.
TEST(BrimwellServesAgents, SettingsThatCannotBeReadAreSaidAndKept) {
    NewUser user(AgentAccess::statusOnly);
    const std::string file = user.config + "/Brimwell/defaults.json";
    const std::string whole = test::slurp(file);
    { std::ofstream(file, std::ios::trunc) << whole.substr(0, whole.size() / 2); }
    const std::string before = test::slurp(file);
    Instance app = user.start("app");
    const std::string line = "Brimwell could not read its settings (" + file + ": ";
    for (int i = 0; i < 1000 && test::slurp(app.errors).find(line) == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    const std::string said = test::slurp(app.errors);
    EXPECT_EQ(occurrences(said, line), 1) << said;
    EXPECT_NE(said.find("); it uses the defaults, and your choices are kept once you change a setting in Settings.\n"),
              std::string::npos)
        << said;
    Instance tool = user.start("tool", "brimwell", {"status"});
    EXPECT_EQ(test::exitStatusWithin(tool.pid, 5s), 4);
    EXPECT_EQ(test::slurp(file), before);
    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_EQ(test::exitStatusWithin(app.pid, 5s), 0);
}

} // namespace
} // namespace bw
