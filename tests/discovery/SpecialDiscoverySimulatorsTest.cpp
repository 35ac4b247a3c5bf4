// Discovery of unavailable simulator devices from the tool list, with
// stand-in tools run through the real runner, on a fixture home.

#include "SpecialDiscoveryFixture.hpp"
#include "model/FSPath.hpp"
#include "spots/SimulatorList.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bw {
namespace {

using test::deviceUuid;
using test::SpecialDiscovery;

// The tools folder stands in for the system's: shell scripts named xcode-select, xcrun and simctl
// replace the Apple tools, and SetUp points the scanner at them. The xcrun script leaves a marker
// file when it starts, so a test can tell a refusal made before the list was asked for from one
// made after reading it. Each test changes one piece of this working setup, then runs discovery.
class SpecialDiscoverySimulators : public SpecialDiscovery {
protected:
    // Declared first because the initialisers of the next two members use it.
    test::TempDir tools;
    std::string developer = tools.mkdir("Xcode.app/Contents/Developer");
    std::string xcrunRan = tools / "xcrun-ran";

    void SetUp() override {
        fx.mkdir("Library/Developer/CoreSimulator/Devices/" + std::string(deviceUuid));
        // The tool list spells this identifier in upper case, so finding it shows that case is
        // ignored when folders are matched to the list.
        fx.mkdir("Library/Developer/CoreSimulator/Devices/3f2504e0-4f89-11d3-9a0c-0305e82c3302"); // lower case
        // Listed with isAvailable true, so it must not be offered although its folder exists.
        fx.mkdir("Library/Developer/CoreSimulator/Devices/AVAILABLE-1");
        script("usr/bin/simctl", "exit 0", developer);
        script("xcode-select", "echo '" + developer + "'");
        // The marker is touched before DEVELOPER_DIR is tested, so it records a start even when
        // the script then exits with 1. The list is printed only if the runner passed on the
        // folder that xcode-select named.
        script("xcrun", "touch '" + xcrunRan + "'; test \"$DEVELOPER_DIR\" = '" + developer + R"(' || exit 1
cat <<'EOF'
{"devices":{"runtime-a":[{"udid":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","isAvailable":false},
{"udid":"AVAILABLE-1","isAvailable":true}],"runtime-b":[{"udid":"3F2504E0-4F89-11D3-9A0C-0305E82C3302","isAvailable":false}]}}
EOF)");
        // The fixed tools of this system, run from the fixture through the real runner.
        fx.scanner->simulatorTool = [this](const std::string& tool, const std::vector<std::string>& arguments,
                                           double timeout, const std::optional<std::string>& developerDirectory) {
            // Keeps just the last part of the tool's path, so a path ending in /xcrun runs the
            // xcrun script in the tools folder.
            return SimulatorList::readTool(tools / FSPath::name(tool), arguments, timeout, developerDirectory);
        };
        fx.scanner->simulatorServiceRunning = [] { return true; };
        fx.scanner->readAppleTools = true;
    }

    // Writes an executable shell script below base, or below the tools folder when base is empty.
    // An existing script is replaced, which is how a case swaps in another answer.
    void script(const std::string& relative, const std::string& body, const std::string& base = {}) {
        const std::string path = (base.empty() ? tools.path() : base) + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before it is made executable and run.
        std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
    }
};

TEST_F(SpecialDiscoverySimulators, UnavailableDevicesFromTheToolList) {
    const auto found = discover("sim.unavailable");
    std::vector<std::string> names;
    for (const Candidate& c : found) names.push_back(FSPath::name(c.path));
    // Sorted so that the test does not depend on discovery order; in byte order 3F comes before
    // 3f.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string(deviceUuid), "3f2504e0-4f89-11d3-9a0c-0305e82c3302"}));
    EXPECT_TRUE(budget->coverage().complete);
}

TEST_F(SpecialDiscoverySimulators, EachMissingPieceIsOneToolMissingSkip) {
    struct Case {
        const char* what;
        std::function<void()> change;
        SkipReason reason;
        bool xcrunStarted;
    };
    const std::vector<Case> cases = {
        {"the real tools of this system", [&] { fx.scanner->simulatorTool = {}; }, SkipReason::toolMissing, false},
        {"tools may not be run", [&] { fx.scanner->readAppleTools = false; }, SkipReason::toolMissing, false},
        {"a file in the device folder's place",
         [&] {
             ::rename(fx.path("Library/Developer").c_str(), fx.path("Moved").c_str());
             // The rename moved the whole developer folder away, so this write builds the path
             // anew with a plain file at its end.
             fx.write("Library/Developer/CoreSimulator/Devices", "not a folder");
         },
         SkipReason::toolMissing, false},
        {"command-line tools only", [&] { script("xcode-select", "echo /Library/Developer/CommandLineTools"); },
         SkipReason::toolMissing, false},
        {"simctl not executable", [&] { ::chmod((developer + "/usr/bin/simctl").c_str(), 0644); },
         SkipReason::toolMissing, false},
        {"service not running", [&] { fx.scanner->simulatorServiceRunning = [] { return false; }; },
         SkipReason::toolMissing, false},
        {"unreadable list",
         [&] { script("xcrun", "touch '" + xcrunRan + "'; echo '{\"devices\":{\"r\":[{\"udid\":\"x\"}]}}'"); },
         SkipReason::accessDenied, true},
    };
    for (const Case& c : cases) {
        // Puts back the scripts, hooks and flags that the previous case changed. It does not
        // delete the marker, which therefore has to be unlinked before the next discovery.
        SetUp();
        SCOPED_TRACE(c.what);
        ::unlink(xcrunRan.c_str());
        c.change();
        EXPECT_TRUE(discover("sim.unavailable").empty()) << c.what;
        // Comparing the whole map proves one skip in total: a second reason or a count of 2 would
        // fail.
        EXPECT_EQ(budget->skips(), (std::map<SkipReason, std::int64_t>{{c.reason, 1}})) << c.what;
        EXPECT_EQ(::access(xcrunRan.c_str(), F_OK) == 0, c.xcrunStarted) << c.what;
        // Holds only after the case that moved the folder. The substitute tree has to go first,
        // since a rename cannot replace a folder that is not empty, and the next SetUp needs a
        // real devices folder.
        if (::access(fx.path("Moved").c_str(), F_OK) == 0) {
            std::filesystem::remove_all(fx.path("Library/Developer"));
            ::rename(fx.path("Moved").c_str(), fx.path("Library/Developer").c_str());
        }
        ::chmod((developer + "/usr/bin/simctl").c_str(), 0755);
    }
}

// A machine where no simulator was ever set up has no devices folder: there
// is nothing to check, whatever tools exist, and nothing is counted.
TEST_F(SpecialDiscoverySimulators, NoDevicesFolderIsCompleteAndEmpty) {
    std::filesystem::remove_all(fx.path("Library/Developer"));
    for (const bool tools : {true, false}) {
        SCOPED_TRACE(tools);
        // In the other test an empty hook counts as a missing tool; here the absent folder settles
        // the matter first.
        if (!tools) fx.scanner->simulatorTool = {};
        EXPECT_TRUE(discover("sim.unavailable").empty());
        EXPECT_TRUE(budget->coverage().complete);
        // The marker is absent even in the round with working tools, so xcrun was not started.
        EXPECT_EQ(::access(xcrunRan.c_str(), F_OK), -1);
    }
}

} // namespace
} // namespace bw
