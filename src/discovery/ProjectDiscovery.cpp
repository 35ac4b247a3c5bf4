// Project build folders and Git worktrees: the parts of SpotDiscovery that
// look into the user's project roots. Git is never run; its small files
// ("gitdir", "HEAD", a worktree's ".git") are read through metadataText.

#include "discovery/SpotDiscovery.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/BuildEvidence.hpp"
#include "spots/SpotCatalog.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace bw {

namespace {

constexpr std::string_view headsPrefix = "ref: refs/heads/";
constexpr std::string_view gitdirPrefix = "gitdir: ";
constexpr std::size_t branchLimit = 100;

// `text` taken relative to `base` unless it is absolute, in normal form.
std::string resolvedAgainst(const std::string& base, const std::string& text) {
    if (text.starts_with('/')) return FSPath::normalize(text);
    return FSPath::normalize(FSPath::join(base, text));
}

// The first `limit` characters (Unicode scalars) of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t limit) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls on a
    // character's first byte and never inside one. With limit 2, "aéb" (4 bytes) is cut at byte 3
    // and gives "aé".
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == limit) return text.substr(0, i);
        ++count;
    }
    return text;
}

} // namespace

// Walks the roots with `visit` as the callback and returns what it collected in `found`: build
// folders, or with `worktrees` set the Git worktrees.
std::vector<Candidate> SpotDiscovery::projects(const std::vector<std::string>& givenRoots, bool worktrees) const {
    const std::string spotID = worktrees ? "dev.worktrees" : "dev.buildfolders";
    std::vector<std::string> roots = givenRoots;
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());

    std::map<std::string, Candidate> found;
    // Keyed by file identity, not path, so a folder reached again through an overlapping root,
    // such as /p/a after /p, is not examined twice.
    std::unordered_set<FileIdentity> seen;
    const auto& manifests = SpotCatalog::buildManifests();

    // True lets the walk go into the folder, false keeps it out.
    auto visit = [&](const std::string& path, const FileMetadata& file) -> bool {
        if (!seen.insert(file.identity).second) return false;
        // A worktree already recorded through its main checkout keeps that entry, which names its
        // branch and age.
        if (found.contains(path)) return false;
        if (manifests.contains(FSPath::name(path))) {
            if (!worktrees && hasBuildEvidence(path))
                found.insert_or_assign(path, Candidate{.path = path, .rule = CandidateRule::build});
            return false; // nothing inside a build folder is visited
        }
        if (!worktrees) return true;
        auto git = FileMetadata::at(FSPath::join(path, ".git"));
        if (!git) return true;
        // A .git that is a plain file points to Git data kept elsewhere, so the branch and age are
        // not known here, only the path.
        if (git->isRegular()) {
            found.insert_or_assign(path, Candidate{.path = path,
                                                   .rule = CandidateRule::worktree,
                                                   .veto = SkipReason::notSelectable,
                                                   .note = "Git status is unknown."});
            return false;
        }
        if (git->isDirectory() && !git->isDataless())
            for (Candidate& linked : linkedWorktrees(path, roots)) {
                // The entry replaces the bare one made when the walk met the worktree before its
                // main checkout. The key is copied first because the move may empty linked.path.
                std::string key = linked.path;
                found.insert_or_assign(std::move(key), std::move(linked));
            }
        return true;
    };

    for (const std::string& root : roots) {
        if (budget_.stopped()) break;
        if (!budget_.checkTime()) continue;
        auto probed = scanner_.probe(root, budget_);
        if (!probed || !probed->file.isDirectory()) continue;
        // The walk is run only for its calls of `visit`; its own result is dropped.
        WalkOptions options;
        options.report = false;
        options.allocate = false;
        options.allowMountRoot = false;
        options.rootIsMount = gate_.crossesMount(root, mounts_);
        options.depthLimit = scanner_.discoveryLimits.depth;
        options.directoriesOnly = true;
        options.discover = visit;
        (void)scanner_.walk(root, probed->file, budget_, gate_, mounts_, spotID, options);
    }

    std::vector<Candidate> out;
    out.reserve(found.size());
    for (auto& [path, candidate] : found) out.push_back(std::move(candidate)); // map order is path order
    return out;
}

