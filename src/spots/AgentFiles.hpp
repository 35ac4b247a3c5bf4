#pragma once
// What Brimwell knows of coding agents' own folders: the session and browser
// roots, the notes their candidates carry, what a session is, and the
// never-touch rule for the agents' credentials, configuration, memory,
// skills, plugins and key files, which the safety gate applies to every path
// of every spot. Discovery finds the sessions (SpotDiscovery::agentCandidates)
// and WalkedSession judges a session's walk.

#include "model/EnginePaths.hpp"
#include "model/FileMetadata.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct AgentFiles {
    // The roots of the "agents.sessions" and "agents.browsers" catalog rows.
    static const std::vector<std::string>& sessionRoots();
    static const std::vector<std::string>& browserRoots();

    static constexpr std::string_view sessionNote = "Agents can no longer resume these sessions.";
    static constexpr std::string_view browserNote = "The tool downloads them again when needed.";

    // Names (lower-cased) never offered or entered under a session root.
    static constexpr std::array<std::string_view, 3> excludedNames = {"memory", ".env", "claude.md"};
    // Files beside a conversation database that show its tool has it open.
    static constexpr std::array<std::string_view, 3> sidecarSuffixes = {"-wal", "-shm", "-journal"};

    // True when the path is never to be touched, in any spot.
    static bool denied(std::string_view path, const EnginePaths& paths);
    // True when a file name looks like credentials or configuration
    // (settings.json, config.toml, auth.json, tokens.db, api_token.txt).
    static bool credentialOrConfig(std::string_view name);
    // The lower-cased components of the path below a root written with "~/",
    // or nothing when the path is not strictly below it.
    static std::optional<std::vector<std::string>> relative(std::string_view path, std::string_view root,
                                                            const EnginePaths& paths);

    // The lower-cased last component of a path, as the name rules take it.
    static std::string lowerName(std::string_view path);
    // True for one of excludedNames; `lowerName` is already lower-cased.
    static bool excludedName(std::string_view lowerName);
    // How many folder levels below a session root discovery looks into
    // (0 for any other root).
    static int searchDepth(std::string_view sessionRoot);

    // Whether the entry (its status taken without following links) is one
    // session of a coding agent: a transcript, log or conversation file or a
    // session folder, by the rule of the session root it lies under. Reads
    // metadata only (a session folder's marker entry, a database's sidecars).
    static bool isSession(std::string_view path, const FileMetadata& file, const EnginePaths& paths);
};

// The never-touch rule of AgentFiles::denied with its roots expanded once, for
// callers that ask for many paths (the safety gate asks for every walked entry).
class CredentialRules {
public:
    explicit CredentialRules(const EnginePaths& paths);

    bool denied(std::string_view path) const;
    // The same for a path already turned into its FSPath::policy key.
    bool deniedKey(std::string_view policyKey) const;

    // The rule that looks at one component of a key wherever it lies: key,
    // certificate and environment files.
    static bool deniedName(std::string_view part);
    // A lower-cased name that holds a secret or a history wherever it lies:
    // tokens ("token", "stored_tokens"), credentials ("credentials*",
    // "credential*"), SSH keys ("id_*"), ".netrc", histories ("*history*",
    // "*histfile*"), and names with one of the credential words ("auth",
    // "oauth", "credentials", "token", "tokens", "secrets") as a whole word.
    // "tokenizer.json" is none of them.
    static bool secretName(std::string_view part);
    // deniedName or secretName: a name that a folder offered whole may not hold.
    static bool heldBackName(std::string_view part) { return deniedName(part) || secretName(part); }
    // For the entries strictly below `rootKey` when every component up to
    // it has passed: appends to `roots` the agents' protected roots that
    // lie below it, so that deniedName of an entry's own last component and
    // containment in those roots give deniedKey's answer. False when that
    // does not hold there (an agent folder with rules of its own is at,
    // above or below the root, or a protected root holds the root): then
    // only deniedKey answers.
    bool narrowBelow(std::string_view rootKey, std::vector<std::string_view>& roots) const;

private:
    std::vector<std::string> protectedKeys_; // agents' protected roots
    std::string claudeKey_;
    std::string codexKey_;
    std::vector<std::string> scanKeys_; // roots whose every component is checked for credential names
};

} // namespace bw
