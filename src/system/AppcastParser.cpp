/*
 * Turns the bytes of a feed into release items and picks the newest one that suits a machine.
 * parse turns away unfit bytes, then runs expat once over the whole buffer; the callbacks unpack
 * expat's names and forward each event to the parser object in a Session. That object's path,
 * field and contents record where in the document an event falls, and endElement builds an item
 * when one closes. A prefix mapping has to arrive before the element that uses it, because
 * startElement resolves attribute prefixes at once. newest works on the finished list alone.
 */
#include "system/AppcastParser.hpp"

#include "platform/URLParts.hpp"
#include "platform/Unicode.hpp"
#include "platform/WhiteSpaceTrim.hpp"
#include "system/UpdateChecks.hpp"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace bw {
namespace {

constexpr char nsSeparator = '\x01'; // never in an XML document, so never in a name or URI

bool isKey(std::string_view name) {
    return std::find(AppcastParser::keys.begin(), AppcastParser::keys.end(), name) != AppcastParser::keys.end();
}

// Decodes the code point at `at` of valid UTF-8 text and its length.
char32_t decodeAt(std::string_view s, std::size_t at, std::size_t& length) {
    auto b = reinterpret_cast<const unsigned char*>(s.data()) + at;
    length = Unicode::sequenceLength(b, s.size() - at);
    switch (length) {
    case 1: return b[0];
    // The lead byte gives the high bits and each following byte six more: C3 A9 becomes (3 << 6) |
    // 29 hex, which is E9 hex.
    case 2: return (char32_t(b[0] & 0x1F) << 6) | (b[1] & 0x3F);
    case 3: return (char32_t(b[0] & 0x0F) << 12) | (char32_t(b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    case 4:
        return (char32_t(b[0] & 0x07) << 18) | (char32_t(b[1] & 0x3F) << 12) | (char32_t(b[2] & 0x3F) << 6) |
               (b[3] & 0x3F);
    // Reporting length 1 lets a caller's loop move past a byte that starts no sequence instead of
    // standing still.
    default: length = 1; return 0xFFFD;
    }
}

std::string trimmed(std::string_view s) { return std::string(trimWhiteSpace(s)); }

// Characters counted as Unicode scalar values, stopping once past `cap`.
std::size_t characterCount(std::string_view s, std::size_t cap) {
    std::size_t n = 0;
    // With a cap of 255 the count ends at 256 at the latest, which is enough to know that a text
    // is too long.
    for (std::size_t at = 0; at < s.size() && n <= cap; ++n) {
        std::size_t len = 0;
        decodeAt(s, at, len);
        at += len;
    }
    return n;
}

// An empty or overlong value is dropped, not shortened, so its field counts as absent. If that
// leaves an item without a version, the whole feed becomes invalid.
bool storable(const std::string& value) {
    return !value.empty() && characterCount(value, AppcastParser::maxValueLength) <= AppcastParser::maxValueLength;
}

bool pathIs(const std::vector<std::string>& path, std::initializer_list<std::string_view> want) {
    // The sizes must be compared first, since this form of std::equal reads as many elements from
    // the second range as the first one has.
    return path.size() == want.size() && std::equal(path.begin(), path.end(), want.begin());
}

bool inItem(const std::vector<std::string>& path) {
    // Size 4 means a direct child of an item, because path includes the element being handled. Its
    // own name, path[3], is left to the caller.
    return path.size() == 4 && path[0] == "rss" && path[1] == "channel" && path[2] == "item";
}

bool noNamespace(const std::optional<std::string>& uri) { return !uri || uri->empty(); }

// ---- expat glue ----

struct Session {
    // The session is expat's user data, so it has to stay alive and in place until XML_Parse
    // returns.
    AppcastParser parser;
    // Borrowed: the unique_ptr in parse owns and frees it.
    XML_Parser xml = nullptr;
    // expat may still deliver some events after XML_StopParser is called inside a handler, so the
    // element, text and namespace handlers test this flag before they touch the parser.
    bool aborted = false;

    void abort() {
        if (!aborted) {
            aborted = true;
            // XML_FALSE makes the stop final, so XML_Parse returns an error instead of a suspended
            // state.
            XML_StopParser(xml, XML_FALSE);
        }
    }
};

struct XMLName {
    std::optional<std::string> uri;
    std::string local;
    std::optional<std::string> prefix;
};

// expat writes a namespaced name as "uri<sep>local<sep>prefix" (the prefix
// only when the document used one) and a name in no namespace as "local".
XMLName splitName(const char* raw) {
    std::string_view s(raw);
    XMLName out;
    std::size_t first = s.find(nsSeparator);
    if (first == std::string_view::npos) {
        out.local = std::string(s);
        return out;
    }
    out.uri = std::string(s.substr(0, first));
    std::string_view rest = s.substr(first + 1);
    std::size_t second = rest.find(nsSeparator);
    // When there is no second separator, second is npos and substr takes the whole rest, as for an
    // element in a default namespace.
    out.local = std::string(rest.substr(0, second));
    if (second != std::string_view::npos) out.prefix = std::string(rest.substr(second + 1));
    return out;
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<Session*>(user);
    if (s->aborted) return;
    XMLName element = splitName(name);
    std::vector<XMLAttribute> attributes;
    // expat passes names and values alternately and ends the array with a null pointer.
    for (std::size_t i = 0; attrs[i] && attrs[i + 1]; i += 2) {
        // Attributes are handed on as written, so that the parser resolves
        // their prefixes through its own mappings.
        XMLName a = splitName(attrs[i]);
        std::string qualified = a.prefix ? *a.prefix + ":" + a.local : a.local;
        attributes.emplace_back(std::move(qualified), attrs[i + 1]);
    }
    if (!s->parser.startElement(element.local, element.uri, attributes)) s->abort();
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto* s = static_cast<Session*>(user);
    if (s->aborted) return;
    XMLName element = splitName(name);
    s->parser.endElement(element.local, element.uri);
}

void XMLCALL onText(void* user, const XML_Char* text, int length) {
    auto* s = static_cast<Session*>(user);
    if (s->aborted || length <= 0) return;
    // The text has no terminating NUL, so the length must go with it. One element's text can
    // arrive in several calls, which is why characters appends.
    s->parser.characters(std::string_view(text, static_cast<std::size_t>(length)));
}

void XMLCALL onStartNamespace(void* user, const XML_Char* prefix, const XML_Char* uri) {
    auto* s = static_cast<Session*>(user);
    if (s->aborted) return;
    // expat passes a null prefix for the default namespace and a null URI when a declaration
    // removes it; both become empty strings.
    s->parser.startPrefixMapping(prefix ? prefix : "", uri ? uri : "");
}

void XMLCALL onEndNamespace(void* user, const XML_Char* prefix) {
    auto* s = static_cast<Session*>(user);
    if (s->aborted) return;
    s->parser.endPrefixMapping(prefix ? prefix : "");
}

// Document types are refused before parsing; these stop the parse should one
// get through anyway.
void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Session*>(user)->abort();
}

void XMLCALL onEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
    static_cast<Session*>(user)->abort();
}

int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    // expat takes this as a failure to handle the entity, so the parse ends with an error instead
    // of carrying on without the entity's text.
    return XML_STATUS_ERROR;
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

} // namespace

