// The memory card's table, decided without widgets.

#include "ui/MemoryPresenter.hpp"

#include "ProcessSamples.hpp"
#include "app/AppModel.hpp"
#include "app/Display.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::proc;

TEST(MemoryPresenter, Table) {
    // Five users in falling size: the shift gives p1 2^29 bytes, p2 2^28 and so on down to 2^25
    // for p5. The table is expected to keep the first three.
    std::vector<MemoryUser> users;
    for (int i = 1; i <= 5; ++i) {
        MemoryUser u;
        u.process = proc(i, "p" + std::to_string(i));
        u.bytes = std::int64_t(1) << (30 - i);
        users.push_back(u);
    }
    // The second user gets a line break in its name and a partial size; the third is partial with
    // no size at all, which must read as unknown and not as zero.
    users[1].partial = true;
    users[1].process.name = "p2\nhelper";
    users[2].bytes.reset();
    users[2].partial = true;

    MemoryInputs none;
    const MemoryPresentation empty = presentMemory(none);
    EXPECT_EQ(empty.pressureText, "Memory pressure: Unknown");
    EXPECT_FALSE(empty.pressure);
    for (const auto& tile : empty.tiles) EXPECT_EQ(tile.value, "Unknown");
    EXPECT_TRUE(empty.waiting);

    MemoryInputs in;
    in.memory = MemoryStatus{};
    in.memory->pressure = MemoryPressure::warning;
    // The largest unsigned value does not fit the signed type that the display takes, so the tile
    // is expected to stop at the signed maximum instead of wrapping to a negative size.
    in.memory->installedBytes = std::numeric_limits<std::uint64_t>::max();
    in.users = users;
    in.result = "Editor quit.";
    in.canQuit = [](const ProcessSample& p) { return !p.state; };
    in.users[0].process.state = ProcessState::zombie; // pending, but a zombie
    // Both p1 and p2 are pending, and p2 also has a failure. The request shows for p2 alone,
    // because canQuit is false for p1 and that outranks a pending request. The third row is
    // neither pending nor refused, so it offers Quit.
    in.pending = {in.users[0].id(), in.users[1].id()};
    in.failures = {{in.users[1].id(), "This app could not be asked to quit."}};
    const MemoryPresentation shown = presentMemory(in);
    EXPECT_EQ(shown.pressureText, "Memory pressure: Warning");
    EXPECT_EQ(shown.tiles[0].value, Display::memory(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(shown.tiles[1].value, "Unknown");
    EXPECT_EQ(shown.result, "Editor quit.");
    EXPECT_FALSE(shown.waiting);
    ASSERT_EQ(shown.rows.size(), 3u);
    EXPECT_EQ(shown.rows[0].name, "p1");
    EXPECT_EQ(shown.rows[1].name, "p2\\nhelper");
    EXPECT_EQ(shown.rows[0].control, QuitControl::none); // a zombie: canQuit refuses, no "requested"
    EXPECT_EQ(shown.rows[1].control, QuitControl::requested);
    EXPECT_EQ(shown.rows[1].failure, "This app could not be asked to quit.");
    EXPECT_EQ(shown.rows[1].size, Display::memory(std::int64_t(1) << 28) + " (partial)");
    EXPECT_EQ(shown.rows[2].size, "Unknown (partial)");
    EXPECT_EQ(shown.rows[2].control, QuitControl::quit);

    // A row kept by its launch unit finds the request and failure made under
    // the unit's key, whichever process stands for it now.
    const std::string unit = "unit:0::app-gnome-p3-1.scope";
    // Process 3 is keyed by its unit and the others by their own id. Pending and failures now hold
    // the unit's key alone, so p2 loses its earlier request and failure and offers Quit again.
    in.rowKey = [&](const ProcessSample& p) { return p.pid == 3 ? unit : p.id(); };
    in.pending = {unit};
    in.failures = {{unit, "This app could not be asked to quit."}};
    const MemoryPresentation keyed = presentMemory(in);
    EXPECT_EQ(keyed.rows[2].control, QuitControl::requested);
    EXPECT_EQ(keyed.rows[2].failure, "This app could not be asked to quit.");
    EXPECT_EQ(keyed.rows[1].control, QuitControl::quit);
    EXPECT_FALSE(keyed.rows[1].failure);
}

} // namespace
} // namespace bw
