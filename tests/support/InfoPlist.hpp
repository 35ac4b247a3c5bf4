#pragma once
// The text of a bundle's Info.plist for fixtures: a dictionary of string
// entries.
//
//     infoPlist(plistEntry("CFBundleIdentifier", "org.x.good"))

#include <string>

namespace bw::test {

inline std::string infoPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

inline std::string plistEntry(const std::string& key, const std::string& value) {
    return "<key>" + key + "</key><string>" + value + "</string>";
}

} // namespace bw::test
