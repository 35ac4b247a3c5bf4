#pragma once
// The fixed path rules that say which places are never touched, whatever the
// user selects: the operating system and its private data, other
// applications' private data and containers (except their caches for the
// cache spots and Mail's downloads for the Mail downloads spot), photo
// libraries, Git metadata, Trash folders, staged system updates, Brimwell's
// own support folder, coding agents' credentials, and files anywhere whose
// names hold secrets or histories (CredentialRules::secretName; the agents'
// sessions judge their own transcripts). The safety gate asks it
// for whole items, for every walked entry and for put-back destinations.

#include "model/EnginePaths.hpp"
#include "spots/AgentFiles.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace bw {

class ProtectedPaths {
public:
    // Expands the protected roots once with the engine paths.
    explicit ProtectedPaths(const EnginePaths& paths);

    // True when the path may not be touched on behalf of the spot. Reads
    // nothing from disk; the directory flag does not change the answer.
    bool denied(std::string_view path, bool isDirectory, std::string_view spotID) const;
    // The same with the path's policy key (FSPath::policy(path)) already
    // made, as a walk keeps it for every entry.
    bool denied(std::string_view path, std::string_view key, bool isDirectory, std::string_view spotID) const;

    // The rules narrowed once for the entries strictly below one walk's root
    // (`rootPath` and its key). The walk refuses an entry these rules deny
    // and never descends into it, so below a root that passed, an entry
    // whose key extends its folder's by one component passed every rule
    // that looks at one component or at containment, except for its own last
    // component and the protected roots below the root. Where a rule looks
    // further (the system volume, Mail, containers, agents' folders with
    // rules of their own), the narrowing keeps the whole rule set.
    class Below {
    public:
        bool narrowed() const { return !whole_; }

    private:
        friend class ProtectedPaths;
        bool whole_ = true;
        std::vector<std::string_view> roots_; // protected roots below the walk's root (views into the rules)
    };
    Below below(std::string_view rootPath, std::string_view rootKey) const;
    // denied() for an entry strictly below the root of `scope` whose key is
    // its folder's key followed by one component.
    bool deniedBelow(const Below& scope, std::string_view path, std::string_view key, bool isDirectory,
                     std::string_view spotID) const;

private:
    std::vector<std::string> rootKeys_;
    CredentialRules credentials_;
    std::string mailKey_;
    std::string mailDownloadsKey_;
    std::vector<std::string> containerKeys_;
};

} // namespace bw
