// The discovery layouts that read another tool's own storage: local model
// stores (layout ai), the simulator devices that the simulator tool lists as
// unavailable (layout simulators), and the coding agents' sessions and
// browser downloads (layouts agentSessions and agentBrowsers).

#include "discovery/SpotDiscovery.hpp"
#include "model/FSPath.hpp"
#include "platform/TextCase.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/OllamaManifest.hpp"
#include "spots/SimulatorList.hpp"
#include "system/ProcessReader.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace bw {
namespace {

constexpr std::string_view modelsID = "ai.models";
// Bounds how deep the manifest walk goes, so a manifest nested deeper than this yields no
// candidate.
constexpr std::int64_t manifestDepth = 8;
// Upper bound for one tool run, in the same unit as the budget's remaining time, because the
// smaller of the two becomes the timeout.
constexpr double toolTimeLimit = 5;

// The text after the last dot of the name, lower-cased; empty without a dot.
std::string lowerExtension(const std::string& path) {
    // Only the last path component is searched, so a dot in a folder name cannot pass for an
    // extension. "model.GGUF" gives "gguf", and a name ending in a dot gives an empty string, the
    // same as a name without one.
    const std::string name = FSPath::name(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lowerText(std::string_view(name).substr(dot + 1));
}

// Splits a relative path at its slashes and drops empty parts, so doubled or trailing slashes do
// not matter: "a//b/" gives "a" and "b". An empty path gives an empty list.
std::vector<std::string> components(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes the size itself, so a start just past a trailing slash still runs one
    // harmless round; the last part has no slash after it and ends at the size instead.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (end > start) parts.emplace_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Changes only the letters a to z and leaves other bytes alone, so the result does not depend on
// the locale. Simulator folder names go through it before they are looked up in the unavailable
// set.
std::string upperASCII(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

// The roots are positional: 0 is the Ollama store, 1 the Hugging Face hub cache, 2 and 3 the
// lmstudio stores. A list of any other length gives no candidates, so a change to the spot's roots
// must be matched here. The three parts are independent: a missing Ollama store does not stop the
// other two.
std::vector<Candidate> SpotDiscovery::models(const std::vector<std::string>& roots) const {
    std::vector<Candidate> found;
    if (roots.size() != 4) return found;

    // Ollama: every manifest below the manifest folder names a model and its blobs.
    const std::string manifests = FSPath::join(roots[0], "manifests");
    const std::string blobs = FSPath::join(roots[0], "blobs");
    if (budget_.checkTime()) {
        if (const auto probed = scanner_.probe(manifests, budget_)) {
            // The folder counts as a mount when the mount set lists it or when its device differs
            // from its parent's; the walk is told so because its starting point is then already on
            // another volume.
            const bool rootIsMount =
                FSPath::isMount(manifests, mounts_) || probed->file.identity.device != probed->parent.device;
            const WalkResult walked = scanner_.walk(manifests, probed->file, budget_, gate_, mounts_, modelsID,
                                                    {.rootIsMount = rootIsMount, .depthLimit = manifestDepth});
            // The slash is part of the prefix, so what remains of an entry's path is relative and
            // splits straight into the parts the label is made from.
            const std::string prefix = FSPath::normalize(manifests) + "/";
            for (const FootprintEntry& entry : walked.entries) {
                if (!entry.file.isRegular()) continue;
                const auto bytes = metadataData(entry.path, OllamaManifest::maxBytes);
                const auto manifest = bytes ? OllamaManifest::decode(*bytes) : std::nullopt;
                // A manifest that is unreadable, too large or not decodable is counted as refused
                // and passed over; the loop goes on with the next one, so one bad file does not
                // hide the other models.
                if (!manifest) {
                    budget_.skip(SkipReason::accessDenied);
                    continue;
                }
                const auto label =
                    entry.path.starts_with(prefix)
                        ? OllamaManifest::label(components(std::string_view(entry.path).substr(prefix.size())))
                        : std::nullopt;
                if (!label) {
                    budget_.skip(SkipReason::accessDenied);
                    continue;
                }
                std::vector<std::string> blobPaths;
                // A digest that gives no blob name is counted but does not drop the model, so
                // blobPaths may hold fewer paths than the manifest has digests.
                for (const std::string& digest : manifest->digests()) {
                    if (auto name = OllamaManifest::blobName(digest)) blobPaths.push_back(FSPath::join(blobs, *name));
                    else budget_.skip(SkipReason::accessDenied);
                }
                // The veto keeps the model visible without letting it be selected; the owner
                // command built from the same label is carried along instead.
                found.push_back(Candidate{.path = entry.path,
                                          .name = *label,
                                          .veto = SkipReason::notSelectable,
                                          .note = std::string(OllamaManifest::note),
                                          .ownerCommand = OllamaManifest::ownerCommand(*label),
                                          .lastUsed = true,
                                          .blobPaths = std::move(blobPaths)});
            }
        }
    }

    // The Hugging Face hub cache: one folder per model.
    for (const std::string& child : scanner_.children(roots[1], budget_, gate_, mounts_, false, true)) {
        if (FSPath::name(child).starts_with("models--")) found.push_back(Candidate{.path = child, .lastUsed = true});
    }

    // lmstudio stores: model folders inside publisher folders, and loose model files.
    for (std::size_t i = 2; i < 4; ++i) {
        for (const std::string& child : scanner_.children(roots[i], budget_, gate_, mounts_, false, true)) {
            auto meta = FileMetadata::at(child);
            // Two layouts share this level: a folder is taken as a publisher and each of its
            // children becomes a candidate, while anything else is kept only if its extension is
            // gguf in either case.
            if (meta && meta->isDirectory()) {
                for (const std::string& model : scanner_.children(child, budget_, gate_, mounts_, false, true))
                    found.push_back(Candidate{.path = model, .lastUsed = true});
            } else if (lowerExtension(child) == "gguf") {
                found.push_back(Candidate{.path = child, .lastUsed = true});
            }
        }
    }
    return found;
}

// Works through a chain of checks from cheap to costly: the devices folder, the developer folder,
// the simctl tool, the running service, and only then the device list. A failed step before the
// list counts toolMissing and gives nothing. Folders are matched against the list last, so no
// candidate is ever made without a decoded list.
std::vector<Candidate> SpotDiscovery::unavailableSimulators(const std::vector<std::string>& roots) const {
    const Scanner::SimulatorTool& configured = scanner_.simulatorTool;
    auto runTool = [&](const std::string& tool, const std::vector<std::string>& arguments,
                       const std::optional<std::string>& developerDirectory) {
        // The timeout is worked out anew for each run, so the second tool sees what the first one
        // left: with 2 remaining it gets 2, with 60 it gets 5.
        const double timeout = std::min(budget_.remaining(), toolTimeLimit);
        return configured ? configured(tool, arguments, timeout, developerDirectory)
                          : SimulatorList::readTool(tool, arguments, timeout, developerDirectory);
    };
    auto missing = [&] {
        budget_.skip(SkipReason::toolMissing);
        return std::vector<Candidate>{};
    };

    // Without a devices folder no simulator was ever set up: nothing to check.
    if (!roots.empty()) {
        auto folder = FileMetadata::at(roots[0]);
        // Only ENOENT is a quiet, uncounted end. Any other error goes on to the probe below, where
        // a failure is counted.
        if (!folder && folder.error() == ENOENT) return {};
    }
    if (!scanner_.readAppleTools || roots.empty()) return missing();
    const auto devices = scanner_.probe(roots[0], budget_);
    if (!devices || !devices->file.isDirectory()) return missing();

    const auto printed = runTool("/usr/bin/xcode-select", {"-p"}, std::nullopt);
    const auto developer = printed ? SimulatorList::developerFolder(*printed) : std::nullopt;
    if (!developer) return missing();
    // Tested before xcrun is run, because a selected developer folder can lack simctl, as one
    // holding only the command line tools does.
    if (::access(FSPath::join(*developer, "usr/bin/simctl").c_str(), X_OK) != 0) return missing();
    const bool serviceRunning = scanner_.simulatorServiceRunning ? scanner_.simulatorServiceRunning()
                                                                 : ProcessReader::coreSimulatorServiceRunning();
    // The list is never asked for while the service is down: asking would start it.
    if (!serviceRunning) return missing();

    const auto output = runTool("/usr/bin/xcrun", {"simctl", "list", "-j"}, developer);
    const auto list = output ? SimulatorList::decode(*output) : std::nullopt;
    // Here the tool was present but its answer was unusable, so the refusal is counted as
    // accessDenied rather than toolMissing.
    if (!list) {
        budget_.skip(SkipReason::accessDenied);
        return {};
    }
    const std::set<std::string> unavailable = list->unavailable();
    std::vector<Candidate> found;
    for (const std::string& root : roots) {
        for (const std::string& child : scanner_.children(root, budget_, gate_, mounts_, false, true)) {
            // The lookup is exact, so it relies on the list's identifiers being upper-case; a
            // folder whose name is not in the unavailable set is left out.
            if (unavailable.contains(upperASCII(FSPath::name(child)))) found.push_back(Candidate{.path = child});
        }
    }
    return found;
}

} // namespace bw
