#pragma once
#include <string>

namespace bw::test {

// A path that ctest hands the test programs in their environment
// (tests/CMakeLists.txt): BW_BRIMWELL, the built executable;
// BW_AGENT_TEST_LISTENER, the agent transport's stand-in application;
// BW_CLI_TEST_DATA, the command-line tests' reviewed files. The test code holds
// no path of one checkout, so every clone compiles the same code. A program
// started by hand without the variable stops with a message naming it.
std::string buildPath(const char* variable);

} // namespace bw::test
