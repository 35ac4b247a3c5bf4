/*
 * Turns one spot definition into the list of paths that spot can offer, each with its rule, owner,
 * note or veto. candidates() removes repeated roots, then branches on the spot's layout: simple
 * layouts list children in place, while logs, containers, browsers and version folders go through
 * their own helpers. Listings and walks share the scanner, budget, gate and mount table held by
 * the object, so time spent on one root is gone for the next. Names for display come from desktop
 * entries or file stems, and small metadata files are read through a separate, stricter path at
 * the end.
 */
#include "discovery/SpotDiscovery.hpp"

#include "model/BWSettings.hpp"
#include "platform/BoundedRead.hpp"
#include "platform/DesktopEntries.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/TextCase.hpp"
#include "platform/Unicode.hpp"
#include "platform/UniqueFd.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/PolicyKeys.hpp"
#include "spots/SpotCatalog.hpp"
#include "spots/SpotOwnership.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

// Ages are subtracted from the scanner's own clock value, and a file has to be strictly older than
// the result to count.
constexpr double oldLogSeconds = 7 * Date::secondsPerDay;
constexpr double oldTemporarySeconds = 3 * Date::secondsPerDay;
// Depth limits handed to the walk by descendants(), one for log folders and a shallower one for
// the disk image search.
constexpr std::int64_t logDepth = 12;
constexpr std::int64_t dockerDepth = 4;
// Byte cap that metadataText() passes on; a longer file yields nothing instead of a shortened
// text.
constexpr std::int64_t metadataTextLimit = 16384;
constexpr std::size_t chunkSize = 4096;

// Compares directly because std::isdigit is undefined for negative char values, which UTF-8 bytes
// can be.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "Default", "Guest Profile" or "Profile " followed by ASCII digits only.
bool isBrowserProfileName(std::string_view name) {
    if (name == "Default" || name == "Guest Profile") return true;
    constexpr std::string_view prefix = "Profile ";
    // The size test is needed because all_of is true for an empty range: "Profile " alone would
    // pass without it. "Profile 12" passes, "Profile 1a" does not.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), isAsciiDigit);
}

