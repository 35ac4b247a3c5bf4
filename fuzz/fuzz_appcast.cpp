// Update feeds from outside servers: parsing must end without a crash; every
// field an item gives is trimmed and 1 to 255 characters long; and the names
// a feed chooses for its namespace prefixes do not matter: the same feed with
// every prefix renamed reads the same.
#include "platform/Unicode.hpp"
#include "system/AppcastParser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

char32_t firstCodePoint(std::string_view text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    switch (bw::Unicode::sequenceLength(b, text.size())) {
    case 1: return b[0];
    case 2: return (char32_t(b[0] & 0x1F) << 6) | (b[1] & 0x3F);
    case 3: return (char32_t(b[0] & 0x0F) << 12) | (char32_t(b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    case 4:
        return (char32_t(b[0] & 0x07) << 18) | (char32_t(b[1] & 0x3F) << 12) | (char32_t(b[2] & 0x3F) << 6) |
               (b[3] & 0x3F);
    default: return 0xFFFD;
    }
}

void checkField(const std::optional<std::string>& value) {
    if (!value) return;
    std::size_t scalars = 0;
    for (unsigned char c : *value) scalars += (c & 0xC0) != 0x80;
    if (scalars < 1 || scalars > bw::AppcastParser::maxValueLength) broken("field length out of range", *value);
    if (bw::Unicode::isWhiteSpace(firstCodePoint(*value)) || bw::Unicode::endsInWhiteSpace(*value))
        broken("field is not trimmed", *value);
}

// The feed with every namespace prefix but "xml" and "xmlns" renamed (a fixed
// suffix added, so distinct prefixes stay distinct) in element and attribute
// names and in xmlns:prefix declarations. Text, attribute values, comments,
// CDATA sections and processing instructions are copied as they are.
std::string renamedPrefixes(std::string_view feed) {
    std::string out;
    std::size_t i = 0;
    auto copyThrough = [&](std::string_view end) {
        const std::size_t stop = feed.find(end, i);
        const std::size_t next = stop == feed.npos ? feed.size() : stop + end.size();
        out.append(feed.substr(i, next - i));
        i = next;
    };
    auto isNameEnd = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=' || c == '>' || c == '/' || c == '"' ||
               c == '\'' || c == '<';
    };
    while (i < feed.size()) {
        if (feed[i] != '<') {
            out.push_back(feed[i++]);
            continue;
        }
        const std::string_view rest = feed.substr(i);
        if (rest.starts_with("<!--")) {
            copyThrough("-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            copyThrough("]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            copyThrough("?>");
            continue;
        }
        if (rest.starts_with("<!")) {
            copyThrough(">");
            continue;
        }
        // A tag: rename the prefixes of names, copy quoted values as they are.
        out.push_back(feed[i++]);
        while (i < feed.size() && feed[i] != '>') {
            const char c = feed[i];
            if (c == '"' || c == '\'') {
                const std::size_t close = feed.find(c, i + 1);
                const std::size_t next = close == feed.npos ? feed.size() : close + 1;
                out.append(feed.substr(i, next - i));
                i = next;
                continue;
            }
            if (isNameEnd(c)) {
                out.push_back(c);
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < feed.size() && !isNameEnd(feed[end])) ++end;
            const std::string_view name = feed.substr(i, end - i);
            const std::size_t colon = name.find(':');
            if (colon == name.npos || colon == 0 || colon + 1 == name.size()) {
                out.append(name);
            } else {
                const std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
                if (prefix == "xmlns") {
                    out.append("xmlns:").append(local);
                    if (local != "xml" && local != "xmlns") out.append("_r");
                } else {
                    out.append(prefix);
                    if (prefix != "xml") out.append("_r");
                    out.append(":").append(local);
                }
            }
            i = end;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view feed(reinterpret_cast<const char*>(data), size);
    auto items = bw::AppcastParser::parse(feed);
    if (items.ok()) {
        if (items->empty()) std::abort();
        for (const auto& item : *items) {
            checkField(item.version);
            for (const auto* field : {&item.shortVersion, &item.minimumSystemVersion, &item.maximumSystemVersion,
                                      &item.channel, &item.os, &item.hardware})
                checkField(*field);
        }
    }
    const std::string other = renamedPrefixes(feed);
    if (other.size() > bw::AppcastParser::maxFeedBytes) return 0;
    auto renamed = bw::AppcastParser::parse(other);
    if (renamed.ok() != items.ok() || (items.ok() && *renamed != *items))
        broken("renaming a prefix changed the feed", feed);
    return 0;
}
