#include "system/CodeSigner.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(CodeSigner, TitlesAndDisplays) {
    const std::tuple<CodeSigner, const char*, const char*> cases[] = {
        {CodeSigner::team("ABCDE12345"), "ABCDE12345", "Signed by ABCDE12345"},
        {CodeSigner::apple(), "Apple", "Signed by Apple"},
        {CodeSigner::adHoc(), "Ad hoc", "Signature not verified (ad hoc)"},
        {CodeSigner::unsigned_(), "Unsigned", "Signature not verified (unsigned)"},
        {CodeSigner::invalid(), "Invalid", "Signature not verified (invalid)"},
        {CodeSigner::unknown(), "Unknown", "Signature not verified (unknown)"},
    };
    for (const auto& [signer, title, display] : cases) {
        EXPECT_EQ(signer.title(), title);
        EXPECT_EQ(signer.display(), display);
    }
    EXPECT_EQ(CodeSigner::team("A"), CodeSigner::team("A"));
    EXPECT_NE(CodeSigner::team("A"), CodeSigner::team("B"));
    EXPECT_NE(CodeSigner::team(""), CodeSigner::unknown());
}

TEST(CodeSigner, ThisSystemHasNoSignaturesToRead) {
    test::TempDir dir;
    EXPECT_EQ(CodeSigner::read(dir / "missing"), CodeSigner::unknown());
    EXPECT_EQ(CodeSigner::read("/bin/sh"), CodeSigner::unknown());
    EXPECT_EQ(CodeSigner::read(dir.write("plain", "text")), CodeSigner::unknown());
}

TEST(CodeSigner, StatusesOfAProbeMapToCases) {
    struct Case {
        std::optional<std::int32_t> validation;
        bool anchor;
        Result<CodeSigningInformation, std::int32_t> info;
        CodeSigner expected;
    };
    using Info = CodeSigningInformation;
    const Case cases[] = {
        {std::nullopt, false, Info{}, CodeSigner::unknown()},
        {-67062, false, Info{}, CodeSigner::unsigned_()},
        {-67061, false, Info{}, CodeSigner::invalid()},
        {-67056, false, Info{}, CodeSigner::invalid()},
        {-67055, false, Info{}, CodeSigner::invalid()},
        {-67054, false, Info{}, CodeSigner::invalid()},
        {-67050, false, Info{}, CodeSigner::invalid()},
        {-67030, false, Info{}, CodeSigner::invalid()},
        {-1, false, Info{}, CodeSigner::unknown()},
        // An Apple signature wins even with a team identifier.
        {0, true, Info{"TEAM", 0}, CodeSigner::apple()},
        {0, false, Info{"TEAM", 2}, CodeSigner::team("TEAM")},
        {0, false, Info{"", 2}, CodeSigner::adHoc()},
        {0, false, Info{std::nullopt, 0x10002}, CodeSigner::adHoc()},
        {0, false, Info{std::nullopt, 0}, CodeSigner::unknown()},
        {0, false, Info{std::nullopt, std::nullopt}, CodeSigner::unknown()},
        {0, false, fail(std::int32_t{-67062}), CodeSigner::unsigned_()},
        {0, false, fail(std::int32_t{-5}), CodeSigner::unknown()},
    };
    for (const auto& c : cases) {
        CodeSignatureProbe probe;
        probe.validate = [&](const std::string&) { return c.validation; };
        probe.satisfiesPlatformAnchor = [&](const std::string&) { return c.anchor; };
        probe.signingInformation = [&](const std::string&) { return c.info; };
        EXPECT_EQ(CodeSigner::read("/some/program", probe), c.expected)
            << (c.validation ? *c.validation : 1) << " -> " << c.expected.title();
    }
}

} // namespace
} // namespace bw
