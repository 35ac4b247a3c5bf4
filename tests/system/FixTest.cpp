/*
 * Pins down the fixed data behind the fixes: their names and user-facing texts, the shell line and
 * script for the DNS flush, and the command used for the administrator run. Texts are compared
 * whole, so a change of wording in Fixes has to be made here too. The shell line is only compared
 * as text in these tests; nothing is executed.
 */
#include "system/Fix.hpp"

#include "model/PlainJSON.hpp"
#include "support/TempDir.hpp"
#include "system/FixRunner.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(Fix, TableHoldsTheExactTexts) {
    // One expected row per fix, in the order of Fixes::allCases(). A nullopt confirmation means
    // the fix has no such text, which is different from an empty one.
    struct Row {
        Fix fix;
        const char *raw, *title, *effect, *scope;
        std::optional<std::string_view> confirmation;
    } rows[] = {
        {Fix::dns, "dns", "Flush DNS cache",
         "Makes this computer look up website addresses again. Try it when a site does not load.",
         "It does not make the network faster.",
         "Linux asks for administrator authorization. This clears the DNS cache of the local resolver "
         "(systemd-resolved)."},
        {Fix::quickLook, "quickLook", "Reset Quick Look thumbnail cache",
         "Clears cached thumbnails. The file manager makes new ones when you look at files again.",
         "It does not fix a missing preview plug-in.", std::nullopt},
        {Fix::finder, "finder", "Relaunch file manager", "Restarts the file manager.",
         "It does not repair files or disks.", "Copies and moves in progress stop. File manager windows reopen."},
        {Fix::dock, "dock", "Relaunch Dock", "Restarts the Dock.", "It does not reset your Dock preferences.",
         "The Dock disappears briefly. It reopens automatically."},
        {Fix::loginItems, "loginItems", "Startup applications", "Opens the desktop's Startup Applications settings.",
         "Brimwell changes nothing here.", std::nullopt},
    };
    // Guards the loop, which uses one index for both lists, and also catches a fix added without a
    // row here.
    ASSERT_EQ(Fixes::allCases().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        const FixDetails& d = Fixes::details(r.fix);
        EXPECT_EQ(Fixes::allCases()[i], r.fix);
        EXPECT_EQ(Fixes::rawValue(r.fix), r.raw);
        // The raw name must lead back to the same fix, and the JSON form checked below is that
        // name in quotes, so renaming one changes both.
        EXPECT_EQ(Fixes::fromRawValue(r.raw), r.fix);
        EXPECT_EQ(d.title, r.title);
        EXPECT_EQ(d.effect, r.effect);
        EXPECT_EQ(d.scope, r.scope);
        EXPECT_EQ(d.confirmation, r.confirmation);
        // The DNS fix alone is marked as needing an administrator.
        EXPECT_EQ(d.admin, r.fix == Fix::dns);
        EXPECT_EQ(PlainJSON::encode(r.fix).value(), std::string("\"") + r.raw + "\"");
    }
    // Names match by exact case: "dns" is known, "DNS" is not.
    EXPECT_EQ(Fixes::fromRawValue("DNS"), std::nullopt);
    EXPECT_EQ(Fixes::fromRawValue("quicklook"), std::nullopt);

    // Nothing here runs the original platform's tools: no fix carries a
    // command or a relaunch record.
    for (Fix f : Fixes::allCases()) {
        // If one of these four fields were filled in, FixRunnerTest's expectation of "Command
        // unavailable" for the file manager, Dock and thumbnail fixes would need another look too.
        const FixDetails& d = Fixes::details(f);
        EXPECT_FALSE(d.command || d.relaunchBundleID || d.relaunchExecutable || d.relaunched) << Fixes::rawValue(f);
    }
}

TEST(Fix, DNSLineAndScriptAreBuiltFromFixedPieces) {
    // A failed flush ends the line with its own status, a failed print or no usable pid with 84, a
    // failed signal with 83. awk counts lines of one tab, "pid = " and a number without leading
    // zero: "\tpid = 4321" gives $3 = 4321 and count 1, so 4321 is printed, while a second such
    // line makes count 2 and prints nothing.
    const std::string line = Fixes::dnsCommand("/bin/launchctl", "/usr/bin/dscacheutil", "/bin/kill");
    EXPECT_EQ(line,
              "/usr/bin/dscacheutil -flushcache || exit $?; job=$(/bin/launchctl print system/com.apple.mDNSResponder) "
              "|| exit 84; pid=$(printf '%s\\n' \"$job\" | /usr/bin/awk '/^\\tpid = [1-9][0-9]*$/ { pid=$3; count++ } "
              "END { if (count == 1 && pid > 1 && pid <= 2147483647) print pid }'); [ -n \"$pid\" ] || exit 84; "
              "/bin/kill -HUP \"$pid\" || exit 83");

    const std::string script = Fixes::dnsScript();
    const std::string prefix = "do shell script \"", suffix = "\" with administrator privileges";
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(suffix));
    // What remains is the text inside the script's string literal, still in escaped form.
    const std::string body = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
    // Every double quote preceded by exactly one backslash; \n and \t doubled.
    for (size_t i = 0; i < body.size(); ++i) {
        // A quote without a backslash would end the literal early, and one with two would do the
        // same, since the pair stands for a single backslash.
        if (body[i] != '"') continue;
        ASSERT_GE(i, 1u);
        EXPECT_EQ(body[i - 1], '\\');
        // For i = 1 there is no second character before the quote, so the index is checked first.
        EXPECT_TRUE(i < 2 || body[i - 2] != '\\') << i;
    }
    // The C++ literal stands for '%s\\n' with two backslashes. Reading the script's string turns
    // them into one, so printf gets \n as in the plain line.
    EXPECT_NE(body.find("printf '%s\\\\n'"), std::string::npos);
    EXPECT_NE(body.find("/^\\\\tpid"), std::string::npos);

    // The administrator run is a fixed argument vector: nothing from the
    // environment or elsewhere reaches it.
    test::ScopedEnv path("PATH", "/tmp/evil;rm -rf /");
    // Both variables are set before the command is built, so a value taken from either would show
    // up in the comparison below.
    test::ScopedEnv home("HOME", "/tmp/\"$(id)\"");
    EXPECT_EQ(FixRunner::administratorDNSCommand(),
              (FixedCommand{"/usr/bin/pkexec", {"/usr/bin/resolvectl", "flush-caches"}}));
}

} // namespace
} // namespace bw
