/*
 * Checks how an argument vector, program name included, decides what starts: the window, the self
 * test or the command line tool, and with which arguments. The same vector is also asked separate
 * questions: whether the start is hidden, whether it is a render run and whether the marketing
 * flag is set. The functions get plain values and no process is started, so the rows do not depend
 * on each other.
 */
#include "app/StartupDispatch.hpp"

#include "cli/CLICommand.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

using namespace StartupDispatch;
using Args = std::vector<std::string>;

// The rows fix which rule wins. A first argument of --selftest wins even under the tool's name;
// otherwise a last path part of exactly brimwell means the tool; under other names a known verb,
// or help or version alone, does too. What is left opens the window.
TEST(StartupDispatch, ModeFromArgumentsAndName) {
    struct Row {
        const char* what;
        Args arguments;
        Decision decision;
    };
    // The window and the self test get no arguments, even where the command line had some, as with
    // "STATUS".
    const Decision windowed{Mode::windowed, {}};
    const Decision selftest{Mode::selftest, {}};
    // The tool's arguments leave out the program name: "/opt/Brimwell", "scan", "--json", "a b"
    // becomes "scan", "--json", "a b", the last still one argument. A lone --version becomes the
    // verb version, but under the tool's name "--version", "x" passes unchanged.
    const auto tool = [](Args a) { return Decision{Mode::tool, std::move(a)}; };
    const std::vector<Row> rows = {
        {"no argument", {"/opt/Brimwell"}, windowed},
        {"empty argument vector", {}, windowed},
        {"selftest", {"/opt/Brimwell", "--selftest"}, selftest},
        {"selftest ignores what follows", {"/opt/Brimwell", "--selftest", "status", "x"}, selftest},
        {"selftest under the tool's name", {"/x/brimwell", "--selftest"}, selftest},
        {"selftest only first", {"/opt/Brimwell", "status", "--selftest"}, tool({"status", "--selftest"})},
        {"a verb runs the tool under any name",
         {"/opt/Brimwell", "scan", "--json", "a b"},
         tool({"scan", "--json", "a b"})},
        {"mcp", {"Brimwell", "mcp"}, tool({"mcp"})},
        {"help alone", {"/opt/Brimwell", "--help"}, tool({"help"})},
        {"-h alone", {"/opt/Brimwell", "-h"}, tool({"help"})},
        {"version alone", {"/opt/Brimwell", "--version"}, tool({"version"})},
        {"version with more starts the window", {"/opt/Brimwell", "--version", "x"}, windowed},
        {"help with more starts the window", {"/opt/Brimwell", "--help", "status"}, windowed},
        {"version with more under the tool's name", {"/x/brimwell", "--version", "x"}, tool({"--version", "x"})},
        {"the tool alone prints help", {"brimwell"}, tool({"help"})},
        {"the tool by path", {"/x/brimwell"}, tool({"help"})},
        {"the tool's link with a trailing slash", {"/x/brimwell/"}, tool({"help"})},
        {"the tool passes everything on", {"/x/brimwell", "--nonsense", "y"}, tool({"--nonsense", "y"})},
        {"name compared exactly", {"/x/BRIMWELL"}, windowed},
        {"name compared exactly, with arguments", {"/x/BRIMWELL", "--nonsense"}, windowed},
        {"a folder named like the tool", {"/brimwell/Brimwell"}, windowed},
        {"render run is windowed", {"/opt/Brimwell", "--render-ui", "/tmp/out"}, windowed},
        {"verbs are case-sensitive", {"/opt/Brimwell", "STATUS"}, windowed},
    };
    for (const auto& row : rows) EXPECT_EQ(decide(row.arguments, CLI::isVerb), row.decision) << row.what;
}

// The background start is the windowed start with its one argument, never
// the tool's nor a render run.
TEST(StartupDispatch, HiddenStartOnlyWithItsOneArgument) {
    const Args hidden{"/opt/Brimwell", "--hidden"};
    EXPECT_EQ(decide(hidden, CLI::isVerb), (Decision{Mode::windowed, {}}));
    EXPECT_EQ(renderRequest(hidden), RenderRequest{});
    EXPECT_TRUE(hiddenStart(hidden));
    // Near misses: no argument, one too many, the flag in second place, another letter case and an
    // empty vector. The failure text is the size, here 1, 3, 3, 2 and 0.
    for (const Args& other : {Args{"/opt/Brimwell"}, Args{"/opt/Brimwell", "--hidden", "x"},
                              Args{"/opt/Brimwell", "x", "--hidden"}, Args{"/opt/Brimwell", "--Hidden"}, Args{}})
        EXPECT_FALSE(hiddenStart(other)) << other.size();
}

// The two answers are worked out apart: --render-ui counts only as the first argument, while
// --marketing counts at any place after the name.
TEST(StartupDispatch, RenderShapesAndMarketing) {
    struct Row {
        Args arguments;
        RenderRequest request;
        bool marketing;
    };
    const RenderRequest none{};
    // A first --render-ui with a wrong remainder gives this instead of none. It carries neither
    // folder nor flag, so "out --marketing x" expects false inside the request although
    // marketing() says true.
    const RenderRequest usage{Render::usage, {}, false};
    const std::vector<Row> rows = {
        {{"B", "--render-ui", "out"}, {Render::run, "out", false}, false},
        {{"B", "--render-ui", "out", "--marketing"}, {Render::run, "out", true}, true},
        {{"B", "--render-ui"}, usage, false},
        {{"B", "--render-ui", "out", "--marketing", "x"}, usage, true},
        {{"B", "--render-ui", "out", "extra"}, usage, false},
        {{"B", "--render-ui", "out", "--Marketing"}, usage, false},
        {{"B", "--marketing", "--render-ui", "out"}, none, true}, // not first: no render run, flag still set
        {{"B", "x", "--render-ui"}, none, false},
        {{"B"}, none, false},
        {{}, none, false},
    };
    for (const auto& row : rows) {
        // The rows have no names, so their joined arguments identify them in a failure; the empty
        // vector shows as an empty text.
        std::string joined;
        for (const auto& a : row.arguments) joined += a + " ";
        EXPECT_EQ(renderRequest(row.arguments), row.request) << joined;
        EXPECT_EQ(marketing(row.arguments), row.marketing) << joined;
    }
}

// The value is compared as text, not read as a number: "01" and "1 " stay off. So does null, which
// is what getenv returns for an unset variable.
TEST(StartupDispatch, PreviewOnlyForExactlyOne) {
    EXPECT_TRUE(previewEngine("1"));
    for (const char* value : {"", "0", "01", "1 ", "yes", "true", "2"}) EXPECT_FALSE(previewEngine(value)) << value;
    EXPECT_FALSE(previewEngine(nullptr));
}

} // namespace
} // namespace bw
