/*
 * Checks three figures derived from a volume's capacity, available and free bytes, one table row
 * per reading. Implausible readings must give no value for the first two figures, while the
 * estimate always yields a number.
 */
#include "model/DiskStatus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace bw {
namespace {

using Bytes = std::optional<std::int64_t>;

// An empty optional in reported or other means the figure must be withheld, which differs from a
// reported 0.
struct VolumeCase {
    const char* what;
    std::int64_t capacity, available, freeNow;
    std::optional<bool> unavailable;
    Bytes reported, other;
    std::int64_t purgeable;
};

TEST(VolumeStatus, DerivedFigures) {
    constexpr auto none = std::nullopt;
    // The estimate is available minus free, held between 0 and the 64-bit maximum: 200 - 150 = 50,
    // 200 - 250 gives 0, and 200 - (-10) = 210. It ignores the unavailable flag and the capacity,
    // so 501 - 100 = 401 stands although 501 exceeds 500.
    const VolumeCase cases[] = {
        {"ordinary reading", 500, 200, 150, none, 200, 50, 50},
        {"explicitly not unavailable", 500, 200, 150, false, 200, 50, 50},
        {"placeholder flag", 500, 200, 150, true, none, none, 50},
        {"placeholder volume", 0, 0, 0, true, none, none, 0},
        {"zero capacity", 0, 0, 0, none, none, none, 0},
        {"negative capacity", -5, 0, 0, none, none, none, 0},
        {"available equals capacity", 500, 500, 100, none, 500, 400, 400},
        {"available of -1", 500, -1, 0, none, none, none, 0},
        {"available above capacity", 500, 501, 100, none, none, none, 401},
        {"free above available", 500, 200, 250, none, 200, none, 0},
        {"free equals available", 500, 200, 200, none, 200, 0, 0},
        {"negative free", 500, 200, -10, none, 200, none, 210},
        {"difference beyond 64 bits", 500, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::min(), none, none, none, std::numeric_limits<std::int64_t>::max()},
    };
    for (const VolumeCase& c : cases) {
        VolumeStatus volume{"Disk", c.capacity, c.available, c.freeNow, Date::fromEpoch(0), c.unavailable};
        EXPECT_EQ(volume.reportedAvailable(), c.reported) << c.what;
        EXPECT_EQ(volume.otherAvailableSpace(), c.other) << c.what;
        EXPECT_EQ(volume.purgeableEstimate(), c.purgeable) << c.what;
    }
}

} // namespace
} // namespace bw