std::vector<Candidate> SpotDiscovery::linkedWorktrees(const std::string& checkout,
                                                      const std::vector<std::string>& roots) const {
    std::vector<Candidate> out;
    for (const std::string& admin : listChildren(FSPath::join(checkout, ".git/worktrees"), false)) {
        if (!budget_.checkTime()) continue;
        std::optional<std::string> gitdir = metadataText(FSPath::join(admin, "gitdir"));
        if (!gitdir) continue;
        const std::string gitFile = resolvedAgainst(admin, *gitdir);
        // The admin folder's gitdir names the worktree's .git file, whose parent is the worktree
        // itself.
        if (FSPath::name(gitFile) != ".git") continue;
        const std::string worktree = FSPath::parent(gitFile);
        const bool underRoot = std::any_of(
            roots.begin(), roots.end(), [&](const std::string& root) { return FSPath::containsExact(root, worktree); });
        // A worktree outside the given roots is dropped even though its checkout was found inside
        // one.
        if (!underRoot) continue;
        auto folder = FileMetadata::at(worktree);
        if (!folder || !folder->isDirectory() || !worktreeIsRegistered(worktree, admin)) continue;

        const std::string head = metadataText(FSPath::join(admin, "HEAD")).value_or(std::string());
        // A HEAD under refs/heads gives the branch name, as "ref: refs/heads/main" gives "main";
        // an unreadable or empty one gives "unknown", and anything else, such as a bare commit id,
        // "detached".
        std::string branch;
        if (head.starts_with(headsPrefix)) branch = firstCharacters(head.substr(headsPrefix.size()), branchLimit);
        else branch = head.empty() ? "unknown" : "detached";

        // The later modification time of the two files stands in for the last commit, hence
        // "approx" in the note.
        std::optional<Date> lastActivity;
        for (const char* name : {"HEAD", "index"}) {
            auto file = FileMetadata::at(FSPath::join(admin, name));
            if (file && (!lastActivity || *lastActivity < file->modified)) lastActivity = file->modified;
        }
        std::string age = "unknown";
        if (lastActivity) {
            // A time in the future counts as 0. Whole days are cut, not rounded: 200000 s is 2.31
            // days and gives "2 d approx".
            const double seconds = std::max(0.0, scanner_.now.secondsSince(*lastActivity));
            age = std::to_string(static_cast<long long>(seconds / 86400.0)) + " d approx";
        }

        out.push_back(Candidate{.path = worktree,
                                .rule = CandidateRule::worktree,
                                .veto = SkipReason::notSelectable,
                                .note = "Branch " + branch + ". Last commit age " + age + ". Git status is unknown.",
                                .worktreeAdmin = admin});
    }
    return out;
}

// Both sides must name each other: the admin folder's gitdir the worktree's .git, and that file
// the admin folder. For /r/w and /r/.git/worktrees/w, a .git reading "gitdir: /r/.git/worktrees/w"
// passes the second test. The comparisons are of text, so both arguments must be in normal form.
bool SpotDiscovery::worktreeIsRegistered(const std::string& worktree, const std::string& admin) const {
    std::optional<std::string> gitdir = metadataText(FSPath::join(admin, "gitdir"));
    if (!gitdir || resolvedAgainst(admin, *gitdir) != FSPath::join(worktree, ".git")) return false;
    std::optional<std::string> pointer = metadataText(FSPath::join(worktree, ".git"));
    if (!pointer || !pointer->starts_with(gitdirPrefix)) return false;
    return resolvedAgainst(worktree, pointer->substr(gitdirPrefix.size())) == admin;
}

} // namespace bw
