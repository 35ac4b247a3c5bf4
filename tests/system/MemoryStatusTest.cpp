#include "system/MemoryStatus.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "model/BWJSON.hpp"
#include "system/FixedCommand.hpp"

namespace bw {
namespace {

TEST(MemoryPressure, KernelLevels) {
    const std::pair<std::int32_t, std::optional<MemoryPressure>> cases[] = {
        {1, MemoryPressure::normal}, {2, MemoryPressure::warning}, {4, MemoryPressure::critical},
        {0, std::nullopt},           {3, std::nullopt},            {5, std::nullopt},
        {-1, std::nullopt},
    };
    for (auto [level, expected] : cases) EXPECT_EQ(memoryPressure(level), expected) << level;
}

TEST(MemoryStatus, JsonLeavesAbsentFiguresOut) {
    MemoryStatus bare{Date::fromEpoch(1772357405), std::nullopt, 8589934592, std::nullopt, std::nullopt};
    auto text = BWJSON::encode(bare);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"installedBytes":8589934592,"sampledAt":"2026-03-01T09:30:05Z"})");
    auto back = BWJSON::decode<MemoryStatus>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bare);

    MemoryStatus full{Date::fromEpoch(1772357405), MemoryPressure::critical, 100, 20, 30};
    auto fullText = BWJSON::encode(full);
    ASSERT_TRUE(fullText.ok());
    EXPECT_EQ(*fullText, R"({"compressedBytes":20,"installedBytes":100,"pressure":"critical",)"
                         R"("sampledAt":"2026-03-01T09:30:05Z","swapUsedBytes":30})");
    EXPECT_EQ(*BWJSON::decode<MemoryStatus>(*fullText), full);

    EXPECT_FALSE(BWJSON::decode<MemoryStatus>(R"({"sampledAt":"2026-03-01T09:30:05Z"})").ok());
    EXPECT_FALSE(BWJSON::decode<MemoryStatus>(R"({"installedBytes":1})").ok());
    EXPECT_FALSE(BWJSON::decode<MemoryStatus>(
                     R"({"installedBytes":1,"sampledAt":"2026-03-01T09:30:05Z","pressure":"severe"})")
                     .ok());
}

TEST(MemoryStatus, EachFigureIsIndependent) {
    // No zswap and no zram: compressed memory is absent while pressure and swap stay.
    MemoryCounters c;
    c.totalBytes = 4096;
    c.swapTotalBytes = 1000;
    c.swapFreeBytes = 400;
    c.stall = MemoryStall{20.0, 1.0};
    MemoryStatus s = MemoryReader::status(c, Date::fromEpoch(5));
    EXPECT_EQ(s, (MemoryStatus{Date::fromEpoch(5), MemoryPressure::warning, 4096, std::nullopt, 600}));

    // Only pressure unreadable, and swap figures that contradict each other.
    c.stall.reset();
    c.swapFreeBytes = 2000;
    c.zramStoredBytes = 7;
    c.zswappedBytes = 3;
    s = MemoryReader::status(c, Date::fromEpoch(5));
    EXPECT_EQ(s, (MemoryStatus{Date::fromEpoch(5), std::nullopt, 4096, 10, std::nullopt}));

    // Without /proc/meminfo the installed memory still comes from the system.
    EXPECT_GT(MemoryReader::status(MemoryCounters{}, Date::fromEpoch(5)).installedBytes, 0u);
}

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
    auto between = [](std::uint64_t v, std::uint64_t a, std::uint64_t b) { return v >= std::min(a, b) && v <= std::max(a, b); };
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
            std::cerr << "free: total " << free.total << " swap used " << free.swapUsed << "; readings: "
                      << before.installedBytes << "/" << after.installedBytes << ", " << *before.swapUsedBytes << "/"
                      << *after.swapUsedBytes << "\n";
    }
    EXPECT_TRUE(agreed);

    bool kernelHasPressure = MemoryCounters::read().stall.has_value();
    EXPECT_EQ(MemoryReader::read().pressure.has_value(), kernelHasPressure);
}

} // namespace
} // namespace bw