void AppcastParser::startPrefixMapping(const std::string& prefix, const std::string& uri) {
    // Each prefix has a stack, so an inner element can rebind it and the outer binding returns
    // when the inner one ends.
    mappings[prefix].push_back(uri);
}

void AppcastParser::endPrefixMapping(const std::string& prefix) {
    auto it = mappings.find(prefix);
    if (it != mappings.end() && !it->second.empty()) it->second.pop_back();
}

std::optional<std::string> AppcastParser::boundURI(const std::string& prefix) const {
    auto it = mappings.find(prefix);
    // A prefix whose bindings have all ended keeps its map entry with an empty list, and that
    // counts as unbound too.
    if (it == mappings.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

bool AppcastParser::inAppcastNamespace(const std::optional<std::string>& uri) const {
    return uri && *uri == appcastNamespace;
}

bool AppcastParser::startElement(const std::string& name, const std::optional<std::string>& namespaceURI,
                                 const std::vector<XMLAttribute>& attributes) {
    // Measured before the push: with 64 elements open, the 65th is still recorded in path but then
    // refused.
    bool tooDeep = path.size() >= maxDepth;
    path.push_back(name);
    if (tooDeep) return false;

    if (pathIs(path, {"rss", "channel"}) && noNamespace(namespaceURI)) hasChannel = true;
    if (pathIs(path, {"rss", "channel", "item"})) {
        // Without this reset, a value missing from this item would be filled from the one before
        // it.
        fields.clear();
        oldFields.clear();
        hasReleaseURL = false;
        link.reset();
    }
    if (!inItem(path)) return true;

    if (name == "enclosure" && noNamespace(namespaceURI)) {
        std::optional<std::string> url;
        for (const auto& [key, value] : attributes)
            if (key == "url") url = value;
        // Keeps a yes from an earlier enclosure or link, so one usable address anywhere in the
        // item is enough.
        hasReleaseURL = hasReleaseURL || validReleaseURL(url);
        for (const auto& [key, value] : attributes) {
            // Split at the first ":", dropping empty pieces; exactly two count.
            std::size_t colon = key.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == key.size()) continue;
            std::string prefix = key.substr(0, colon), local = key.substr(colon + 1);
            // The prefix is judged by the URI it is bound to, not by its spelling, so a feed may
            // choose any prefix for the namespace.
            if (boundURI(prefix) != std::optional<std::string>(appcastNamespace) || !isKey(local)) continue;
            std::string v = trimmed(value);
            if (storable(v)) oldFields[local] = std::move(v);
        }
    } else if (inAppcastNamespace(namespaceURI) && isKey(name)) {
        field = name;
        contents.clear();
    } else if (name == "link" && noNamespace(namespaceURI)) {
        field = "link";
        contents.clear();
    }
    return true;
}

void AppcastParser::characters(std::string_view text) {
    // Only text directly inside the collected element counts; text in an element nested within it
    // arrives at depth 5 or more and is skipped.
    if (!field || path.size() != 4) return;
    // The test comes before the append, so contents can pass the limit by one piece of text, after
    // which further pieces are dropped. The final length test is left to storable.
    if (characterCount(contents, maxValueLength) > maxValueLength) return;
    contents.append(text);
}

void AppcastParser::endElement(const std::string& name, const std::optional<std::string>& namespaceURI) {
    // The depth test keeps a nested element of the same name from ending the collection early.
    if (path.size() == 4 && field && *field == name) {
        std::string value = trimmed(contents);
        if (name == "link") {
            if (validReleaseURL(value)) {
                hasReleaseURL = true;
                link = value;
            }
        } else if (inAppcastNamespace(namespaceURI) && storable(value)) {
            fields[name] = std::move(value);
        }
        field.reset();
    }
    if (pathIs(path, {"rss", "channel", "item"})) {
        std::map<std::string, std::string> merged = oldFields;
        // Elements overwrite attributes: with version 100 on the enclosure and 101 in an element,
        // the item gets 101.
        for (const auto& [k, v] : fields) merged[k] = v;
        auto get = [&](const char* key) -> std::optional<std::string> {
            auto it = merged.find(key);
            if (it == merged.end()) return std::nullopt;
            return it->second;
        };
        if (auto version = get("version")) {
            AppcastItem item;
            item.version = *version;
            item.shortVersion = get("shortVersionString");
            item.minimumSystemVersion = get("minimumSystemVersion");
            item.maximumSystemVersion = get("maximumSystemVersion");
            item.channel = get("channel");
            item.os = get("os");
            item.hardware = get("hardwareRequirements");
            // Only the presence of a stored value matters; its text is not read as a number.
            item.phased = merged.count("phasedRolloutInterval") > 0;
            item.hasReleaseURL = hasReleaseURL;
            item.releasePage = link;
            items.push_back(std::move(item));
        } else {
            // One item without a version spoils the whole feed, even if the others are complete.
            invalid = true;
        }
    }
    // The pop comes last because both tests above need the closing element still in path.
    if (!path.empty()) path.pop_back();
}

Result<std::vector<AppcastItem>, UpdateParseError> AppcastParser::parse(std::string_view feed) {
    // The size limit also guarantees that the length fits the int passed to XML_Parse. The
    // document type search covers the whole text, so a feed that merely mentions the declaration
    // in a comment is refused as well.
    if (feed.size() > maxFeedBytes || !Unicode::isValidUTF8(feed) || feed.find('\0') != std::string_view::npos ||
        feed.find("<!DOCTYPE") != std::string_view::npos)
        return fail(UpdateParseError::invalid);

    // Naming the encoding here overrides what the document declares, so expat reads the same UTF-8
    // that was just validated.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> xml(XML_ParserCreateNS("UTF-8", nsSeparator));
    if (!xml) return fail(UpdateParseError::invalid);
    Session session;
    session.xml = xml.get();
    // Without this expat leaves out the prefix, splitName finds no third part, and the enclosure's
    // appcast attributes lose the prefix that startElement looks up.
    XML_SetReturnNSTriplet(xml.get(), 1);
    XML_SetUserData(xml.get(), &session);
    XML_SetElementHandler(xml.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(xml.get(), onText);
    XML_SetNamespaceDeclHandler(xml.get(), onStartNamespace, onEndNamespace);
    XML_SetStartDoctypeDeclHandler(xml.get(), onDoctype);
    XML_SetEntityDeclHandler(xml.get(), onEntityDecl);
    XML_SetExternalEntityRefHandler(xml.get(), onExternalEntity);
    XML_SetParamEntityParsing(xml.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // XML_TRUE marks this as the last piece, so a document that breaks off early is an error.
    XML_Status status = XML_Parse(xml.get(), feed.data(), static_cast<int>(feed.size()), XML_TRUE);
    const AppcastParser& p = session.parser;
    if (status != XML_STATUS_OK || session.aborted || !p.hasChannel || p.invalid || p.items.empty())
        return fail(UpdateParseError::invalid);
    // Moved through session because p is a const reference, from which the list could only be
    // copied.
    return std::move(session.parser.items);
}

bool AppcastParser::validReleaseURL(const std::optional<std::string>& text) {
    if (!text) return false;
    auto url = URLParts::parse(*text);
    return url && (url->scheme == "https" || url->scheme == "http") && url->host && !url->host->empty() && !url->user &&
           !url->password;
}

std::optional<AppcastItem> AppcastParser::newest(const std::vector<AppcastItem>& items,
                                                 const std::string& systemVersion, bool appleSilicon,
                                                 const VersionComparator& compare) {
    const AppcastItem* best = nullptr;
    for (const auto& item : items) {
        if (!item.hasReleaseURL) continue;
        // A stated requirement other than "arm64" rules the item out on every machine.
        if (item.hardware && !(*item.hardware == "arm64" && appleSilicon)) continue;
        if (item.channel) continue;
        if (item.os && *item.os != "macos") continue;
        // Both bounds are inclusive: a minimum equal to the system version compares as 0 and the
        // item stays.
        if (item.minimumSystemVersion && compare(*item.minimumSystemVersion, systemVersion) > 0) continue;
        if (item.maximumSystemVersion && compare(*item.maximumSystemVersion, systemVersion) < 0) continue;
        // The strict comparison keeps the earlier of two equal versions.
        if (!best || compare(best->version, item.version) < 0) best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<AppcastItem> AppcastParser::newest(const std::vector<AppcastItem>& items,
                                                 const std::string& systemVersion, const VersionComparator& compare) {
    return newest(items, systemVersion, UpdateChecks::appleSilicon(), compare);
}

} // namespace bw
