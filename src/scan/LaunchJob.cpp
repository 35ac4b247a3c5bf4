/*
 * Builds sorted lists of launch jobs from folder entries and service-manager answers. On one
 * route, readFolder hands property-list names to makeJob, which reads the file, queries the
 * manager and lets parse turn the answer into a status. On the other, autostart entries go through
 * autostartJob, and unit names come from two systemctl queries. A single ScanBudget runs through
 * each inventory, so time spent on early entries shortens what later queries may take. Failures to
 * read or query become missing fields, an unknown status or a skip in the coverage, so a partial
 * list is still returned.
 */
#include "scan/LaunchJob.hpp"

#include "model/DirectoryStream.hpp"
#include "model/FSPath.hpp"
#include "platform/BoundedRead.hpp"
#include "platform/DesktopEntries.hpp"
#include "platform/SmallPlist.hpp"
#include "platform/Unicode.hpp"
#include "platform/UserFolders.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

// Empty lines are dropped, so "a\n\nb" gives two lines. When no newline is left, end becomes the
// text size and start moves one past it, which ends the loop.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The result is a view into the caller's text and is valid only as long as that text. A blank line
// gives an empty view.
std::string_view trimmed(std::string_view line) {
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = line.find_last_not_of(" \t");
    return line.substr(a, b - a + 1);
}

// The label becomes the last part of a "domain/label" query target, so an empty one or one with a
// "/" would address something else.
bool usableLabel(const std::string& label) {
    if (label.empty() || label.find('/') != std::string::npos) return false;
    // At most 255 characters (Unicode scalar values).
    size_t characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" is the two bytes C3
    // A9 and adds one.
    for (unsigned char c : label) characters += (c & 0xC0) != 0x80;
    return characters <= 255;
}

// Whether the job's program file exists, and who signed it.
void checkProgram(LaunchJob& job, const LaunchJob::Probes& probes) {
    if (!job.program) return;
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as missing. On other
    // errors, such as a folder that may not be searched, missing stays unset because nothing was
    // learned.
    if (::stat(job.program->c_str(), &st) == 0) {
        job.missing = false;
        job.signer = probes.signer(*job.program).title();
    } else if (errno == ENOENT || errno == ENOTDIR) {
        job.missing = true;
    }
}

// Gives a job in every case: when the property list cannot be read, only the id is set and the
// status stays unknown.
LaunchJob makeJob(const std::string& path, const std::string& domain, ScanBudget& budget,
                  const LaunchJob::Probes& probes, const std::stop_token& stop) {
    LaunchJob job;
    job.id = path;
    if (auto plist = SmallPlist::read(path)) {
        if (auto it = plist->find("Label"); it != plist->end() && it->second.string()) job.label = *it->second.string();
        std::optional<std::string> program;
        // A text Program wins over ProgramArguments, even when it is then dropped below for being
        // relative. The arguments are consulted only when Program is absent or not text.
        if (auto it = plist->find("Program"); it != plist->end() && it->second.string()) {
            program = *it->second.string();
        } else if (auto args = plist->find("ProgramArguments"); args != plist->end() && args->second.array()) {
            const PlistArray& list = *args->second.array();
            // One element that is not text disqualifies the whole argument list, and so does an
            // empty list, which has no front to take.
            bool allText = !list.empty() && std::all_of(list.begin(), list.end(),
                                                        [](const PlistValue& v) { return v.string() != nullptr; });
            if (allText) program = *list.front().string();
        }
        if (program && program->starts_with('/')) job.program = program;
    }

    if (job.label && usableLabel(*job.label)) {
        FixedCommand query{"/bin/launchctl", {"print", domain + "/" + *job.label}};
        // With 0.4 seconds left in the budget the query gets 0.4, otherwise at most queryTimeout,
        // so one slow answer cannot use up the time of the remaining jobs.
        double timeout = std::min(budget.remaining(), LaunchJob::queryTimeout);
        auto output = probes.query(query, timeout, LaunchJob::queryLimit, stop);
        // A query that could not run leaves the status unknown. The path goes along because
        // another file may have loaded a job under the same label.
        if (output) job.status = LaunchJob::parse(*output, path);
    }

    checkProgram(job, probes);
    return job;
}

// Sort key: NFC text, compared byte-wise (the code point order of UTF-8).
std::string sortKey(const LaunchJob& job) {
    // A job without a label sorts by its path, and text that cannot be normalised sorts by its raw
    // bytes.
    const std::string& key = job.label ? *job.label : job.id;
    return Unicode::nfc(key).value_or(key);
}

