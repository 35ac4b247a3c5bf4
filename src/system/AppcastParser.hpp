#pragma once
// Appcast feeds: RSS 2.0 documents whose items carry release elements and
// attributes in the appcast XML namespace. AppcastParser reads one feed with
// expat into AppcastItem values, within size, depth and text-length limits,
// and picks the newest release that fits this machine.
//
// Safety: a feed over 1 MiB, not valid UTF-8, holding a NUL or a document type
// declaration is refused before parsing; the parser never loads external
// entities and stops at any entity declaration, so nothing is fetched and no
// entity is expanded.

#include "platform/Result.hpp"
#include "system/UpdateReport.hpp"

#include <array>
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

// One release of a feed.
struct AppcastItem {
    std::string version;                     // the build number
    std::optional<std::string> shortVersion; // display version
    std::optional<std::string> minimumSystemVersion;
    std::optional<std::string> maximumSystemVersion;
    std::optional<std::string> channel; // absent for the default channel
    std::optional<std::string> os;
    std::optional<std::string> hardware;
    bool phased = false;                    // declares a phased roll-out interval
    bool hasReleaseURL = false;             // names a usable download address
    std::optional<std::string> releasePage; // the item's link, when it is a usable address

    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

// Orders the first version text relative to the second. It is the caller's:
// release versions are never interpreted here.
using VersionComparator = std::function<std::weak_ordering(const std::string&, const std::string&)>;

// One attribute as written: its qualified name ("prefix:local" or "local") and value.
using XMLAttribute = std::pair<std::string, std::string>;

class AppcastParser {
public:
    // The namespace appcast feeds declare for their release vocabulary.
    static constexpr std::string_view appcastNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";
    // Appcast names that become item fields.
    static constexpr std::array<std::string_view, 8> keys = {
        "version", "shortVersionString",   "minimumSystemVersion", "maximumSystemVersion", "channel",
        "os",      "hardwareRequirements", "phasedRolloutInterval"};
    static constexpr std::size_t maxFeedBytes = 1048576;
    static constexpr std::size_t maxDepth = 64;        // nested elements; the 65th aborts
    static constexpr std::size_t maxValueLength = 255; // characters (Unicode scalar values)

    // Parses feed bytes; `UpdateParseError::invalid` unless the parse finished,
    // an RSS channel was seen, every item had a version and there was one item
    // at least.
    static Result<std::vector<AppcastItem>, UpdateParseError> parse(std::string_view feed);

    // True for a present URL with scheme http or https (any letter case), a
    // non-empty host and neither a user nor a password.
    static bool validReleaseURL(const std::optional<std::string>& text);

    // The newest item (by `compare` on `version`; the earlier of equal ones)
    // that has a release URL, no channel, fits the hardware ("arm64" only with
    // appleSilicon), the operating system ("macos" or none) and the system
    // version range; nothing when none does.
    static std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, const std::string& systemVersion,
                                             bool appleSilicon, const VersionComparator& compare);
    // The same with UpdateChecks::appleSilicon().
    static std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, const std::string& systemVersion,
                                             const VersionComparator& compare);

    // The parser's state; a fresh object has empty lists and maps, no field,
    // empty contents and false flags.
    std::vector<std::string> path;                // local names of the open elements, outermost first
    std::map<std::string, std::string> fields;    // appcast values of the current item, from elements
    std::map<std::string, std::string> oldFields; // from attributes of its enclosure (the older form)
    std::optional<std::string> field;             // element whose text is being collected
    std::string contents;                         // text collected for `field`
    std::vector<AppcastItem> items;               // finished items in document order
    bool hasChannel = false;
    bool hasReleaseURL = false;                               // the current item has a usable release address
    std::optional<std::string> link;                          // the current item's usable link
    bool invalid = false;                                     // an item without a version was seen
    std::map<std::string, std::vector<std::string>> mappings; // prefix to bound URIs, innermost last

    // XML parser events, in document order. An absent or empty namespace URI
    // means the element is in no namespace. startElement answers false to
    // abort the parse (nesting too deep).
    void startPrefixMapping(const std::string& prefix, const std::string& uri);
    void endPrefixMapping(const std::string& prefix);
    bool startElement(const std::string& name, const std::optional<std::string>& namespaceURI,
                      const std::vector<XMLAttribute>& attributes);
    void characters(std::string_view text);
    void endElement(const std::string& name, const std::optional<std::string>& namespaceURI);

private:
    bool inAppcastNamespace(const std::optional<std::string>& uri) const;
    std::optional<std::string> boundURI(const std::string& prefix) const;
};

} // namespace bw
