#include "agent/AgentPeer.hpp"

#include "platform/Subprocess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace bw {
namespace {

TEST(AgentPeerTest, NamesTheExecutableFile) {
    test::TempDir dir;
    const std::string program = dir / "agent-cli";
    std::filesystem::copy_file("/bin/sleep", program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    auto child = Subprocess::spawn({program, {"30"}, {}});
    ASSERT_TRUE(child);
    const AgentPeer peer(child->pid());
    EXPECT_EQ(peer.attribution(), "agent-cli (pid " + std::to_string(child->pid()) + ")");

    // Removed while it runs: still named by its file name.
    std::filesystem::remove(program);
    EXPECT_EQ(AgentPeer(child->pid()).name, "agent-cli");

    // A name with a right-to-left override, a byte order mark and a line
    // feed is kept whole, for the screens to mark.
    const std::string odd = "agent\xE2\x80\xAE"
                            "txt.exe\xEF\xBB\xBF\n";
    const std::string oddProgram = dir / odd;
    std::filesystem::copy_file("/bin/sleep", oddProgram);
    ASSERT_EQ(::chmod(oddProgram.c_str(), 0755), 0);
    auto oddChild = Subprocess::spawn({oddProgram, {"30"}, {}});
    ASSERT_TRUE(oddChild);
    EXPECT_EQ(AgentPeer(oddChild->pid()).name, odd);
    oddChild->terminate(1);

    const pid_t exited = child->pid();
    child->terminate(1);
    EXPECT_EQ(AgentPeer(exited).name, "Unknown process");
    EXPECT_EQ(AgentPeer(0).name, "Unknown process");
}

} // namespace
} // namespace bw
