// The discovery of the agents' rows: old sessions below the session roots,
// depth first, a session never entered, and the browser downloads roots whole.

#include "discovery/SpotDiscovery.hpp"
#include "model/FSPath.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/AgentFiles.hpp"

namespace bw {

namespace {

// Depth-first search for sessions below one folder of a session root.
class SessionSearch {
public:
    explicit SessionSearch(const SpotDiscovery& discovery)
        : discovery_(discovery), scanner_(discovery.scanner()), budget_(discovery.budget()), rules_(scanner_.paths) {}

    // Examines the children of `folder` and enters subfolders up to `depth` levels further down:
    // with 0 the children are tested but none is entered, with 1 the grandchildren are tested too.
    // A negative depth never reaches 0, so it sets no limit.
    void descend(const std::string& folder, int depth) {
        const std::vector<std::string> children =
            scanner_.children(folder, budget_, discovery_.gate(), discovery_.mounts(), false, false);
        for (const std::string& child : children) {
            if (budget_.stopped()) break;
            // Denied, credential and excluded names drop out on their path alone, before the probe
            // looks at the file.
            if (rules_.denied(child)) continue;
            const std::string name = FSPath::name(child);
            if (AgentFiles::credentialOrConfig(name) || AgentFiles::excludedName(AgentFiles::lowerName(child)))
                continue;
            const auto probed = scanner_.probe(child, budget_);
            if (!probed) continue;
            // Has to come before the session test and the descent, so that a folder whose content
            // is not on disk is counted as a skip and never listed.
            if (scanner_.isNotDownloaded(child, probed->file)) {
                budget_.skip(SkipReason::dataless);
                continue;
            }
            if (AgentFiles::isSession(child, probed->file, scanner_.paths)) {
                found.push_back(Candidate{
                    .path = child, .rule = CandidateRule::agentSession, .note = std::string(AgentFiles::sessionNote)});
                continue;
            }
            if (probed->file.isDirectory() && depth != 0) descend(child, depth - 1);
        }
    }

    std::vector<Candidate> found;

private:
    const SpotDiscovery& discovery_;
    const Scanner& scanner_;
    ScanBudget& budget_;
    // Built from scanner_.paths, so it must stay declared after scanner_: members are initialised
    // in the order of declaration.
    const CredentialRules rules_;
};

} // namespace

std::vector<Candidate> SpotDiscovery::agentCandidates(bool browsers) const {
    const SpotDiscovery& discovery = *this;
    const Scanner& scanner = discovery.scanner();
    if (browsers) {
        // Looked up whatever the budget's state: one probe per root.
        std::vector<Candidate> found;
        for (const std::string& root : AgentFiles::browserRoots()) {
            const std::string path = scanner.paths.expand(root);
            const auto probed = scanner.probe(path, discovery.budget());
            if (!probed || !probed->file.isDirectory()) continue;
            found.push_back(Candidate{
                .path = path, .rule = CandidateRule::agentBrowser, .note = std::string(AgentFiles::browserNote)});
        }
        return found;
    }
    // One search serves all session roots, so its candidates come out in the order of the roots,
    // and within a root in the order of the walk.
    SessionSearch search(discovery);
    for (const std::string& root : AgentFiles::sessionRoots()) {
        if (discovery.budget().stopped()) continue;
        search.descend(scanner.paths.expand(root), AgentFiles::searchDepth(root));
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole vector
    // would be copied.
    return std::move(search.found);
}

} // namespace bw
