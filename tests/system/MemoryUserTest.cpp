#include "system/MemoryUser.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

ProcessSample sample(std::int32_t pid, std::optional<std::int64_t> bytes,
                     std::optional<std::int32_t> owner = std::nullopt,
                     std::optional<std::string> bundle = std::nullopt) {
    ProcessSample p;
    p.pid = pid;
    p.name = "p" + std::to_string(pid);
    p.memoryBytes = bytes;
    p.memoryOwnerPID = owner;
    p.bundleID = bundle;
    p.startedAt = Date::fromEpoch(1000 + pid);
    return p;
}

struct Row {
    std::int32_t pid;
    std::optional<std::int64_t> bytes;
    bool partial;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Row& r) {
        return o << "{" << r.pid << ", " << (r.bytes ? std::to_string(*r.bytes) : "none") << ", " << r.partial << "}";
    }
};

std::vector<Row> rows(const std::vector<ProcessSample>& in, int limit = 5) {
    std::vector<Row> out;
    for (const auto& u : MemoryUser::top(in, limit)) out.push_back({u.process.pid, u.bytes, u.partial});
    return out;
}

TEST(MemoryUser, GroupsHelpersUnderTheOwningApplication) {
    // Three helpers owned by application 10 (which has a bundle ID), one of
    // them without a figure, and the application itself with 50.
    std::vector<ProcessSample> in{
        sample(10, 50, std::nullopt, "org.example.App"),
        sample(11, 100, 10),
        sample(12, 200, 10),
        sample(13, std::nullopt, 10),
        sample(20, 400, 99), // owner not in the input: its own row
        sample(30, 10),
        sample(31, 300, 30), // owner without a bundle ID: separate rows
    };
    EXPECT_EQ(rows(in), (std::vector<Row>{{20, 400, false}, {10, 350, true}, {31, 300, false}, {30, 10, false}}));
    auto top = MemoryUser::top(in);
    EXPECT_EQ(top[1].process.name, "p10");
    EXPECT_EQ(top[1].id(), top[1].process.id());
}

TEST(MemoryUser, OrderingAndLimits) {
    // 0 bytes comes before no figure; equal figures by pid.
    std::vector<ProcessSample> in{sample(7, std::nullopt), sample(5, 0), sample(9, 8), sample(3, 8)};
    EXPECT_EQ(rows(in), (std::vector<Row>{{3, 8, false}, {9, 8, false}, {5, 0, false}, {7, std::nullopt, true}}));

    std::vector<ProcessSample> many;
    for (int i = 1; i <= 8; ++i) many.push_back(sample(i, i * 10));
    EXPECT_EQ(MemoryUser::top(many).size(), 5u);
    EXPECT_EQ(MemoryUser::top(many, 2).front().process.pid, 8);
    EXPECT_TRUE(MemoryUser::top(many, 0).empty());
    EXPECT_TRUE(MemoryUser::top(many, -3).empty());
    EXPECT_TRUE(MemoryUser::top({}).empty());
}

TEST(MemoryUser, AHelperThatOthersCountTowardStillHeadsItsOwnRow) {
    // 2 is owned by app 1; 3 names 2 as its owner, but 2 has no bundle ID, so
    // 3 stands alone; 2's own memory counts in app 1's row.
    std::vector<ProcessSample> in{sample(1, 10, std::nullopt, "a.b"), sample(2, 20, 1), sample(3, 5, 2)};
    EXPECT_EQ(rows(in), (std::vector<Row>{{1, 30, false}, {3, 5, false}}));

    // An owner with a bundle ID that is itself owned elsewhere heads the row of
    // its helpers, and its own memory goes to its owner.
    std::vector<ProcessSample> chain{sample(1, 10, std::nullopt, "a.b"), sample(2, 20, 1, "c.d"), sample(3, 5, 2)};
    EXPECT_EQ(rows(chain), (std::vector<Row>{{1, 30, false}, {2, 5, false}}));

    // Sums beyond the 64-bit range stay at the largest value.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 1;
    std::vector<ProcessSample> huge{sample(1, big, std::nullopt, "a.b"), sample(2, big, 1)};
    EXPECT_EQ(rows(huge), (std::vector<Row>{{1, std::numeric_limits<std::int64_t>::max(), false}}));
}

} // namespace
} // namespace bw
