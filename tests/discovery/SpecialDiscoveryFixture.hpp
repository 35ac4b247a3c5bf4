#pragma once
// A fixture home with its scanner and gate, and the discovery of one catalog
// spot over it, for the tests of the layouts that read other tools' storage.

#include "discovery/SpotDiscovery.hpp"
#include "scan/ScanFixture.hpp"
#include "spots/SpotCatalog.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bw::test {

inline constexpr const char* deviceUuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

class SpecialDiscovery : public ::testing::Test {
protected:
    test::ScanFixture fx;
    std::unique_ptr<ScanBudget> budget;

    std::vector<Candidate> discover(const std::string& spotID) {
        budget = std::make_unique<ScanBudget>(WalkLimits::discovery());
        const SpotDiscovery discovery(*fx.scanner, *fx.gate, fx.mounts, *budget);
        return discovery.candidates(*SpotCatalog::find(spotID));
    }
    std::vector<std::string> relativePaths(const std::vector<Candidate>& found) const {
        std::vector<std::string> out;
        for (const Candidate& c : found) out.push_back(c.path.substr(fx.home().size() + 1));
        return out;
    }
};

} // namespace bw::test
