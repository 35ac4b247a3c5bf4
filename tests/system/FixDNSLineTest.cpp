#include "support/TempDir.hpp"
#include "system/Fix.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace bw {
namespace {

// Runs the DNS line under /bin/sh with stand-in tools.
class FixDNSLine : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string tool(const std::string& name, const std::string& body) {
        std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The exit status of the line, and what the signal sender was given.
    std::pair<int, std::string> run(int flushStatus, const std::string& job, int printStatus = 0, int killStatus = 0) {
        std::string flush = tool("flush", "exit " + std::to_string(flushStatus));
        std::string jobFile = dir.write("job.txt", job);
        std::string launchctl = tool("launchctl", "cat " + jobFile + "; exit " + std::to_string(printStatus));
        std::string kill =
            tool("kill", "printf '%s ' \"$@\" > " + dir.path() + "/killed; exit " + std::to_string(killStatus));
        std::remove((dir.path() + "/killed").c_str());
        auto out = FixedCommand{"/bin/sh", {"-c", Fixes::dnsCommand(launchctl, flush, kill)}}.run(10);
        EXPECT_TRUE(out);
        std::string killed;
        if (FILE* f = std::fopen((dir.path() + "/killed").c_str(), "r")) {
            char buf[256] = {};
            killed = std::string(buf, std::fread(buf, 1, sizeof buf - 1, f));
            std::fclose(f);
        }
        return {out ? out->status : -1, killed};
    }
};

TEST_F(FixDNSLine, SignalsTheOnePidOrEndsWithItsCodes) {
    const std::string head = "system/com.apple.mDNSResponder = {\n\tstate = running\n";
    EXPECT_EQ(run(0, head + "\tpid = 4321\n}\n"), (std::pair<int, std::string>{0, "-HUP 4321 "}));
    EXPECT_EQ(run(0, head + "\tpid = 4321\n\tpid = 99\n}\n").first, 84);                 // two pid lines
    EXPECT_EQ(run(0, head + "\tpid = 1\n}\n").first, 84);                                // pid 1
    EXPECT_EQ(run(0, head + "\tpid = 0123\n}\n").first, 84);                             // leading zero: not counted
    EXPECT_EQ(run(0, head + "\t\tpid = 4321\n}\n").first, 84);                           // nested line: not counted
    EXPECT_EQ(run(0, head + "\tpid = 2147483648\n}\n").first, 84);                       // above the pid range
    EXPECT_EQ(run(3, head + "\tpid = 4321\n}\n"), (std::pair<int, std::string>{3, ""})); // flusher's own status
    EXPECT_EQ(run(0, head + "\tpid = 4321\n}\n", 1).first, 84);                          // service manager failed
    EXPECT_EQ(run(0, head + "\tpid = 4321\n}\n", 0, 1).first, 83);                       // signal failed
}

} // namespace
} // namespace bw
