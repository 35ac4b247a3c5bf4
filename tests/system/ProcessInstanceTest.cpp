/*
 * Checks when ProcessInstance::verified accepts a sampled process, using a forked child that only
 * pauses. One sample taken while the child runs is reused against a changed start time, other user
 * ids, a stopped child and a reaped one. The stop and the kill come last because the earlier
 * checks need the child alive and running.
 */
#include "ProcessTestSupport.hpp"
#include "platform/ProcFs.hpp"
#include "system/ProcessReader.hpp"
#include "system/Relaunch.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace bw {
namespace {

ProcessSample sampleOf(pid_t pid) {
    auto stat = ProcFs::readStat(pid);
    EXPECT_TRUE(stat);
    ProcessSample s;
    s.pid = pid;
    s.isCurrentUser = true;
    s.startedAt = ProcFs::startDate(stat->fields.startTicks);
    return s;
}

TEST(ProcessInstance, VerifiedOnlyForTheSameLiveRunOfTheUser) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const uint32_t uid = static_cast<uint32_t>(::getuid());
    ProcessSample sample = sampleOf(child);
    // Run as root here, so read the child as if it were a user's process.
    auto asUser = [](int32_t pid) -> std::optional<ProcessInfo> {
        auto i = ProcessReader::info(pid);
        if (i) i->uid = 1000;
        return i;
    };
    auto instance = ProcessInstance::verified(sample, 1000, asUser);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->pid, child);
    EXPECT_EQ(instance->startedAt, sample.startedAt);

    ProcessSample moved = sample;
    // Doubles near present epoch seconds are about 2.4e-7 apart, so one microsecond survives
    // rounding and a start time this close must still count as another run.
    moved.startedAt = sample.startedAt.adding(1e-6);
    EXPECT_FALSE(ProcessInstance::verified(moved, 1000, asUser));
    EXPECT_FALSE(ProcessInstance::verified(sample, 4242, asUser)); // another user's
    EXPECT_FALSE(ProcessInstance::verified(sample, 0));            // a root caller never gets one
    if (uid == 0) {
        EXPECT_FALSE(ProcessInstance::verified(sample, uid));
    }
    ProcessSample other = sample;
    other.isCurrentUser = false;
    EXPECT_FALSE(ProcessInstance::verified(other, 1000, asUser));

    ::kill(child, SIGSTOP);
    // A signal takes effect some time after kill returns; without this wait the next check could
    // still see a running child.
    ASSERT_TRUE(test::waitForState(child, "Tt"));
    EXPECT_FALSE(ProcessInstance::verified(sample, 1000, asUser));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped by now, so its pid has no process entry left, not even a zombie's.
    EXPECT_FALSE(ProcessInstance::verified(sample, 1000, asUser)); // gone
}

} // namespace
} // namespace bw
