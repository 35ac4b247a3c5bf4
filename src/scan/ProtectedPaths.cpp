#include "scan/ProtectedPaths.hpp"

#include "model/FSPath.hpp"
#include "platform/AsciiCase.hpp"
#include "spots/PolicyKeys.hpp"

#include <array>
#include <cstring>

namespace bw {

namespace {

// Component rules on the policy key: Git metadata, photo libraries, volume
// Trash folders and staged system updates, wherever they lie. Every such name
// ends in "y" or starts with "." or "c"; the walk asks this of every entry,
// so other names go after two byte tests.
bool deniedComponent(std::string_view part) {
    if (part.empty()) return false;
    if (part.back() == 'y' && (part.ends_with(".photoslibrary") || part.ends_with(".photolibrary") ||
                               part.ends_with(".aplibrary") || part.ends_with(".migratedphotolibrary")))
        return true;
    if (part.front() == 'c') {
        constexpr std::string_view staged = "com.apple.os.update";
        return part.size() >= staged.size() && std::memcmp(part.data(), staged.data(), staged.size()) == 0;
    }
    if (part.front() != '.') return false;
    if (part == ".git" || part == ".trashes" || part == ".trash") return true;
    // A volume's own Trash folder of the freedesktop.org Trash specification: .Trash-<uid>.
    return part.starts_with(".trash-") && part.size() > 7 &&
           part.find_first_not_of("0123456789", 7) == std::string_view::npos;
}

std::string keyOf(const std::string& path) { return FSPath::policy(path); }

// Secrets and histories are never touched on behalf of a spot, except by the
// agents' sessions, whose own rules tell a transcript ("chat_history.jsonl")
// from the agents' credentials.
bool keepsSecretsOut(std::string_view spotID) { return spotID != "agents.sessions"; }

// True when the path text is already its own lexical normal form: absolute,
// no empty, "." or ".." component and no trailing slash (what walks hand in).
bool isNormalForm(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool isSystemVolume(std::string_view lowered) { return lowered == "/system" || lowered.starts_with("/system/"); }

// The normal form of the path, lower-cased in ASCII, is /System or lies below it.
bool onSystemVolume(std::string_view path) {
    if (!isNormalForm(path)) return isSystemVolume(asciiLowered(FSPath::normalize(path)));
    return isSystemVolume(asciiLowered(path.substr(0, 8)));
}

// The protected roots as written: "~" is the home folder, other roots are
// placed under the system root. The support folder, the whole home Trash and
// the key rings are added to them when the engine paths are known.
const std::vector<std::string>& protectedRoots() {
    static const std::vector<std::string> table = {
        // The operating system, its private data and other users' shared data.
        "/System",
        "/usr",
        "/bin",
        "/sbin",
        "/private/var/db",
        "/Library",
        // The user's messages, keychains and archived builds, and the Trash.
        "~/Library/Messages",
        "~/Library/Keychains",
        "~/Library/Developer/Xcode/Archives",
        "~/.Trash",
        // The same roles on Linux: libraries, boot files, system configuration,
        // kernel and device file systems, runtime state, packages' private
        // state and the system caches.
        "/lib",
        "/lib32",
        "/lib64",
        "/libx32",
        "/boot",
        "/etc",
        "/proc",
        "/sys",
        "/dev",
        "/run",
        "/var/lib",
        "/var/cache",
    };
    return table;
}

} // namespace

ProtectedPaths::ProtectedPaths(const EnginePaths& paths) : credentials_(paths) {
    auto add = [this](const std::string& root) {
        if (!root.empty()) rootKeys_.push_back(keyOf(root)); // an unknown folder protects nothing, not everything
    };
    for (const std::string& root : protectedRoots()) add(paths.expand(root));
    add(paths.support);
    // The whole home Trash (its items and their info files), not only the items.
    if (!paths.folders.trash.empty()) add(FSPath::parent(paths.folders.trash));
    // The desktop's key rings, the counterpart of ~/Library/Keychains.
    if (!paths.folders.applicationSupport.empty()) add(FSPath::join(paths.folders.applicationSupport, "keyrings"));
    const std::string mail = paths.expand("~/Library/Mail");
    mailKey_ = keyOf(mail);
    mailDownloadsKey_ = keyOf(FSPath::join(mail, "Mail Downloads"));
    containerKeys_.push_back(keyOf(paths.expand("~/Library/Containers")));
    containerKeys_.push_back(keyOf(paths.expand("~/Library/Group Containers")));
}

ProtectedPaths::Below ProtectedPaths::below(std::string_view rootPath, std::string_view rootKey) const {
    Below scope;
    // Only "/" and the system volume itself have entries on the system volume
    // below them; a root not in normal form is left to the whole rules.
    if (!isNormalForm(rootPath) || rootPath == "/" || onSystemVolume(rootPath)) return scope;
    if (!PolicyKeys::collectBelow(rootKey, rootKeys_, scope.roots_)) return scope;
    if (!credentials_.narrowBelow(rootKey, scope.roots_)) return scope;
    if (PolicyKeys::anyComponent(rootKey, deniedComponent) ||
        PolicyKeys::anyComponent(rootKey, CredentialRules::deniedName) ||
        PolicyKeys::anyComponent(rootKey, CredentialRules::secretName)) {
        return scope;
    }
    if (PolicyKeys::overlaps(mailKey_, rootKey)) return scope;
    for (const std::string& root : containerKeys_)
        if (PolicyKeys::overlaps(root, rootKey)) return scope;
    scope.whole_ = false;
    return scope;
}

bool ProtectedPaths::deniedBelow(const Below& scope, std::string_view path, std::string_view key, bool isDirectory,
                                 std::string_view spotID) const {
    if (scope.whole_) return denied(path, key, isDirectory, spotID);
    if (PolicyKeys::anyContains(scope.roots_, key)) return true;
    const std::string_view name = PolicyKeys::lastComponent(key);
    return deniedComponent(name) ||
           (keepsSecretsOut(spotID) ? CredentialRules::heldBackName(name) : CredentialRules::deniedName(name));
}

bool ProtectedPaths::denied(std::string_view path, bool isDirectory, std::string_view spotID) const {
    return denied(path, FSPath::policy(path), isDirectory, spotID);
}

bool ProtectedPaths::denied(std::string_view path, std::string_view key, [[maybe_unused]] bool isDirectory,
                            std::string_view spotID) const {
    // The system volume, by its lexical normal form, so that a spelling
    // through the data volume (/System/Volumes/Data/...) is caught too.
    if (onSystemVolume(path)) return true;

    for (const std::string& root : rootKeys_)
        if (PolicyKeys::contains(root, key)) return true;

    if (credentials_.deniedKey(key)) return true;
    if (keepsSecretsOut(spotID) && PolicyKeys::anyComponent(key, CredentialRules::secretName)) return true;

    if (PolicyKeys::anyComponent(key, deniedComponent)) return true;

    if (PolicyKeys::contains(mailKey_, key)) {
        if (spotID == "mail.downloads") return !PolicyKeys::contains(mailDownloadsKey_, key);
        return true;
    }

    for (const std::string& root : containerKeys_) {
        if (!PolicyKeys::contains(root, key)) continue;
        const auto parts = PolicyKeys::components(std::string_view(key).substr(root.size()));
        if (parts.size() < 4) return true; // the container itself and the two levels below it
        if (parts[1] == "data" && parts[2] == "library" && parts[3] == "caches") {
            if (spotID == "app.caches") return false;
            if (spotID == "browser.cache") return parts[0] != "com.apple.safari";
            return true;
        }
        if (parts[0] == "com.apple.mail" && parts[1] == "data" && parts[2] == "library" && parts[3] == "mail downloads")
            return spotID != "mail.downloads";
        return true;
    }
    return false;
}

} // namespace bw
