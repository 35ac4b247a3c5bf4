#include "platform/SmallPlist.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <plist/plist.h>

#include "platform/BinaryPlistCheck.hpp"
#include "support/TempDir.hpp"

namespace bw {
namespace {

const char* xmlFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key><string>com.example.agent</string>
  <key>RunAtLoad</key><true/>
  <key>StartInterval</key><integer>3600</integer>
  <key>Nice</key><integer>-5</integer>
  <key>Ratio</key><real>0.5</real>
  <key>ProgramArguments</key>
  <array><string>/usr/bin/true</string><string>--flag</string></array>
  <key>Env</key><dict><key>LANG</key><string>C</string></dict>
  <key>Blob</key><data>AAEC</data>
  <key>When</key><date>2001-01-01T00:01:40Z</date>
</dict>
</plist>
)";

PlistDictionary expectedFixture() {
    PlistDictionary env{{"LANG", PlistValue{std::string("C")}}};
    return PlistDictionary{
        {"Label", PlistValue{std::string("com.example.agent")}},
        {"RunAtLoad", PlistValue{true}},
        {"StartInterval", PlistValue{std::int64_t{3600}}},
        {"Nice", PlistValue{std::int64_t{-5}}},
        {"Ratio", PlistValue{0.5}},
        {"ProgramArguments", PlistValue{PlistArray{PlistValue{std::string("/usr/bin/true")},
                                                   PlistValue{std::string("--flag")}}}},
        {"Env", PlistValue{env}},
        {"Blob", PlistValue{PlistData{std::string("\x00\x01\x02", 3)}}},
        {"When", PlistValue{Date::fromReference(100)}},
    };
}

// The binary encoding of the XML fixture, made with libplist itself.
std::string binaryOf(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    EXPECT_NE(root, nullptr);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    std::string out(bin, length);
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// A hand-made binary property list: each object's encoded bytes, references
// two bytes wide, offsets four bytes wide, object 0 at the top.
std::string bplist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint32_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out += o;
    }
    uint64_t table = out.size();
    for (uint32_t off : offsets)
        for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(off >> s);
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 2;
    uint64_t count = objects.size();
    for (int k = 0; k < 8; ++k) {
        trailer[8 + k] = static_cast<char>(count >> (56 - 8 * k));
        trailer[24 + k] = static_cast<char>(table >> (56 - 8 * k));
    }
    return out + trailer;
}

std::string ref(unsigned r) { return {static_cast<char>(r >> 8), static_cast<char>(r & 0xFF)}; }
std::string array(std::initializer_list<unsigned> refs) {
    std::string o(1, static_cast<char>(0xA0 | refs.size()));
    for (unsigned r : refs) o += ref(r);
    return o;
}
std::string dict(std::initializer_list<std::pair<unsigned, unsigned>> entries) {
    std::string o(1, static_cast<char>(0xD0 | entries.size()));
    for (auto [k, v] : entries) o += ref(k);
    for (auto [k, v] : entries) o += ref(v);
    return o;
}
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
    EXPECT_FALSE(SmallPlist::read(dir.write("array.plist", "<plist><array><string>a</string></array></plist>")).has_value());
    EXPECT_FALSE(SmallPlist::read(dir.write("broken.plist", "<plist><dict><key>a</key>")).has_value());
    EXPECT_FALSE(SmallPlist::read(dir.write("bin-array.plist", binaryOf("<plist><array/></plist>"))).has_value());
}

TEST(SmallPlist, BoundsNestingDepthInBothEncodings) {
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
    for (int s = 56; s >= 0; s -= 8) o += static_cast<char>(bits >> s);
    return o;
}

TEST(SmallPlist, ReadsDatesBeforeAndAfterTheReferenceDate) {
    for (double seconds : {1.5, -1.5, -86400.25, 599529600.75, -978307200.5}) {
        auto parsed = SmallPlist::parse(bplist({dict({{1, 2}}), ascii("d"), date(seconds)}));
        ASSERT_TRUE(parsed.has_value()) << seconds;
        const Date* read = parsed->at("d").date();
        ASSERT_NE(read, nullptr);
        EXPECT_NEAR(read->sinceReference(), seconds, 1e-6);
    }
}

TEST(BinaryPlistCheck, NamesWhatIsWrong) {
    struct Case {
        const char* what;
        std::string data;
        BinaryPlistFault fault;
    };
    std::string truncated = bplist({dict({})});
    truncated.erase(10, 1);
    std::string badTrailer = bplist({dict({})});
    badTrailer[badTrailer.size() - 32 + 7] = 0; // reference size 0
    const Case cases[] = {
        {"not binary", "bplist01" + std::string(40, '\0'), BinaryPlistFault::header},
        {"bad trailer", badTrailer, BinaryPlistFault::trailer},
        {"truncated", truncated, BinaryPlistFault::trailer},
        {"dangling reference", bplist({array({7})}), BinaryPlistFault::badReference},
        {"cycle", bplist({array({1}), array({0})}), BinaryPlistFault::cycle},
        {"self reference", bplist({array({0})}), BinaryPlistFault::cycle},
        {"integer key", bplist({dict({{1, 1}}), std::string("\x10\x05", 2)}), BinaryPlistFault::badKey},
        {"NUL in an ASCII key", bplist({dict({{1, 1}}), std::string("\x52\x00" "a", 3)}), BinaryPlistFault::badKey},
        {"NUL in a UTF-16 key", bplist({dict({{1, 1}}), std::string("\x62\x00\x00\x00" "a", 5)}), BinaryPlistFault::badKey},
        {"string past the table", bplist({std::string("\x5F\x10\x7F", 3) + "abc"}), BinaryPlistFault::objectBounds},
        {"set", bplist({std::string("\xC0", 1)}), BinaryPlistFault::badObject},
    };
    for (const auto& c : cases) {
        auto r = BinaryPlistCheck::check(c.data);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.fault) << c.what;
    }
    EXPECT_TRUE(BinaryPlistCheck::check(binaryOf(xmlFixture)).ok());
}

} // namespace
} // namespace bw
