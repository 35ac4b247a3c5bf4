/*
 * Plays a scripted PackageKit service on a private message bus and compares the rows that
 * systemUpdates builds from its answers. A test brings up the bus first and then serves the fake
 * under the PackageKit name, because systemUpdates is given just a bus address and a deadline in
 * seconds. The fake's fields set what it answers and record what it was asked, so a test edits
 * them between calls and reads the counters afterwards.
 */
#include "FakeSystemBus.hpp"
#include "system/UpdateChecks.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace bw {
namespace {

using UpdateChecks::systemUpdates;

UpdateRow offered(std::string name, std::string version, std::optional<std::string> help = {}) {
    UpdateRow row("Linux", std::move(name), UpdateState::available);
    row.available = std::move(version);
    row.help = std::move(help);
    return row;
}

TEST(SystemUpdates, PackageKitRowsFromAFakeServiceOnAPrivateBus) {
    test::FakeSystemBus bus;
    ASSERT_TRUE(bus.ready());
    // Nothing on the bus: the system check is absent, not failed.
    EXPECT_TRUE(systemUpdates(bus.address(), 5).empty());
    // Without a bus address the answer is the same empty list.
    EXPECT_TRUE(systemUpdates(std::nullopt, 5).empty());

    test::FakeService packageKit;
    // The name and version shown come from the first two parts of each id. The leading number
    // matters too: openssl, sent with 8, is expected to read "Recommended". The second libc6
    // differs in architecture alone and becomes "libc6 (i386)". In the last name the escape,
    // newline and bell characters are dropped, while the printable "[2J" stays.
    packageKit.packages = {
        {5, "bash;5.2.15-2+b3;amd64;debian-security", "GNU Bourne Again SHell"},
        {8, "openssl;3.0.15-1;amd64;debian-security", "Secure Sockets Layer toolkit"},
        {6, "linux-image-amd64;6.1.119-1;amd64;debian", "Linux for 64-bit PCs"},
        {6, "libc6;2.36-9+deb12u9;amd64;debian", "GNU C Library"},
        {6, "libc6;2.36-9+deb12u9;i386;debian", "GNU C Library"},
        {5, "evil\x1b[2J\n;1\x07;amd64;x", "control characters in a name"},
    };
    // The number decides whether a restart is shown: 4 gives the kernel row "Needs a restart", 2
    // leaves the bash row without help.
    packageKit.restarts = {{4, "linux-image-amd64;6.1.119-1;amd64;debian"},
                           {2, "bash;5.2.15-2+b3;amd64;debian-security"}};
    ASSERT_TRUE(packageKit.serve(bus.address(), "org.freedesktop.PackageKit"));

    const std::vector<UpdateRow> rows = systemUpdates(bus.address(), 5);
    EXPECT_EQ(packageKit.filter, 2u); // the "none" filter
    const std::vector<UpdateRow> expected = {
        offered("bash", "5.2.15-2+b3"), // an application restart is not the system's
        offered("openssl", "3.0.15-1", "Recommended"),
        offered("linux-image-amd64", "6.1.119-1", "Needs a restart"),
        offered("libc6", "2.36-9+deb12u9"),
        offered("libc6 (i386)", "2.36-9+deb12u9"),
        offered("evil[2J", "1"),
    };
    EXPECT_EQ(rows, expected);

    // The restart list is still filled, but with no packages it adds no row. A service that
    // answers with nothing gives one up-to-date row, unlike the empty list for an absent service.
    packageKit.packages.clear();
    EXPECT_EQ(systemUpdates(bus.address(), 5),
              (std::vector<UpdateRow>{UpdateRow("Linux", "Linux", UpdateState::upToDate)}));
    EXPECT_EQ(systemUpdates(bus.address(), 5)[0].status(), "PackageKit reports no system updates");

    // The package list is still empty here, so a failed exit must not be mistaken for "up to
    // date".
    packageKit.exit = 2;
    packageKit.error = "Cannot lock the package database";
    const auto failed = systemUpdates(bus.address(), 5);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].state, UpdateState::notChecked);
    EXPECT_EQ(failed[0].reason, "PackageKit reported an error: Cannot lock the package database");
}

TEST(SystemUpdates, ASlowPackageKitEndsAtTheDeadlineAndIsAskedToCancel) {
    test::FakeSystemBus bus;
    ASSERT_TRUE(bus.ready());
    test::FakeService packageKit;
    packageKit.finish = false;
    ASSERT_TRUE(packageKit.serve(bus.address(), "org.freedesktop.PackageKit"));

    const auto start = std::chrono::steady_clock::now();
    const auto rows = systemUpdates(bus.address(), 0.4);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, UpdateState::notChecked);
    EXPECT_EQ(rows[0].reason, "Command timed out");
    // The lower bound sits just under the 0.4 s deadline to allow for timer slack; the upper one
    // leaves room for a loaded machine.
    EXPECT_GE(took, 0.35);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(packageKit.cancels, 1);
}

} // namespace
} // namespace bw
