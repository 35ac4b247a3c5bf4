/*
 * Checks how the text of the softwareupdate tool becomes rows, and how failures are worded. macOS
 * parses the tool's output and diagnostics into rows or an error; softwareUpdates runs a command,
 * passes on its text and turns a failure into one notChecked row; failure supplies the reason.
 * Shell commands take the tool's place where a run is needed. The tests expect a Linux host where
 * the real tool is absent.
 */
#include "system/UpdateChecks.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace bw {
namespace {

using namespace UpdateChecks;

// The label becomes the row's name and the version its available text; nothing else is set, so the
// comparison also proves that no other compared field was filled in.
UpdateRow offered(const std::string& label, const std::string& version) {
    UpdateRow row("Linux", label, UpdateState::available);
    row.available = version;
    return row;
}

const UpdateRow upToDate("Linux", "Linux", UpdateState::upToDate);

TEST(UpdateChecks, RecognisedOutputs) {
    struct Case {
        const char* name;
        std::string output, diagnostics;
        std::vector<UpdateRow> rows;
    };
    const std::string header = "Software Update Tool\n\nFinding available software\n";
    const std::string found = "Software Update found the following new or updated software:\n";
    // The name is taken from the Label line and the version from the Title line, where it may hold
    // blanks and brackets, as in "2 (23A)". Lines may end in CR, CRLF, U+0085 or U+2028, and the
    // no-break space after "A-1" is trimmed. A size without a unit is accepted at the end of the
    // text. The "no new software" message comes in through the diagnostics, with or without its
    // full stop.
    const Case cases[] = {
        {"nothing offered", header, "No new software available.\n", {upToDate}},
        {"nothing offered, no full stop", header, "No new software available", {upToDate}},
        {"one update",
         header + found +
             "* Label: macOS Sonoma 14.6.1-23G93\n"
             "\tTitle: macOS Sonoma 14.6.1, Version: 14.6.1, Size: 1234567KiB, Recommended: YES, Action: restart, \n",
         "",
         {offered("macOS Sonoma 14.6.1-23G93", "14.6.1")}},
        {"two updates in listed order, other line breaks and blanks",
         found + "* Label: B-2\r\n   Title: B, Version: 2 (23A), Size: 12.5 MB\u2028"
                 "* Label: A-1\u00a0\r\u0085Title: A, Version: 1.0 beta, Size: 900K,",
         "",
         {offered("B-2", "2 (23A)"), offered("A-1", "1.0 beta")}},
        {"size without unit at the end", "* Label: X\nTitle: X, Version: 3, Size: 10", "", {offered("X", "3")}},
    };
    for (const Case& c : cases) {
        auto rows = macOS(c.output, c.diagnostics);
        // Stops before the result is dereferenced, which needs a value.
        ASSERT_TRUE(rows.ok()) << c.name;
        EXPECT_EQ(*rows, c.rows) << c.name;
    }
}

TEST(UpdateChecks, UnrecognisedOutputs) {
    // This pair is valid by itself, so the cases built on it fail because of what is added after
    // it.
    const std::string pair = "* Label: X-1\nTitle: X, Version: 1.0, Size: 10KiB\n";
    // Parsing is all or nothing: one bad entry after a good one rejects the whole text instead of
    // returning a shorter list. Repeated labels, a title before its label and a no-update line
    // under the found header are rejected as well. Empty text is an error too, not "up to date".
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"headers only", "Software Update Tool\nFinding available software\n"},
        {"another single message", "Something went wrong"},
        {"no-update line under the found header",
         "Software Update found the following new or updated software:\nNo new software available."},
        {"label without title", pair + "* Label: Y-2\n"},
        {"same label twice", pair + pair},
        {"title without size", "* Label: X\nTitle: X, Version: 1.0, Recommended: YES"},
        {"size not followed by a comma", "* Label: X\nTitle: X, Version: 1.0, Size: 10KiB extra"},
        {"version not starting with a digit", "* Label: X\nTitle: X, Version: v1.0, Size: 10KiB"},
        {"version with a bad character", "* Label: X\nTitle: X, Version: 1.0;x, Size: 10KiB"},
        {"empty title", "* Label: X\nTitle: , Version: 1.0, Size: 10KiB"},
        {"empty label", "* Label: \nTitle: X, Version: 1.0, Size: 10KiB"},
        {"no version marker", "* Label: X\nTitle: X Version 1.0, Size: 10KiB"},
        {"pair in the wrong order", "Title: X, Version: 1.0, Size: 10KiB\n* Label: X"},
        {"good pair then a bad pair", pair + "* Label: Z\nTitle: Z, Version: 1, Size: lots"},
    };
    for (const auto& [name, output] : cases) {
        auto rows = macOS(output, "");
        ASSERT_FALSE(rows.ok()) << name;
        EXPECT_EQ(failure(rows.error()), "unrecognized output") << name;
    }
}