// Calls `each` with the name of every readable entry of a folder, within the
// budget (opening the folder counts as one entry). A missing folder adds
// nothing; one that cannot be read records accessDenied. False once the
// budget is spent.
bool readFolder(const std::string& folder, ScanBudget& budget, const std::function<void(const std::string&)>& each) {
    auto fd = FSPath::openDirectory(folder);
    if (!fd) {
        if (fd.error() != ENOENT) budget.skip(SkipReason::accessDenied);
        return true;
    }
    auto stream = DirectoryStream::open(std::move(*fd));
    if (!stream) {
        budget.skip(SkipReason::accessDenied);
        return true;
    }
    if (!budget.step()) return false;
    for (;;) {
        auto entry = stream->next();
        if (!entry) {
            budget.skip(SkipReason::accessDenied);
            return true;
        }
        // An empty entry without an error marks the end of the folder, which is a full read and so
        // returns true.
        if (!*entry) return true;
        // An unreadable entry is passed over but still costs a budget step. The step comes after
        // the callback, so the entry that spends the budget has already been delivered.
        if (!(*entry)->unreadable) each((*entry)->name);
        if (!budget.step()) return false;
    }
}

// The sort is stable: jobs with equal keys, such as one label in two folders, keep the order in
// which the folders were read.
void sortJobs(std::vector<LaunchJob>& jobs) {
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const LaunchJob& a, const LaunchJob& b) { return sortKey(a) < sortKey(b); });
}

// Folders of a ":"-separated list, absolute ones only, else the default.
std::vector<std::string> xdgFolders(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset. The fallback goes through the same
    // splitting below, so it may be a list too.
    std::string list = value && *value ? value : fallback;
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(start, end - start);
        // Relative and empty parts are dropped: "/etc/xdg::conf" gives only "/etc/xdg".
        if (!folder.empty() && folder.front() == '/') out.push_back(std::move(folder));
        start = end + 1;
    }
    return out;
}

// The program of an Exec value as an absolute path: as written when it has a
// "/", else the first match in the standard PATH.
std::optional<std::string> autostartProgram(const std::string& exec) {
    auto program = execProgram(exec);
    if (!program || program->empty()) return std::nullopt;
    // A relative path such as "bin/app" has no known base folder here, so it gives no program
    // rather than a guess.
    if (program->find('/') != std::string::npos) {
        if (program->front() == '/') return program;
        return std::nullopt;
    }
    return resolveProgram(*program, "/usr/local/bin:/usr/bin:/bin");
}

// The name must end in ".desktop", otherwise the label would be cut wrongly and a shorter name
// would make the length wrap around. startupInventory checks this before calling.
LaunchJob autostartJob(const std::string& path, const std::string& name, const LaunchJob::Probes& probes) {
    LaunchJob job;
    job.id = path;
    job.label = name.substr(0, name.size() - std::string_view(".desktop").size());
    auto text = BoundedRead::file(path, 256 * 1024);
    auto keys = text ? parseDesktopEntry(*text) : std::nullopt;
    if (!keys) return job; // unreadable: status unknown
    job.program = autostartProgram(keys->exec);
    // A disabled entry is still returned, as absent, so the list shows it as switched off instead
    // of leaving it out.
    job.status = keys->hidden || !keys->autostartEnabled ? LaunchJob::Status::absent : LaunchJob::Status::loaded;
    checkProgram(job, probes);
    return job;
}

// One systemctl query within what the budget has left. Without systemctl
// there is nothing to list; a query that fails or runs out of time is
// recorded in the budget when `counted`, since its units go unlisted.
std::optional<std::string> userUnits(const std::vector<std::string>& arguments, ScanBudget& budget,
                                     const LaunchJob::Probes& probes, const std::stop_token& stop, bool counted) {
    FixedCommand query{LaunchJob::systemctl, arguments};
    // The timeout is taken anew for each query, so the second one sees what the first has used.
    const double timeout = std::min(budget.remaining(), LaunchJob::queryTimeout);
    auto output = probes.userQuery(query, timeout, LaunchJob::queryLimit, stop);
    // Output counts only with exit status 0. Any other exit is treated as a failed query, even if
    // it printed some units.
    if (output && output->status == 0) return output->text();
    const bool noTool = !output && output.error() == CommandFailure::unavailable;
    if (counted && !noTool) {
        const bool late = !output && output.error() == CommandFailure::timeout;
        budget.skip(late ? SkipReason::timeout : SkipReason::accessDenied);
    }
    return std::nullopt;
}

} // namespace

