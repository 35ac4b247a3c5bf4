#pragma once
// A discovery context over a fixture home: the scanner, a gate built from
// the same paths and settings, the mount set and a discovery budget.

#include "discovery/SpotDiscovery.hpp"
#include "scan/SafetyGate.hpp"
#include "scan/ScanBudget.hpp"
#include "scan/Scanner.hpp"
#include "spots/FixtureHome.hpp"
#include "spots/SpotCatalog.hpp"

#include <map>
#include <memory>
#include <stdexcept>

namespace bw::test {

inline constexpr double oneDay = 86400; // seconds

inline const SpotDefinition& catalogSpot(const char* id) {
    const SpotDefinition* found = SpotCatalog::find(id);
    if (!found) throw std::runtime_error(std::string("no spot ") + id);
    return *found;
}

struct DiscoveryFixture {
    FixtureHome fixture;
    Date now = Date::fromEpoch(1'800'000'000);
    BWSettings settings;
    std::map<std::string, std::string> installed; // bundle identifier -> desktop entry

    Scanner scanner() const {
        Scanner s(fixture.paths(), settings, {}, now, WalkLimits());
        auto apps = installed;
        s.appURL = [apps](const std::string& id) -> std::optional<std::string> {
            auto it = apps.find(id);
            if (it == apps.end()) return std::nullopt;
            return it->second;
        };
        return s;
    }

    // Runs discovery of one spot with a fresh context; the budget stays for inspection.
    std::vector<Candidate> discover(const SpotDefinition& spot) {
        scanner_ = std::make_unique<Scanner>(scanner());
        gate_.reset();
        budget_.reset();
        return context().candidates(spot);
    }
    std::vector<Candidate> discover(const char* id) { return discover(catalogSpot(id)); }

    // The context of the current run; pieces not made yet are made now.
    SpotDiscovery context() {
        if (!scanner_) scanner_ = std::make_unique<Scanner>(scanner());
        if (!gate_) {
            gate_ = std::make_unique<SafetyGate>(SafetyGate::Policy(settings, scanner_->paths));
            mounts_ = FSPath::mountPaths();
        }
        if (!budget_) budget_ = std::make_unique<ScanBudget>(WalkLimits::discovery());
        return SpotDiscovery(*scanner_, *gate_, mounts_, *budget_);
    }
    ScanBudget& budget() { return *budget_; }

    std::unique_ptr<Scanner> scanner_;
    std::unique_ptr<SafetyGate> gate_;
    FSPath::MountSet mounts_;
    std::unique_ptr<ScanBudget> budget_;
};

inline std::vector<std::string> pathsOf(const std::vector<Candidate>& candidates) {
    std::vector<std::string> out;
    for (const Candidate& c : candidates) out.push_back(c.path);
    return out;
}

} // namespace bw::test
