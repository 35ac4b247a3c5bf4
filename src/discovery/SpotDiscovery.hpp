#pragma once
// Discovery turns one catalog row into the concrete candidates of its spot:
// the folders and files the scanner then walks, measures and offers. It only
// reads: roots that are missing, refused or unreadable give fewer candidates,
// and every refusal is counted in the shared budget, whose coverage the
// caller reports. Nothing here throws or holds state between calls.
//
// One context serves one run (a scan's spot, or the recheck before a Trash
// move) on the caller's thread:
//   SpotDiscovery discovery(scanner, gate, mounts, budget);
//   std::vector<Candidate> found = discovery.candidates(spot);

#include "model/FSPath.hpp"
#include "model/FileIdentity.hpp"
#include "model/FileMetadata.hpp"
#include "spots/Candidate.hpp"
#include "spots/SpotDefinition.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bw {

struct Scanner;
class SafetyGate;
class ScanBudget;

class SpotDiscovery {
public:
    // Turns a walked entry into a candidate, or nothing to walk on below it.
    using CandidateRuleFunction = std::function<std::optional<Candidate>(const std::string&, const FileMetadata&)>;

    // The lower-cased extensions of photo libraries, in order.
    static const std::vector<std::string>& photoLibraryExtensions();

    SpotDiscovery(const Scanner& scanner, const SafetyGate& gate, const FSPath::MountSet& mounts, ScanBudget& budget)
        : scanner_(scanner), gate_(gate), mounts_(mounts), budget_(budget) {}

    const Scanner& scanner() const { return scanner_; }
    const SafetyGate& gate() const { return gate_; }
    const FSPath::MountSet& mounts() const { return mounts_; }
    ScanBudget& budget() const { return budget_; }

    // The candidates of a spot, in the order its layout gives.
    std::vector<Candidate> candidates(const SpotDefinition& spot) const;

    // Application caches: the user's cache folder, then the containers and
    // group containers folders.
    std::vector<Candidate> appCaches(const std::vector<std::string>& roots) const;
    // The cache folders of the known browsers' profiles.
    std::vector<Candidate> browserCaches() const;
    // The version folders of one device-support root; the newest is listed
    // with a veto.
    std::vector<Candidate> deviceSupport(const std::string& root) const;
    // A bounded walk below `root` collecting what `rule` turns into
    // candidates (and not walking below them), in walk order.
    std::vector<Candidate> descendants(const std::string& root, std::int64_t limit, const std::string& spotID,
                                       bool report, const CandidateRuleFunction& rule) const;

    // Project build folders (`worktrees` false) or Git worktrees (true) below
    // the roots, sorted by path. Git is never run: its small files are read.
    std::vector<Candidate> projects(const std::vector<std::string>& roots, bool worktrees) const;
    // The registered linked worktrees of the main checkout `checkout` that lie
    // under one of the roots.
    std::vector<Candidate> linkedWorktrees(const std::string& checkout, const std::vector<std::string>& roots) const;
    // Whether worktree `worktree` and administrative folder `admin` name each other.
    bool worktreeIsRegistered(const std::string& worktree, const std::string& admin) const;

    // The name an application is shown under, from its desktop entry's Name
    // (the entry's file name without extension when there is none).
    static std::string displayApp(const std::string& location);

    // The whole content of a small regular file, read without following links
    // through its opened parent, in 4,096-byte chunks with a time check before
    // each; nothing on any failure, above `maxBytes`, or while reading could
    // download a cloud file.
    std::optional<std::string> metadataData(const std::string& path, std::int64_t maxBytes) const;
    // metadataData with 16,384 bytes, as trimmed UTF-8 text without control
    // or format characters; nothing when empty.
    std::optional<std::string> metadataText(const std::string& path) const;
    static std::optional<std::string> textOfMetadata(std::string_view bytes);

    // Layouts discovered by specialised readers (model stores, unavailable
    // simulators, agent sessions and agent browser downloads). Until those
    // readers exist here, each records why the source could not be read and
    // gives nothing.
    std::vector<Candidate> models(const std::vector<std::string>& roots) const;
    std::vector<Candidate> unavailableSimulators(const std::vector<std::string>& roots) const;
    std::vector<Candidate> agentCandidates(bool browsers) const;

private:
    // The full paths of a folder's entries in ascending order.
    std::vector<std::string> listChildren(const std::string& root, bool allowMountRoot) const;
    std::vector<std::string> listChildren(const std::vector<std::string>& roots, bool allowMountRoot) const;
    // The newest of the folders, by the device-support ordering.
    struct VersionFolder {
        std::string path;
        Date modified;
    };
    static bool versionBefore(const VersionFolder& a, const VersionFolder& b);

    const Scanner& scanner_;
    const SafetyGate& gate_;
    const FSPath::MountSet& mounts_;
    ScanBudget& budget_;
};

} // namespace bw