// The order matters: startupInventory keeps the first entry of each file name, so the user's own
// folder must come before the system ones.
std::vector<std::string> LaunchJob::autostartFolders(const std::string& home) {
    std::vector<std::string> folders{FSPath::join(UserFolders::configHome(home), "autostart")};
    for (const std::string& dir : xdgFolders("XDG_CONFIG_DIRS", "/etc/xdg"))
        folders.push_back(FSPath::join(dir, "autostart"));
    return folders;
}

// Also in lookup order: the first folder that has the unit's file supplies the job's id.
std::vector<std::string> LaunchJob::userUnitFolders(const std::string& home) {
    return {FSPath::join(UserFolders::configHome(home), "systemd/user"), "/etc/systemd/user",
            FSPath::join(UserFolders::dataHome(home), "systemd/user"), "/usr/local/lib/systemd/user",
            "/usr/lib/systemd/user"};
}

std::vector<std::string> LaunchJob::unitNames(const std::string& output) {
    std::vector<std::string> names;
    for (const std::string& line : splitLines(output)) {
        std::string_view t = trimmed(line);
        const size_t end = t.find_first_of(" \t");
        // A line such as "sync.service enabled enabled" gives "sync.service". With no blank in the
        // line, end is npos and the whole line is the name. Names with a "/" are refused because
        // they are later joined to folder paths.
        std::string_view name = t.substr(0, end);
        if (!name.empty() && name.find('/') == std::string_view::npos) names.emplace_back(name);
    }
    return names;
}

LaunchInventory LaunchJob::startupInventory(const std::string& home, std::stop_token stop) {
    return startupInventory(autostartFolders(home), userUnitFolders(home), Probes::system(), std::move(stop));
}

LaunchInventory LaunchJob::startupInventory(const std::vector<std::string>& autostart,
                                            const std::vector<std::string>& unitFolders, const Probes& probes,
                                            std::stop_token stop, UptimeClock clock) {
    ScanBudget budget(WalkLimits{budgetItems, budgetSeconds, WalkLimits{}.depth}, stop, std::move(clock));
    std::vector<LaunchJob> jobs;
    std::set<std::string> seen; // file names: the first folder's entry wins
    bool stopped = false;
    for (const std::string& folder : autostart) {
        stopped = !readFolder(folder, budget, [&](const std::string& name) {
            // The size test leaves out a file named just ".desktop", whose label would be empty.
            // The name enters seen even if its entry turns out to be hidden or unreadable, which
            // is how a user's entry masks the system one.
            if (name.ends_with(".desktop") && name.size() > 8 && seen.insert(name).second)
                jobs.push_back(autostartJob(FSPath::join(folder, name), name, probes));
        });
        if (stopped) break;
    }
    // A budget spent on the autostart folders leaves nothing for the units, so neither systemctl
    // query is started.
    if (!stopped) {
        auto enabled = userUnits({"--user", "list-unit-files", "--state=enabled", "--no-legend", "--no-pager"}, budget,
                                 probes, stop, true);
        std::set<std::string> running;
        if (enabled) {
            // A failure here is not counted in the budget: no unit goes unlisted, running ones
            // merely show as loaded. The --plain option keeps status bullets out of the first
            // column, where unitNames expects the name.
            if (auto units =
                    userUnits({"--user", "list-units", "--state=running", "--no-legend", "--no-pager", "--plain"},
                              budget, probes, stop, false)) {
                for (auto& name : unitNames(*units)) running.insert(std::move(name));
            }
            for (const std::string& unit : unitNames(*enabled)) {
                // Running out here keeps the units gathered so far, and they are still sorted and
                // returned.
                if (!budget.step()) break;
                LaunchJob job;
                // The bare unit name stands as the id until a file is found. access follows links,
                // so a dangling link does not count and the next folder is tried.
                job.id = unit;
                for (const std::string& folder : unitFolders) {
                    const std::string file = FSPath::join(folder, unit);
                    if (::access(file.c_str(), F_OK) == 0) {
                        job.id = file;
                        break;
                    }
                }
                job.label = unit;
                job.status = running.count(unit) ? Status::running : Status::loaded;
                jobs.push_back(std::move(job));
            }
        }
    }
    sortJobs(jobs);
    return LaunchInventory{std::move(jobs), budget.coverage()};
}

