/*
 * Turns the simulator tool's JSON into a device list, collects the unavailable identifiers from
 * it, and checks the folder the tool is run from. The steps share no state: readTool yields raw
 * text, decode and developerFolder each turn text into a value or nothing, and unavailable works
 * on a list already decoded.
 */
#include "spots/SimulatorList.hpp"

#include "model/FSPath.hpp"
#include "model/JSON.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/Unicode.hpp"
#include "platform/WhiteSpaceTrim.hpp"
#include "system/AppleTool.hpp"

namespace bw {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The last three characters are searched for as UTF-8 byte sequences, so developerFolder checks
// the encoding before it calls this.
bool hasLineBreakOrNul(std::string_view text) {
    for (char c : text)
        if (c == '\0' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return true;
    return text.find("\u0085") != std::string_view::npos || text.find("\u2028") != std::string_view::npos ||
           text.find("\u2029") != std::string_view::npos;
}

} // namespace

std::optional<SimulatorList> SimulatorList::decode(std::string_view bytes) {
    auto parsed = JSON::parse(bytes);
    if (!parsed || parsed->object() == nullptr) return std::nullopt;
    const JSON* devices = parsed->find("devices");
    if (devices == nullptr || devices->object() == nullptr) return std::nullopt;
    SimulatorList list;
    for (const auto& [runtime, entries] : *devices->object()) {
        // One malformed runtime or device discards what was read so far, so a partial list can't
        // pass for a complete one. An empty array is accepted and keeps its runtime.
        if (entries.array() == nullptr) return std::nullopt;
        std::vector<Device> found;
        for (const JSON& entry : *entries.array()) {
            const JSON* udid = entry.find("udid");
            const JSON* available = entry.find("isAvailable");
            if (udid == nullptr || udid->string() == nullptr || available == nullptr || !available->boolean())
                return std::nullopt;
            found.push_back(Device{*udid->string(), *available->boolean()});
        }
        list.devices.emplace_back(runtime, std::move(found));
    }
    return list;
}

std::set<std::string> SimulatorList::unavailable() const {
    std::set<std::string> out;
    for (const auto& [runtime, entries] : devices) {
        for (const Device& device : entries) {
            if (device.isAvailable) continue;
            // Works on a copy, so the list keeps the spelling it was decoded with. Identifiers
            // that differ only in ASCII case become one entry.
            std::string id = device.udid;
            for (char& c : id) c = upper(c);
            out.insert(std::move(id));
        }
    }
    return out;
}

std::optional<std::string> SimulatorList::developerFolder(std::string_view output) {
    if (!Unicode::isValidUTF8(output)) return std::nullopt;
    const std::string_view text = trimWhiteSpace(output);
    if (!text.starts_with('/') || hasLineBreakOrNul(text)) return std::nullopt;
    std::string folder = FSPath::normalize(text);
    // A trailing slash or "." part can hide a blank or line end at the end of
    // the last name ("/X.app/A\t/"): such a folder would not read back as
    // itself, so it is refused like other untrimmed output.
    if (trimWhiteSpace(folder) != folder) return std::nullopt;
    // These are views into folder, which must stay unchanged until the loop below is done.
    std::vector<std::string_view> parts;
    std::string_view rest = folder;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    bool inBundle = false;
    // Stops before the last part: "/Applications/Xcode.app/Contents/Developer" passes through
    // "Xcode.app" at index 1, while "/Applications/Xcode.app" is refused because the bundle itself
    // is the last part.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // Also keeps the subtraction below from wrapping on names shorter than four characters.
        if (part.size() < 5) continue;
        std::string tail(part.substr(part.size() - 4));
        for (char& c : tail) c = asciiLower(c);
        if (tail == ".app") inBundle = true;
    }
    if (!inBundle) return std::nullopt;
    return folder;
}

std::optional<std::string> SimulatorList::readTool(const std::string& tool, const std::vector<std::string>& arguments,
                                                   double timeout,
                                                   const std::optional<std::string>& developerDirectory) {
    return AppleTool::read(tool, arguments, timeout, developerDirectory);
}

} // namespace bw