TEST(UpdateChecks, RunFailuresBecomeTheNotCheckedRow) {
    // No system update tool here: the run itself fails.
    auto missing = softwareUpdates();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].name(), "Linux");
    EXPECT_EQ(missing[0].state, UpdateState::notChecked);
    EXPECT_EQ(missing[0].reason, "Command unavailable");

    // The exit code is judged before the text: the first command prints the no-update message but
    // exits with 1, and the code is what gets reported. Text is parsed after a successful exit, so
    // "hello" ends as unrecognized output.
    const std::pair<FixedCommand, const char*> cases[] = {
        {{"/bin/sh", {"-c", "echo 'No new software available.'; exit 1"}}, "softwareupdate exited with code 1"},
        {{"/bin/sh", {"-c", "exit 7"}}, "softwareupdate exited with code 7"},
        {{"/bin/sh", {"-c", "echo hello"}}, "unrecognized output"},
        {{"/bin/sh", {"-c", "sleep 5"}}, "Command timed out"},
    };
    for (const auto& [command, reason] : cases) {
        // The half-second limit is far below the five seconds the last command sleeps, so that
        // case ends by timeout.
        auto rows = softwareUpdates(command, 0.5);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].reason, reason);
    }
    // The header goes to standard output and the message to standard error, so this passes only if
    // both streams reach the parser.
    auto fine =
        softwareUpdates({"/bin/sh", {"-c", "echo 'Software Update Tool'; echo 'No new software available' >&2"}}, 5);
    EXPECT_EQ(fine, std::vector<UpdateRow>{upToDate});
}

TEST(UpdateChecks, ReasonTexts) {
    // Curl errors fall into three groups: a timeout has its own text, failures to connect or to
    // exchange data read as "network unavailable", and the rest tested here, including an
    // unresolved host, read as "feed request failed". JSON, decoding and file system errors share
    // the text used for output that cannot be parsed.
    const std::pair<UpdateError, const char*> cases[] = {
        {CommandFailure::unavailable, "Command unavailable"},
        {CommandFailure::timeout, "Command timed out"},
        {CommandFailure::outputLimit, "Command output was too large"},
        {CommandFailure::unreadable, "Could not read command output"},
        {UpdateParseError::invalid, "unrecognized output"},
        {UpdateParseError::noCompatibleRelease, "no compatible release in the feed"},
        {UpdateParseError::unsafeFeed, "the feed does not use an HTTPS URL"},
        {UpdateParseError::largeFeed, "the feed exceeds 1 MB"},
        {UpdateParseError::unavailable, "the server did not return a feed"},
        {UpdateParseError::noInstalledVersion, "installed build number unavailable"},
        {FeedLoadError{CURLE_OPERATION_TIMEDOUT}, "request timed out"},
        {FeedLoadError{CURLE_COULDNT_CONNECT}, "network unavailable"},
        {FeedLoadError{CURLE_SEND_ERROR}, "network unavailable"},
        {FeedLoadError{CURLE_RECV_ERROR}, "network unavailable"},
        {FeedLoadError{CURLE_GOT_NOTHING}, "network unavailable"},
        {FeedLoadError{CURLE_PARTIAL_FILE}, "network unavailable"},
        {FeedLoadError{CURLE_COULDNT_RESOLVE_HOST}, "feed request failed"},
        {FeedLoadError{CURLE_PEER_FAILED_VERIFICATION}, "feed request failed"},
        {JSONParseError{}, "unrecognized output"},
        {DecodeError{}, "unrecognized output"},
        {FileSystemError{EEXIST}, "unrecognized output"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(failure(error), text);
}

TEST(UpdateChecks, FixedValues) {
    const FixedCommand& command = UpdateChecks::macOSCommand();
    EXPECT_EQ(command.executable, "/usr/sbin/softwareupdate");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"--list", "--product-types", "macOS"}));
    // The same object comes back on each call, so callers may keep the reference.
    EXPECT_EQ(&command, &UpdateChecks::macOSCommand());
    // The tool does not exist here: running it fails as unavailable.
    auto run = command.run(5);
    // A missing executable is reported through the result, not by an exception.
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), CommandFailure::unavailable);

    EXPECT_FALSE(UpdateChecks::isArm64Machine(std::nullopt));
    EXPECT_FALSE(UpdateChecks::isArm64Machine("x86_64"));
    // armv7l is ARM but 32-bit, so it does not count; an unknown machine name is also a no.
    EXPECT_FALSE(UpdateChecks::isArm64Machine("armv7l"));
    EXPECT_TRUE(UpdateChecks::isArm64Machine("aarch64"));
    // The value depends on the machine running the test, so this checks just that two calls agree.
    EXPECT_EQ(UpdateChecks::appleSilicon(), UpdateChecks::appleSilicon());
}

} // namespace
} // namespace bw
