#include "scan/LaunchJob.hpp"

#include "model/DirectoryStream.hpp"
#include "model/FSPath.hpp"
#include "platform/SmallPlist.hpp"
#include "platform/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace bw {
namespace {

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

std::string_view trimmed(std::string_view line) {
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = line.find_last_not_of(" \t");
    return line.substr(a, b - a + 1);
}

bool usableLabel(const std::string& label) {
    if (label.empty() || label.find('/') != std::string::npos) return false;
    // At most 255 characters (Unicode scalar values).
    size_t characters = 0;
    for (unsigned char c : label) characters += (c & 0xC0) != 0x80;
    return characters <= 255;
}

LaunchJob makeJob(const std::string& path, const std::string& domain, ScanBudget& budget,
                  const LaunchJob::Probes& probes, const std::stop_token& stop) {
    LaunchJob job;
    job.id = path;
    if (auto plist = SmallPlist::read(path)) {
        if (auto it = plist->find("Label"); it != plist->end() && it->second.string()) job.label = *it->second.string();
        std::optional<std::string> program;
        if (auto it = plist->find("Program"); it != plist->end() && it->second.string()) {
            program = *it->second.string();
        } else if (auto args = plist->find("ProgramArguments"); args != plist->end() && args->second.array()) {
            const PlistArray& list = *args->second.array();
            bool allText = !list.empty() &&
                           std::all_of(list.begin(), list.end(), [](const PlistValue& v) { return v.string() != nullptr; });
            if (allText) program = *list.front().string();
        }
        if (program && program->starts_with('/')) job.program = program;
    }

    if (job.label && usableLabel(*job.label)) {
        FixedCommand query{"/bin/launchctl", {"print", domain + "/" + *job.label}};
        double timeout = std::min(budget.remaining(), LaunchJob::queryTimeout);
        auto output = probes.query(query, timeout, LaunchJob::queryLimit, stop);
        if (output) job.status = LaunchJob::parse(*output, path);
    }

    if (job.program) {
        struct stat st {};
        if (::stat(job.program->c_str(), &st) == 0) {
            job.missing = false;
            job.signer = probes.signer(*job.program).title();
        } else if (errno == ENOENT || errno == ENOTDIR) {
            job.missing = true;
        }
    }
    return job;
}

// Sort key: NFC text, compared byte-wise (the code point order of UTF-8).
std::string sortKey(const LaunchJob& job) {
    const std::string& key = job.label ? *job.label : job.id;
    return Unicode::nfc(key).value_or(key);
}

} // namespace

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
    return probes;
}

LaunchInventory LaunchJob::inventory(const std::string& home, uint32_t uid, std::stop_token stop) {
    return inventory(sources(home, uid), Probes::system(), std::move(stop));
}

LaunchInventory LaunchJob::inventory(const std::vector<Source>& sources, const Probes& probes, std::stop_token stop,
                                     UptimeClock clock) {
    ScanBudget budget(WalkLimits{budgetItems, budgetSeconds, WalkLimits{}.depth}, stop, std::move(clock));
    std::vector<LaunchJob> jobs;
    for (const Source& source : sources) {
        auto fd = FSPath::openDirectory(source.folder);
        if (!fd) {
            if (fd.error() != ENOENT) budget.skip(SkipReason::accessDenied);
            continue;
        }
        auto stream = DirectoryStream::open(std::move(*fd));
        if (!stream) {
            budget.skip(SkipReason::accessDenied);
            continue;
        }
        if (!budget.step()) continue;  // opening the folder counts as one entry
        for (;;) {
            auto entry = stream->next();
            if (!entry) {
                budget.skip(SkipReason::accessDenied);
                break;
            }
            if (!*entry) break;
            const DirectoryStream::Entry& e = **entry;
            if (!e.unreadable && e.name.ends_with(".plist")) {
                jobs.push_back(makeJob(FSPath::join(source.folder, e.name), source.domain, budget, probes, stop));
            }
            if (!budget.step()) break;
        }
    }
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const LaunchJob& a, const LaunchJob& b) { return sortKey(a) < sortKey(b); });
    return LaunchInventory{std::move(jobs), budget.coverage()};
}

LaunchJob::Status LaunchJob::parse(const CommandOutput& output, const std::optional<std::string>& plist) {
    if (output.status == 113) {
        return output.errorText().find("Could not find service") != std::string::npos ? Status::absent
                                                                                     : Status::unknown;
    }
    if (output.status != 0) return Status::unknown;
    const std::vector<std::string> lines = splitLines(output.text());
    if (lines.empty() || !lines.front().ends_with(" = {")) return Status::unknown;

    std::optional<std::string> state;
    for (const auto& line : lines) {
        std::string_view t = trimmed(line);
        if (t.starts_with("state = ")) {
            state = std::string(t.substr(8));
            break;
        }
    }
    if (plist) {
        const std::string_view prefix = "\tpath = ";
        const std::string* pathLine = nullptr;
        int count = 0;
        for (const auto& line : lines) {
            if (line.starts_with(prefix)) {
                ++count;
                pathLine = &line;
            }
        }
        if (count != 1) return Status::unverified;
        if (!Unicode::canonicallyEqual(std::string_view(*pathLine).substr(prefix.size()), *plist)) {
            return Status::unverified;
        }
    }
    if (!state) return Status::unknown;
    return *state == "running" ? Status::running : Status::loaded;
}

} // namespace bw
