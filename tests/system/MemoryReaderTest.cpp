#include "system/FixedCommand.hpp"
#include "system/MemoryStatus.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace bw {
namespace {

// "Mem:" total and "Swap:" used from `free -b`.
struct FreeFigures {
    std::uint64_t total = 0, swapUsed = 0;
};

FreeFigures runFree() {
    auto out = FixedCommand{"/usr/bin/free", {"-b"}}.run(10);
    EXPECT_TRUE(out.ok());
    FreeFigures f;
    if (!out.ok()) return f;
    std::istringstream lines(out->text());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string label;
        std::uint64_t a = 0, b = 0;
        fields >> label >> a >> b;
        if (label == "Mem:") f.total = a;
        if (label == "Swap:") f.swapUsed = b;
    }
    return f;
}

TEST(MemoryReader, AgreesWithFreeOnThisMachine) {
    auto between = [](std::uint64_t v, std::uint64_t a, std::uint64_t b) {
        return v >= std::min(a, b) && v <= std::max(a, b);
    };
    // free must fall between two readings taken around it; swap in use can
    // move up and back down in between on a busy machine, so a few tries.
    bool agreed = false;
    for (int attempt = 0; attempt < 3 && !agreed; ++attempt) {
        auto before = MemoryReader::read();
        FreeFigures free = runFree();
        auto after = MemoryReader::read();
        ASSERT_GT(free.total, 0u);
        ASSERT_TRUE(before.swapUsedBytes && after.swapUsedBytes);
        EXPECT_LE(before.sampledAt, after.sampledAt);
        agreed = between(free.total, before.installedBytes, after.installedBytes) &&
                 between(free.swapUsed, *before.swapUsedBytes, *after.swapUsedBytes);
        if (!agreed)
            std::cerr << "free: total " << free.total << " swap used " << free.swapUsed
                      << "; readings: " << before.installedBytes << "/" << after.installedBytes << ", "
                      << *before.swapUsedBytes << "/" << *after.swapUsedBytes << "\n";
    }
    EXPECT_TRUE(agreed);

    bool kernelHasPressure = MemoryCounters::read().stall.has_value();
    EXPECT_EQ(MemoryReader::read().pressure.has_value(), kernelHasPressure);
}

} // namespace
} // namespace bw