std::vector<LaunchJob::Source> LaunchJob::sources(const std::string& home, uint32_t uid) {
    const std::string gui = "gui/" + std::to_string(uid);
    return {{FSPath::join(home, "Library/LaunchAgents"), gui},
            {"/Library/LaunchAgents", gui},
            {"/Library/LaunchDaemons", "system"}};
}

LaunchJob::Probes LaunchJob::Probes::system() {
    Probes probes;
    probes.query = [](const FixedCommand& command, double timeout, int64_t limit, std::stop_token stop) {
        return command.run(timeout, FixedCommand::defaultEnvironment(), limit, std::move(stop));
    };
    probes.signer = [](const std::string& path) { return CodeSigner::read(path); };
    probes.userQuery = [](const FixedCommand& command, double timeout, int64_t limit, std::stop_token stop) {
        CommandEnvironment environment = FixedCommand::defaultEnvironment();
        // Both variables are copied only when set, so an unset one is not passed on as an empty
        // value.
        for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name)) environment[name] = value;
        }
        return command.run(timeout, environment, limit, std::move(stop));
    };
    return probes;
}

LaunchInventory LaunchJob::inventory(const std::string& home, uint32_t uid, std::stop_token stop) {
    return inventory(sources(home, uid), Probes::system(), std::move(stop));
}

LaunchInventory LaunchJob::inventory(const std::vector<Source>& sources, const Probes& probes, std::stop_token stop,
                                     UptimeClock clock) {
    ScanBudget budget(WalkLimits{budgetItems, budgetSeconds, WalkLimits{}.depth}, stop, std::move(clock));
    std::vector<LaunchJob> jobs;
    // The result of readFolder is ignored, so a spent budget ends the current folder only and the
    // next one is still opened and asks the budget again. Unlike in startupInventory, equal file
    // names in different folders each give a job.
    for (const Source& source : sources) {
        (void)readFolder(source.folder, budget, [&](const std::string& name) {
            if (name.ends_with(".plist"))
                jobs.push_back(makeJob(FSPath::join(source.folder, name), source.domain, budget, probes, stop));
        });
    }
    sortJobs(jobs);
    return LaunchInventory{std::move(jobs), budget.coverage()};
}

LaunchJob::Status LaunchJob::parse(const CommandOutput& output, const std::optional<std::string>& plist) {
    // Exit status 113 alone does not prove absence; the message must also say that the service was
    // not found.
    if (output.status == 113) {
        return output.errorText().find("Could not find service") != std::string::npos ? Status::absent
                                                                                      : Status::unknown;
    }
    if (output.status != 0) return Status::unknown;
    const std::vector<std::string> lines = splitLines(output.text());
    // A record opens with a line such as "gui/501/some.label = {". Other output is not read as a
    // record at all.
    if (lines.empty() || !lines.front().ends_with(" = {")) return Status::unknown;

    std::optional<std::string> state;
    for (const auto& line : lines) {
        std::string_view t = trimmed(line);
        // The first state line at any indentation wins, so a later one in a nested block cannot
        // replace the job's own.
        if (t.starts_with("state = ")) {
            state = std::string(t.substr(8));
            break;
        }
    }
    if (plist) {
        // The single leading tab restricts the match to the record's top level; a path line nested
        // deeper starts with two tabs and is not counted.
        const std::string_view prefix = "\tpath = ";
        const std::string* pathLine = nullptr;
        int count = 0;
        for (const auto& line : lines) {
            if (line.starts_with(prefix)) {
                ++count;
                pathLine = &line;
            }
        }
        // No path line or several leave open which file was loaded. This is decided before the
        // state is looked at, so an unverified job never reads as running.
        if (count != 1) return Status::unverified;
        // Canonical comparison lets a composed "é" match its decomposed form, since the two sides
        // may spell the same file name differently.
        if (!Unicode::canonicallyEqual(std::string_view(*pathLine).substr(prefix.size()), *plist)) {
            return Status::unverified;
        }
    }
    if (!state) return Status::unknown;
    // Any other state, for example "waiting", means the manager knows the job but it is not
    // running now.
    return *state == "running" ? Status::running : Status::loaded;
}

} // namespace bw
