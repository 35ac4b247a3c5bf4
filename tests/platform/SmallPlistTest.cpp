/*
 * Checks that property lists in XML and binary form are read into the same dictionary, and that
 * input of the wrong kind or beyond the size and depth limits gives no value. Files go through
 * SmallPlist::read, text built in memory through SmallPlist::parse. Binary input is either
 * converted from XML or assembled from single encoded objects, which refer to each other by their
 * position in the list. Where a graph is too deep or too large, BinaryPlistCheck::check is asked
 * as well, to see which limit stopped it.
 */
#include "platform/SmallPlist.hpp"

#include "PlistBuilders.hpp"
#include "platform/BinaryPlistCheck.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {
namespace {

using test::array;
using test::binaryOf;
using test::bplist;
using test::dict;
using test::xmlFixture;

// Built by hand, so both encodings are held against the same values and not just against each
// other. The blob gives its length, 3, because its first byte is zero and would end a C string.
PlistDictionary expectedFixture() {
    PlistDictionary env{{"LANG", PlistValue{std::string("C")}}};
    return PlistDictionary{
        {"Label", PlistValue{std::string("com.example.agent")}},
        {"RunAtLoad", PlistValue{true}},
        {"StartInterval", PlistValue{std::int64_t{3600}}},
        {"Nice", PlistValue{std::int64_t{-5}}},
        {"Ratio", PlistValue{0.5}},
        {"ProgramArguments",
         PlistValue{PlistArray{PlistValue{std::string("/usr/bin/true")}, PlistValue{std::string("--flag")}}}},
        {"Env", PlistValue{env}},
        {"Blob", PlistValue{PlistData{std::string("\x00\x01\x02", 3)}}},
        {"When", PlistValue{Date::fromReference(100)}},
    };
}

// Encodes a short ASCII string object: the high half of the marker byte is 5, the low half the
// length, so "k" becomes 0x51 and then 'k'. It holds for at most 14 characters, since 15 in the
// low half announces a separate length.
std::string ascii(const std::string& s) { return std::string(1, static_cast<char>(0x50 | s.size())) + s; }

TEST(SmallPlist, ReadsXmlAndBinaryFixturesAlike) {
    test::TempDir dir;
    auto xml = SmallPlist::read(dir.write("job.plist", xmlFixture));
    ASSERT_TRUE(xml.has_value());
    EXPECT_EQ(*xml, expectedFixture());

    std::string bin = binaryOf(xmlFixture);
    ASSERT_EQ(bin.substr(0, 8), "bplist00");
    auto binary = SmallPlist::read(dir.write("job-bin.plist", bin));
    ASSERT_TRUE(binary.has_value());
    EXPECT_EQ(*binary, expectedFixture());
}

TEST(SmallPlist, ReadsUpToOneMebibyteAndNoMore) {
    test::TempDir dir;
    const std::string head = "<plist><dict><key>a</key><string>";
    const std::string tail = "</string></dict></plist>";
    // The filler takes what the tags leave, so the whole file, not the string, is exactly at the
    // limit.
    std::string exact = head + std::string(SmallPlist::maxBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(exact.size(), 1048576u);
    auto read = SmallPlist::read(dir.write("exact.plist", exact));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->at("a").string()->size(), exact.size() - head.size() - tail.size());

    std::string over = head + std::string(SmallPlist::maxBytes - head.size() - tail.size() + 1, 'x') + tail;
    EXPECT_FALSE(SmallPlist::read(dir.write("over.plist", over)).has_value());
    EXPECT_FALSE(SmallPlist::parse(over).has_value());
}

TEST(SmallPlist, RefusesWhatIsNotARegularDictionaryFile) {
    test::TempDir dir;
    std::string good = dir.write("good.plist", xmlFixture);

    std::string link = dir / "link.plist";
    // The target is a file that reads well, so the link alone is the reason for the refusal.
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    EXPECT_FALSE(SmallPlist::read(link).has_value());

    // A named pipe with no writer must not block the open.
    std::string fifo = dir / "pipe.plist";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(SmallPlist::read(fifo).has_value());

    EXPECT_FALSE(SmallPlist::read(dir.path()).has_value());
    EXPECT_FALSE(SmallPlist::read(dir / "missing.plist").has_value());
    EXPECT_FALSE(SmallPlist::read(dir.write("empty.plist", "")).has_value());
    EXPECT_FALSE(SmallPlist::read(dir.write("text.plist", "just some text\n")).has_value());
    EXPECT_FALSE(
        SmallPlist::read(dir.write("array.plist", "<plist><array><string>a</string></array></plist>")).has_value());
    EXPECT_FALSE(SmallPlist::read(dir.write("broken.plist", "<plist><dict><key>a</key>")).has_value());
    EXPECT_FALSE(SmallPlist::read(dir.write("bin-array.plist", binaryOf("<plist><array/></plist>"))).has_value());
}

TEST(SmallPlist, BoundsNestingDepthInBothEncodings) {
    // The dictionary is the first level, so only depth - 1 arrays are opened inside it:
    // nestedXml(3) has two.
    auto nestedXml = [](int depth) {
        std::string s = "<plist><dict><key>k</key>";
        for (int i = 1; i < depth; ++i) s += "<array>";
        for (int i = 1; i < depth; ++i) s += "</array>";
        return s + "</dict></plist>";
    };
    EXPECT_TRUE(SmallPlist::parse(nestedXml(SmallPlist::maxDepth)).has_value());
    EXPECT_FALSE(SmallPlist::parse(nestedXml(SmallPlist::maxDepth + 1)).has_value());
    EXPECT_FALSE(SmallPlist::parse(nestedXml(100000)).has_value());

    // 100,000 nested binary arrays fit in 800 kB; libplist would recurse once per level.
    std::vector<std::string> objects;
    objects.push_back(dict({{1, 2}}));
    objects.push_back(ascii("k"));
    const unsigned levels = 60000;
    // Object 0 is the dictionary, 1 the key and 2 the first array, so array i sits at i + 2 and
    // points to i + 3. The last one is empty and ends the chain.
    for (unsigned i = 0; i < levels; ++i) objects.push_back(i + 1 < levels ? array({i + 3}) : array({}));
    std::string deep = bplist(objects);
    ASSERT_LT(deep.size(), 1048576u);
    EXPECT_FALSE(SmallPlist::parse(deep).has_value());
    auto why = BinaryPlistCheck::check(deep);
    ASSERT_FALSE(why.ok());
    EXPECT_EQ(why.error(), BinaryPlistFault::tooDeep);
}

TEST(SmallPlist, RefusesBinaryObjectGraphsThatWouldExplode) {
    // Each array holds the next one twice: 40 levels would expand to 2^40 nodes.
    std::vector<std::string> objects{dict({{1, 2}}), ascii("k")};
    // Both references name the same next object, so the file stays small while a reader that
    // follows each of them doubles its work at every level.
    for (unsigned i = 0; i < 40; ++i) objects.push_back(i + 1 < 40 ? array({i + 3, i + 3}) : array({}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SmallPlist::parse(bplist(objects)).has_value());
    auto why = BinaryPlistCheck::check(bplist(objects));
    ASSERT_FALSE(why.ok());
    EXPECT_EQ(why.error(), BinaryPlistFault::tooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // Sharing within the limits is fine: a string referenced twice.
    auto shared = SmallPlist::parse(bplist({dict({{1, 3}, {2, 3}}), ascii("a"), ascii("b"), ascii("same")}));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(*shared->at("a").string(), "same");
    EXPECT_EQ(*shared->at("b").string(), "same");
}

// A binary date: seconds since 2001-01-01 as a big-endian double.
std::string date(double seconds) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string o(1, '\x33');
    // Shifting from 56 down to 0 puts the top byte first, whatever the byte order of the machine.
    for (int s = 56; s >= 0; s -= 8) o += static_cast<char>(bits >> s);
    return o;
}

TEST(SmallPlist, ReadsDatesBeforeAndAfterTheReferenceDate) {
    // 978307200 seconds lie between 1970 and 2001, so the last value is half a second before the
    // Unix epoch and negative on both scales.
    for (double seconds : {1.5, -1.5, -86400.25, 599529600.75, -978307200.5}) {
        auto parsed = SmallPlist::parse(bplist({dict({{1, 2}}), ascii("d"), date(seconds)}));
        ASSERT_TRUE(parsed.has_value()) << seconds;
        const Date* read = parsed->at("d").date();
        ASSERT_NE(read, nullptr);
        EXPECT_NEAR(read->sinceReference(), seconds, 1e-6);
    }
}

} // namespace
} // namespace bw