// The last component without its extension (the text from the last dot on;
// a name without a dot, or whose only dot leads it, is kept whole).
std::string stemOf(std::string_view name) {
    // "a.tar.gz" becomes "a.tar", and ".hidden" stays as it is because its only dot is at position
    // 0.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

// An empty result means the character is no hex digit, which keeps it apart from the digit 0.
std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The canonical upper-case form of an 8-4-4-4-12 hexadecimal UUID.
std::optional<std::string> canonicalUUID(std::string_view text) {
    // 32 digits and 4 hyphens make 36 characters, so the fixed hyphen positions below are within
    // range.
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (out[i] != '-') return std::nullopt;
            continue;
        }
        // This tests whether a value is present, not the value itself, so '0' is accepted.
        if (!hexValue(out[i])) return std::nullopt;
        if (out[i] >= 'a' && out[i] <= 'f') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

// Literal order with runs of ASCII digits compared by their value.
int numericCompare(std::string_view a, std::string_view b) {
    // Each text has its own cursor, since equal numbers can take a different number of digits:
    // "007" and "7" compare as equal and the cursors then move by 3 and 1.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isAsciiDigit(a[ei])) ++ei;
            while (ej < b.size() && isAsciiDigit(b[ej])) ++ej;
            std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number and runs of equal
            // length order as text. "9" against "10" is decided here as 1 < 2 digits. Nothing is
            // converted to an integer, so long runs cannot overflow.
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Unsigned comparison puts bytes of non-ASCII characters after ASCII ones, whatever the
        // sign of char.
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text ran out while equal so far, and the one with text left is the greater: "16.4" comes
    // before "16.4.1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// The first word of a name split at blanks, empty words dropped.
std::string_view firstWord(std::string_view name) {
    // Only the space character splits words; "16.4 (20E247)" gives "16.4". The result is a view
    // into the argument, so the caller's string has to outlive it.
    std::size_t start = name.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    std::size_t end = name.find(' ', start);
    return name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Whether the text begins with a character that has a Unicode numeric value.
bool beginsNumeric(std::string_view word) {
    if (word.empty()) return false;
    if (isAsciiDigit(word.front())) return true;
    int32_t index = 0;
    UChar32 c = 0;
    // Decodes one character. Eight bytes are more than a UTF-8 character can take, and malformed
    // input leaves c negative, which counts as not numeric.
    U8_NEXT(reinterpret_cast<const uint8_t*>(word.data()), index,
            static_cast<int32_t>(std::min<std::size_t>(word.size(), 8)), c);
    return c >= 0 && u_getNumericValue(c) != U_NO_NUMERIC_VALUE;
}

// The roots without those that name a folder already listed before them:
// the same text once normalised, or the same file (two places that expand to
// one folder through different spellings or a bind mount). Order is kept.
std::vector<std::string> distinctRoots(std::vector<std::string> roots) {
    std::vector<std::string> out;
    std::vector<FileIdentity> seen;
    for (std::string& root : roots) {
        // The text test also catches repeated roots whose metadata cannot be read, for which the
        // identity test below has nothing to compare.
        if (std::find_if(out.begin(), out.end(), [&](const std::string& kept) {
                return FSPath::normalize(kept) == FSPath::normalize(root);
            }) != out.end())
            continue;
        // A root without readable metadata is kept, having passed the text test only.
        if (auto file = FileMetadata::at(root)) {
            if (std::find(seen.begin(), seen.end(), file->identity) != seen.end()) continue;
            seen.push_back(file->identity);
        }
        // The move comes last because both tests above still read root.
        out.push_back(std::move(root));
    }
    return out;
}

} // namespace

const std::vector<std::string>& SpotDiscovery::photoLibraryExtensions() {
    // The entries are lower case because candidates() compares them with an extension already put
    // in lower case.
    static const std::vector<std::string> list = {"photoslibrary", "photolibrary", "aplibrary", "migratedphotolibrary"};
    return list;
}

// MARK: - Dispatch

std::vector<Candidate> SpotDiscovery::candidates(const SpotDefinition& spot) const {
    // Repeated roots go first, since otherwise the same child would be offered once for each
    // spelling of its folder.
    const std::vector<std::string> roots = distinctRoots(spot.allowedRoots(scanner_.paths, scanner_.settings));
    const std::string& id = spot.info.id;
    std::vector<Candidate> out;
    // Branches that return hand the whole job to a helper; those that break add to out and share
    // the return at the end.
    switch (spot.layout) {
    case SpotLayout::root:
        for (const std::string& root : roots) out.push_back(Candidate{.path = root});
        break;
    case SpotLayout::children: {
        // Only report spots may list a root that is itself a mount point.
        const bool allowMountRoot = spot.info.spotClass == SpotClass::report;
        for (const std::string& root : roots)
            for (std::string& child : listChildren(root, allowMountRoot)) {
                // The name is taken before child is moved into the candidate, because the checks
                // after the move still depend on it.
                const std::string name = FSPath::name(child);
                if (name == ".DS_Store") continue;
                if (id == "vm.swap" && !name.starts_with("swapfile")) continue;
                Candidate candidate{.path = std::move(child)};
                // The device folders are still listed, but the veto marks them as not selectable.
                if (id == "dev.coresim.devices") candidate.veto = SkipReason::notSelectable;
                out.push_back(std::move(candidate));
            }
        break;
    }
    case SpotLayout::deviceSupport:
        for (const std::string& root : roots) {
            std::vector<Candidate> found = deviceSupport(root);
            out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        break;
    case SpotLayout::appCaches: return appCaches(roots);
    case SpotLayout::logs: {
        // One cutoff serves all roots, so files are judged against the same moment however long
        // the walks take.
        const Date cutoff = scanner_.now.adding(-oldLogSeconds);
        for (const std::string& root : roots) {
            std::vector<Candidate> found =
                descendants(root, logDepth, id, false, [&](const std::string& path, const FileMetadata& file) {
                    std::optional<Candidate> candidate;
                    // A directory or a recent file gives an empty result, which descendants()
                    // turns into "carry on".
                    if (file.isRegular() && file.modified < cutoff)
                        candidate = Candidate{.path = path, .rule = CandidateRule::oldLog};
                    return candidate;
                });
            out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        break;
    }
    case SpotLayout::browser: return browserCaches();
    case SpotLayout::build: return projects(roots, false);
    case SpotLayout::worktrees: return projects(roots, true);
    case SpotLayout::ai: return models(roots);
    case SpotLayout::installers:
    case SpotLayout::oldDownloads: {
        // Both layouts share this branch, and the flag picks the name filter and the rule recorded
        // on each candidate.
        const bool installers = spot.layout == SpotLayout::installers;
        // A name that cannot be recorded counts once: under the spot that
        // would have offered it, by the rule below.
        const auto offers = [installers](std::string_view name) {
            return SpotOwnership::isInstallerName(name) == installers;
        };
        std::vector<std::string> children;
        for (const std::string& root : roots) {
            std::vector<std::string> listed = scanner_.children(root, budget_, gate_, mounts_, false, true, offers);
            children.insert(children.end(), std::make_move_iterator(listed.begin()),
                            std::make_move_iterator(listed.end()));
        }
        for (std::string& child : children) {
            if (FSPath::name(child) == ".DS_Store") continue;
            // Old downloads keep installers too: ownership gives those lying
            // directly in Downloads to the installers spot.
            if (installers && !SpotOwnership::isInstallerName(child)) continue;
            out.push_back(Candidate{.path = std::move(child),
                                    .rule = installers ? CandidateRule::installer : CandidateRule::download});
        }
        break;
    }
    case SpotLayout::temporary: {
        std::vector<std::string> children = listChildren(roots, false);
        // unique removes only neighbouring duplicates, so the sort has to come first. It also
        // makes the candidates come out in path order instead of listing order.
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        const Date cutoff = scanner_.now.adding(-oldTemporarySeconds);
        const uid_t user = ::getuid();
        for (std::string& child : children) {
            // An entry can vanish between the listing and this look, and is then passed over.
            auto file = FileMetadata::at(child);
            if (!file) continue;
            // Only entries owned by the current user count, and one modified exactly at the cutoff
            // stays out because the comparison is strict.
            if (file->uid != user || !(file->modified < cutoff)) continue;
            out.push_back(Candidate{.path = std::move(child), .rule = CandidateRule::temporary});
        }
        break;
    }
    case SpotLayout::simulators: return unavailableSimulators(roots);
    case SpotLayout::runtimes:
        for (std::string& child : listChildren(roots, false)) {
            // The path is copied, not moved, because the stem is taken from child below.
            Candidate candidate{.path = child, .note = "Use the runtime identifier to delete a runtime."};
            // Only a stem in UUID form gets a command, so nothing but hex digits and hyphens is
            // put into its text. Other children are still listed, without a command.
            if (auto uuid = canonicalUUID(stemOf(FSPath::name(child))))
                candidate.ownerCommand = "xcrun simctl runtime delete " + *uuid;
            out.push_back(std::move(candidate));
        }
        break;
    case SpotLayout::docker:
        for (const std::string& root : roots) {
            std::vector<Candidate> found =
                descendants(root, dockerDepth, id, true, [](const std::string& path, const FileMetadata& file) {
                    std::optional<Candidate> candidate;
                    // Both the exact name and a regular file are required, so a folder called
                    // Docker.raw is not taken for the disk image.
                    if (FSPath::name(path) == "Docker.raw" && file.isRegular())
                        candidate = Candidate{
                            .path = path, .name = "Docker.raw", .note = "The disk image is sparse.", .logical = true};
                    return candidate;
                });
            out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        break;
    case SpotLayout::snapshots:
    case SpotLayout::synced: break; // listed by the scan itself
    case SpotLayout::photos: {
        const auto& extensions = photoLibraryExtensions();
        for (std::string& child : listChildren(roots, false)) {
            const std::string extension = SpotOwnership::lowerExtension(child);
            // The extension has to match an entry in full; children with other extensions are left
            // out.
            if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
            out.push_back(Candidate{.path = std::move(child)});
        }
        break;
    }
    case SpotLayout::agentSessions: return agentCandidates(false);
    case SpotLayout::agentBrowsers: return agentCandidates(true);
    }
    return out;
}

// MARK: - Listings and walks

std::vector<std::string> SpotDiscovery::listChildren(const std::string& root, bool allowMountRoot) const {
    return scanner_.children(root, budget_, gate_, mounts_, allowMountRoot, /*discovery=*/true);
}

// Joins the listings in root order and keeps repeated paths; a caller that needs them unique
// removes them itself.
std::vector<std::string> SpotDiscovery::listChildren(const std::vector<std::string>& roots, bool allowMountRoot) const {
    std::vector<std::string> out;
    for (const std::string& root : roots) {
        std::vector<std::string> children = listChildren(root, allowMountRoot);
        out.insert(out.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
    }
    return out;
}

std::vector<Candidate> SpotDiscovery::descendants(const std::string& root, std::int64_t limit,
                                                  const std::string& spotID, bool report,
                                                  const CandidateRuleFunction& rule) const {
    std::vector<Candidate> out;
    // Without time left, or when the root cannot be probed, the result is simply empty; the caller
    // gets no separate error.
    if (!budget_.checkTime()) return out;
    auto probed = scanner_.probe(root, budget_);
    if (!probed) return out;
    const FileMetadata& file = probed->file;
    // The mount table and a device number that differs from the parent's are both consulted, so
    // either sign alone marks the root as a mount. The walk is told this and is not allowed to
    // treat such a root as an ordinary folder.
    const bool rootIsMount = FSPath::isMount(root, mounts_) || file.identity.device != probed->parent.device;

    WalkOptions options;
    options.report = report;
    options.allocate = false;
    options.allowMountRoot = false;
    options.rootIsMount = rootIsMount;
    options.depthLimit = limit;
    // Results are gathered here through the callback and the walk's own return value is dropped,
    // so matches recorded before a walk ends early are still returned. A match answers false,
    // anything else true.
    options.discover = [&](const std::string& path, const FileMetadata& entry) {
        if (std::optional<Candidate> candidate = rule(path, entry)) {
            out.push_back(std::move(*candidate));
            return false;
        }
        return true;
    };
    (void)scanner_.walk(root, file, budget_, gate_, mounts_, spotID, options);
    return out;
}

// MARK: - Device support

bool SpotDiscovery::versionBefore(const VersionFolder& a, const VersionFolder& b) {
    // Orders by version number first, then by modification time, then by path. For "16.4 (A)" and
    // "16.10 (B)" the first words differ at 4 against 10, so 16.4 is older whatever the dates say.
    const std::string nameA = FSPath::name(a.path), nameB = FSPath::name(b.path);
    const std::string_view wordA = firstWord(nameA), wordB = firstWord(nameB);
    // Both names have to start with a number. If one does not, or the versions are equal, the
    // dates decide.
    if (beginsNumeric(wordA) && beginsNumeric(wordB)) {
        if (int order = numericCompare(wordA, wordB); order != 0) return order < 0;
    }
    // The path settles equal times, so the choice of the newest folder does not depend on listing
    // order.
    if (a.modified == b.modified) return a.path < b.path;
    return a.modified < b.modified;
}

std::vector<Candidate> SpotDiscovery::deviceSupport(const std::string& root) const {
    std::vector<VersionFolder> folders;
    for (std::string& child : listChildren(root, false)) {
        auto file = FileMetadata::at(child);
        // Loose files are dropped here, so they can never be picked as the newest folder.
        if (!file || !file->isDirectory()) continue;
        folders.push_back({std::move(child), file->modified});
    }
    std::vector<Candidate> out;
    // Past this point there is at least one folder, which makes index 0 a valid first guess for
    // the newest.
    if (folders.empty()) return out;
    std::size_t newest = 0;
    for (std::size_t i = 1; i < folders.size(); ++i)
        if (versionBefore(folders[newest], folders[i])) newest = i;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        Candidate candidate{.path = folders[i].path, .rule = CandidateRule::deviceSupport};
        // The newest folder stays in the list but cannot be selected. The choice is made for each
        // root apart, and a root with a single folder therefore offers nothing selectable.
        if (i == newest) {
            candidate.classOverride = SpotClass::review;
            candidate.veto = SkipReason::notSelectable;
            candidate.note = "This is the newest folder for this platform.";
        }
        out.push_back(std::move(candidate));
    }
    return out;
}

// MARK: - Application and browser caches

std::vector<Candidate> SpotDiscovery::appCaches(const std::vector<std::string>& roots) const {
    std::vector<Candidate> out;
    // The order of roots matters: the first is read as a folder whose children are the caches
    // themselves, each later one as a folder of containers with the cache further inside. Without
    // a first root there is nothing to read.
    if (roots.empty()) return out;

    const EnginePaths& paths = scanner_.paths;
    // Sandboxed applications' caches on Linux: the folder below each child
    // of a Linux container root.
    std::vector<std::pair<std::string, std::string>> sandboxes;
    // Each pair holds the container root and the path from one of its children down to the cache.
    for (const EnginePaths::LinuxRoot& place : paths.linuxRoots("~/Library/Containers"))
        sandboxes.push_back(EnginePaths::splitPattern(place.path));

    // What belongs to the browser spot: the browsers' names in the cache
    // folder, and the folders there and the sandboxes that hold a browser's
    // caches (the browser spot reads those, this spot passes them over).
    std::set<std::string> excluded;
    std::set<std::string> browserSandboxes;
    // Gives the child of folder that leads to place: "/c" and "/c/a/b" give "a". The place has to
    // lie below folder, which both callers check first, since the +1 skips the slash between them.
    const auto childHolding = [](const std::string& folder, std::string_view place) {
        const std::string_view rest = place.substr(folder.size() + 1);
        return std::string(rest.substr(0, rest.find('/')));
    };
    for (const SpotCatalog::Browser& browser : SpotCatalog::browsers()) {
        const std::size_t slash = browser.directory.find('/');
        // Only the first component is excluded, so a directory "A/B" hides the whole folder "a".
        // Names are stored in lower case and looked up the same way, so case does not matter.
        excluded.insert(lowerText(browser.directory.substr(0, slash)));
        excluded.insert(lowerText(browser.id));
        for (const EnginePaths::LinuxRoot& place : paths.linuxRoots("~/Library/Caches/" + browser.directory)) {
            if (PolicyKeys::below(paths.folders.caches, place.path))
                excluded.insert(lowerText(childHolding(paths.folders.caches, place.path)));
            for (const auto& sandbox : sandboxes)
                if (PolicyKeys::below(sandbox.first, place.path))
                    browserSandboxes.insert(FSPath::join(sandbox.first, childHolding(sandbox.first, place.path)));
        }
    }

    for (std::string& child : listChildren(roots.front(), false)) {
        const std::string name = FSPath::name(child);
        if (name.starts_with('.')) continue;
        if (excluded.contains(lowerText(name))) continue;
        auto file = FileMetadata::at(child);
        if (!file || !file->isDirectory()) continue;
        // The lookup function may be unset. Then no application is known, the folder's own name is
        // shown and the candidate falls to review like any unidentified cache.
        std::optional<std::string> app = scanner_.appURL ? scanner_.appURL(name) : std::nullopt;
        // name is a separate copy, so it stays usable as label and owner after child has been
        // moved.
        Candidate candidate{.path = std::move(child), .name = app ? displayApp(*app) : name, .owner = name};
        if (!app) candidate.classOverride = SpotClass::review;
        out.push_back(std::move(candidate));
    }

    for (std::size_t r = 1; r < roots.size(); ++r) {
        const bool groupContainers = FSPath::name(roots[r]) == "Group Containers";
        // No match means the root is not one of the Linux sandbox roots, and the cache is then
        // looked for under Data/Library/Caches.
        auto sandbox = std::find_if(sandboxes.begin(), sandboxes.end(),
                                    [&](const auto& pattern) { return pattern.first == roots[r]; });
        for (const std::string& child : listChildren(roots[r], false)) {
            // This leaves the current root only; the outer loop still goes on to the next one.
            if (budget_.stopped()) break;
            const std::string name = FSPath::name(child);
            if (lowerText(name) == "com.apple.safari") continue;
            if (sandbox != sandboxes.end() && browserSandboxes.contains(child)) continue;
            std::string cache =
                FSPath::join(child, sandbox != sandboxes.end() ? sandbox->second : "Data/Library/Caches");
            if (!budget_.checkTime()) continue;
            auto probed = scanner_.probe(cache, budget_);
            // Containers without a cache folder give no candidate.
            if (!probed || !probed->file.isDirectory()) continue;
            Candidate candidate{.path = std::move(cache), .classOverride = SpotClass::review};
            // A group container's cache has no single owner, so the owner stays empty and the
            // candidate is vetoed. Caches of one container are review items that can name their
            // application.
            if (groupContainers) {
                candidate.name = name;
                candidate.veto = SkipReason::notSelectable;
                candidate.note = "Multiple apps can use this cache.";
            } else {
                std::optional<std::string> app = scanner_.appURL ? scanner_.appURL(name) : std::nullopt;
                candidate.owner = name;
                candidate.name = app ? displayApp(*app) : name;
                candidate.note = "This cache belongs to an app container.";
            }
            out.push_back(std::move(candidate));
        }
    }
    return out;
}

std::vector<Candidate> SpotDiscovery::browserCaches() const {
    std::vector<Candidate> out;
    const EnginePaths& paths = scanner_.paths;
    // Only the places the browsers keep on this system: a browser with none
    // here, or another system's folders copied into the home, give nothing.
    for (const SpotCatalog::Browser& browser : SpotCatalog::browsers()) {
        if (budget_.stopped()) break;
        // Firefox's folders hold the profiles themselves; the other browsers'
        // hold profile folders with a disk cache and a code cache.
        const bool firefox = browser.id == "org.mozilla.firefox";
        // The second member points at the owner inside places, which is const and in scope until
        // the loop below has read it.
        std::vector<std::pair<std::string, const std::string*>> folders;
        const std::vector<EnginePaths::LinuxRoot> places = paths.linuxRoots("~/Library/Caches/" + browser.directory);
        for (const EnginePaths::LinuxRoot& top : places)
            for (const std::string& profile : listChildren(top.path, false)) {
                if (firefox) {
                    // Firefox profile names follow no pattern tested here, so each child is tried
                    // and those without cache2 drop out at the probe. For the others a child
                    // "Profile 1" adds two folders, and names that are not profiles add none.
                    folders.emplace_back(FSPath::join(profile, "cache2"), &top.owner);
                } else if (isBrowserProfileName(FSPath::name(profile))) {
                    folders.emplace_back(FSPath::join(profile, "Cache"), &top.owner);
                    folders.emplace_back(FSPath::join(profile, "Code Cache"), &top.owner);
                }
            }
        for (auto& [folder, owner] : folders) {
            if (!budget_.checkTime()) continue;
            auto probed = scanner_.probe(folder, budget_);
            if (!probed || !probed->file.isDirectory()) continue;
            // A place without an owner of its own is attributed to the browser's identifier.
            out.push_back(Candidate{.path = std::move(folder), .owner = owner->empty() ? browser.id : *owner});
        }
    }
    return out;
}

// MARK: - Application names

namespace {

constexpr std::size_t desktopEntryLimit = 256 * 1024;

// A desktop entry's file, read whole when it is a regular file of at most
// desktopEntryLimit bytes (opened without blocking on a FIFO).
std::optional<std::string> readDesktopEntry(const std::string& location) {
    int raw = -1;
    // Symbolic links are followed here, unlike in metadataData().
    raw = retryOpen(location.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) return std::nullopt;
    UniqueFd file(raw);
    struct stat status {};
    // The check is made on the open descriptor, so it describes the very file that is read even if
    // the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > desktopEntryLimit) return std::nullopt;
    // Asking for one byte more than the limit shows when a file has grown since the size check: it
    // is refused, not cut short.
    auto data = BoundedRead::fromDescriptor(file.get(), desktopEntryLimit + 1);
    if (!data || data->size() > desktopEntryLimit) return std::nullopt;
    return std::move(*data);
}

// The unlocalised Name of the [Desktop Entry] group, with the escapes of
// the freedesktop.org Desktop Entry specification (\s \n \t \r \\) applied.
std::optional<std::string> desktopEntryName(std::string_view text) {
    bool inGroup = false;
    std::size_t start = 0;
    // A last line without a newline sets start to size + 1, which ends the loop. Text ending in a
    // newline gives one more, empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Drops the carriage return of CRLF files, which would otherwise spoil the group
        // comparison and end up in the name.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches this off again, so a Name in a later group is not
            // taken.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        // The key has to match exactly, which passes over localised keys such as "Name[de]".
        if (key != "Name") continue;
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        std::string out = unescapeDesktopValue(value);
        // The first Name decides: if it is empty or not valid UTF-8 there is no search for
        // another, and displayApp() falls back to the file's stem.
        if (out.empty() || !Unicode::isValidUTF8(out)) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

} // namespace

std::string SpotDiscovery::displayApp(const std::string& location) {
    // Anything that is not a readable desktop entry falls through to the stem. An application
    // bundle is a directory, so "Example.app" is shown as "Example".
    if (std::optional<std::string> text = readDesktopEntry(location))
        if (std::optional<std::string> name = desktopEntryName(*text)) return *name;
    return stemOf(FSPath::name(location));
}

// MARK: - Reading small files

std::optional<std::string> SpotDiscovery::metadataData(const std::string& path, std::int64_t maxBytes) const {
    // Reading a file whose content is held by a cloud provider can trigger its download, so
    // nothing is read unless that has been turned off, and paths managed by a provider are refused
    // as well.
    if (!scanner_.materializationDisabled) return std::nullopt;
    if (gate_.providerManaged(path)) return std::nullopt;
    // The metadata look and the open both go through this one descriptor, so they refer to the
    // same folder even if the path above it changes.
    auto parent = FSPath::openDirectory(FSPath::parent(path));
    if (!parent) return std::nullopt;
    const std::string name = FSPath::name(path);
    auto entry = FileMetadata::at(name, parent->get());
    if (!entry || !entry->isRegular() || entry->isDataless()) return std::nullopt;

    int raw = -1;
    // A symbolic link as last component makes the open fail, and O_NONBLOCK keeps it from hanging
    // should the entry have become a FIFO.
    raw = retryOpenat(parent->get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) return std::nullopt;
    UniqueFd file(raw);
    auto opened = FileMetadata::of(file.get());
    // Repeats the checks on the opened file: an entry swapped between the look and the open no
    // longer matches and yields nothing.
    if (!opened || !opened->sameEntry(*entry) || opened->isDataless() || opened->logical > maxBytes)
        return std::nullopt;

    std::string data;
    char chunk[chunkSize];
    for (;;) {
        // Time is checked before each chunk, and running out discards what was read, so a caller
        // never gets part of a file.
        if (!budget_.checkTime()) return std::nullopt;
        const ssize_t got = retryRead(file.get(), chunk, sizeof chunk);
        if (got < 0) return std::nullopt;
        if (got == 0) return data;
        // The file may grow while it is read, so the total is checked before each append. With a
        // limit of 16384, four full chunks of 4096 fit exactly and one further byte makes the
        // result empty.
        if (static_cast<std::int64_t>(data.size()) + got > maxBytes) return std::nullopt;
        data.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> SpotDiscovery::metadataText(const std::string& path) const {
    std::optional<std::string> data = metadataData(path, metadataTextLimit);
    if (!data) return std::nullopt;
    return textOfMetadata(*data);
}

std::optional<std::string> SpotDiscovery::textOfMetadata(std::string_view bytes) {
    // ICU's decoding works with 32-bit signed offsets, so a longer input has to be refused before
    // the cast.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // Decode once: scalars with their byte offsets.
    struct Scalar {
        UChar32 c;
        int32_t begin, end;
    };
    std::vector<Scalar> scalars;
    for (int32_t i = 0; i < length;) {
        const int32_t begin = i;
        UChar32 c = 0;
        U8_NEXT(text, i, length, c);
        if (c < 0) return std::nullopt; // not valid UTF-8
        scalars.push_back({c, begin, i});
    }
    // first and last bound a half-open range over the characters that the two loops shrink from
    // both ends.
    std::size_t first = 0, last = scalars.size();
    while (first < last && Unicode::isWhiteSpace(static_cast<char32_t>(scalars[first].c))) ++first;
    while (last > first && Unicode::isWhiteSpace(static_cast<char32_t>(scalars[last - 1].c))) --last;
    // Empty input and input of white space alone both end here, so a returned text is never empty.
    if (first == last) return std::nullopt;
    for (std::size_t k = first; k < last; ++k) {
        const int8_t type = u_charType(scalars[k].c);
        // The test runs after trimming, so a final newline does no harm while one in the middle is
        // refused: " main\n" gives "main", "a\nb" gives nothing.
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return std::nullopt;
    }
    // The cut uses byte offsets, not character counts: in " é\n" the kept character spans bytes 1
    // to 3, so two bytes are returned.
    return std::string(bytes.substr(static_cast<std::size_t>(scalars[first].begin),
                                    static_cast<std::size_t>(scalars[last - 1].end - scalars[first].begin)));
}

} // namespace bw
