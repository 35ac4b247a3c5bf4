#pragma once
// Property lists to read: an XML fixture, its binary form, and binary lists
// built object by object (objects, references, arrays, dictionaries).

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace bw::test {

inline const char* xmlFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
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

// The binary encoding of the XML fixture, made with libplist itself.
inline std::string binaryOf(const std::string& xml) {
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
inline std::string bplist(const std::vector<std::string>& objects) {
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

inline std::string ref(unsigned r) { return {static_cast<char>(r >> 8), static_cast<char>(r & 0xFF)}; }

inline std::string array(std::initializer_list<unsigned> refs) {
    std::string o(1, static_cast<char>(0xA0 | refs.size()));
    for (unsigned r : refs) o += ref(r);
    return o;
}

inline std::string dict(std::initializer_list<std::pair<unsigned, unsigned>> entries) {
    std::string o(1, static_cast<char>(0xD0 | entries.size()));
    for (auto [k, v] : entries) o += ref(k);
    for (auto [k, v] : entries) o += ref(v);
    return o;
}

} // namespace bw::test
