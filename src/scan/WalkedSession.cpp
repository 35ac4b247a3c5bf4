/*
 * Judges a coding-agent session from the entries a walk has stored, without walking again. The
 * session's own entry must pass AgentFiles::isSession, then one unfit entry below it rejects the
 * whole session. Both functions need the session itself first, which is the order the walk stores.
 */
#include "scan/WalkedSession.hpp"

#include "model/FSPath.hpp"
#include "spots/AgentFiles.hpp"
#include "spots/PolicyKeys.hpp"

#include <algorithm>

namespace bw {

namespace {

// The shapes a claude session folder may hold, relative to the folder.
bool claudeFolderShape(const std::vector<std::string_view>& parts, const FileMetadata& file) {
    if (parts.size() == 1) return (parts[0] == "tool-results" || parts[0] == "subagents") && file.isDirectory();
    // Nothing deeper than two levels passes: subagents/agent-7.meta.json does,
    // subagents/x/agent-7.jsonl has three parts and does not.
    if (parts.size() != 2 || !file.isRegular()) return false;
    if (parts[0] == "tool-results") return true;
    if (parts[0] != "subagents") return false;
    const std::string name = FSPath::policy(parts[1]);
    return name.starts_with("agent-") && (name.ends_with(".jsonl") || name.ends_with(".meta.json"));
}

} // namespace

bool WalkedSession::valid(std::string_view path, const std::vector<FootprintEntry>& entries, const EnginePaths& paths) {
    if (entries.empty() || !AgentFiles::isSession(path, entries.front().file, paths)) return false;
    const bool anyFile =
        std::any_of(entries.begin(), entries.end(), [](const FootprintEntry& e) { return e.file.isRegular(); });
    if (!anyFile) return false;
    // A lone entry is the session file itself, already checked by isSession.
    if (entries.size() == 1) return true;

    const CredentialRules rules(paths);
    const bool claudeFolder =
        entries.front().file.isDirectory() && AgentFiles::relative(path, "~/.claude/projects", paths);
    // A path ending in a slash would give a double slash here, and a claude folder's entries would
    // then fail the prefix test.
    const std::string prefix = std::string(path) + "/";
    for (auto it = entries.begin() + 1; it != entries.end(); ++it) {
        const std::string name = AgentFiles::lowerName(it->path);
        if (AgentFiles::credentialOrConfig(name) || AgentFiles::excludedName(name) || rules.denied(it->path))
            return false;
        if (!it->file.isRegular() && !it->file.isDirectory()) return false;
        if (!claudeFolder) continue;
        // Must come before the substr below, which cuts by length alone.
        if (!std::string_view(it->path).starts_with(prefix)) return false;
        if (!claudeFolderShape(PolicyKeys::components(std::string_view(it->path).substr(prefix.size())), it->file))
            return false;
    }
    return true;
}

Date WalkedSession::newest(const WalkResult& walk) {
    const std::vector<FootprintEntry>& entries = walk.entries;
    if (entries.empty()) return WalkResult::distantPast;
    // Dates of nested folders are left out, unlike in walk.newest: session folder 100, subfolder
    // 300 and file 200 give 200.
    Date latest = entries.front().file.modified;
    for (const FootprintEntry& entry : entries)
        if (entry.file.isRegular() && entry.file.modified > latest) latest = entry.file.modified;
    return latest;
}

} // namespace bw
