/*
 * Writes the client's summary request and judges the bytes a server has received. parse keeps no
 * state: it takes the whole buffer again after each read and answers with a refusal, a finished
 * request or a call for more bytes. The head is judged before the body, so a bad head is refused
 * without waiting for the rest. Syntax errors give 400, size limits 413 or 431, and an Origin
 * header 403.
 */
#include "fleet/FleetHTTPParser.hpp"

#include "fleet/HTTPText.hpp"
#include "platform/AsciiCase.hpp"

#include <charconv>
#include <limits>
#include <vector>

namespace bw {
namespace {

using Parser = FleetHTTPParser;

Parser::Failure refuse(int status, std::string_view reason) { return {FleetHTTPResponse(status, reason)}; }
Parser::Failure badRequest() { return refuse(400, "bad-request"); }

bool isTokenChar(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isTokenChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// Keeps empty pieces, so a doubled space or an empty line shows up for the caller to refuse. Even
// empty text gives one piece, which makes front() valid on the result. The pieces point into the
// given text.
std::vector<std::string_view> split(std::string_view text, std::string_view at) {
    std::vector<std::string_view> pieces;
    for (;;) {
        auto pos = text.find(at);
        pieces.push_back(text.substr(0, pos));
        if (pos == std::string_view::npos) break;
        text.remove_prefix(pos + at.size());
    }
    return pieces;
}

} // namespace

const std::string* FleetHTTPRequest::header(std::string_view lowerName) const {
    auto found = headers.find(std::string(lowerName));
    return found == headers.end() ? nullptr : &found->second;
}

std::string fleetSummaryRequest(std::string_view host, bool hostIsIPv6, std::uint16_t port, std::string_view keyID,
                                std::string_view time, std::string_view nonce, std::string_view signature) {
    std::string out = "GET /v1/summary HTTP/1.1\r\nHost: ";
    if (hostIsIPv6) out += "[";
    out.append(host);
    if (hostIsIPv6) out += "]";
    out += ":" + std::to_string(port);
    out += "\r\nConnection: close\r\nX-BW-Key: ";
    out.append(keyID);
    out += "\r\nX-BW-Time: ";
    out.append(time);
    out += "\r\nX-BW-Nonce: ";
    out.append(nonce);
    out += "\r\nX-BW-Sig: ";
    out.append(signature);
    out += "\r\n\r\n";
    return out;
}

bool FleetHTTPParser::headerCanContinue(std::string_view buffer) {
    if (buffer.size() <= maxHeader) return true;
    std::size_t overflow = buffer.size() - maxHeader;
    // Past the limit only an unfinished separator may follow, at most three of its four bytes.
    // With 16386 bytes received, the last two must be CR LF.
    if (overflow >= separator.size()) return false;
    return buffer.substr(buffer.size() - overflow) == separator.substr(0, overflow);
}

std::variant<std::size_t, bool> FleetHTTPParser::contentLength(std::string_view value) {
    if (value.empty()) return false;
    for (char c : value)
        if (c < '0' || c > '9') return false;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Digits that overflow 64 bits make from_chars report an error, which counts as too large and
    // not as malformed.
    if (error != std::errc() || end != value.data() + value.size()) return true;
    if (number > static_cast<std::int64_t>(maxBody)) return true;
    return static_cast<std::size_t>(number);
}

FleetHTTPParser::Parsed FleetHTTPParser::parse(std::string_view buffer) {
    auto end = buffer.find(separator);
    if (end == std::string_view::npos) {
        if (headerCanContinue(buffer)) return More{};
        return refuse(431, "headers-too-large");
    }
    std::string_view head = buffer.substr(0, end);
    // An oversized head can arrive together with its separator, so headerCanContinue alone does
    // not enforce the limit.
    if (head.size() > maxHeader) return refuse(431, "headers-too-large");
    for (char c : head) {
        auto b = static_cast<unsigned char>(c);
        // CR and LF pass here because they delimit lines; a lone one left inside a line is refused
        // by the checks below.
        if (!(b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7E))) return badRequest();
    }

    auto lines = split(head, "\r\n");
    auto requestLine = split(lines.front(), " ");
    // Exactly three pieces: a doubled space adds an empty fourth one and is refused.
    if (requestLine.size() != 3 || requestLine[0].empty() || requestLine[1].empty() || requestLine[2] != "HTTP/1.1")
        return badRequest();
    if (!isToken(requestLine[0])) return badRequest();
    for (char c : requestLine[1]) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E) return badRequest();
    }

    FleetHTTPRequest request;
    request.method = std::string(requestLine[0]);
    request.path = std::string(requestLine[1]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return badRequest();
        // A space is no token character, so a space before the colon or at the start of a
        // continuation line is refused.
        if (!isToken(line.substr(0, colon))) return badRequest();
        std::string name = asciiLowered(line.substr(0, colon));
        // Names are compared lower-cased, so Host and HOST count as a repeat.
        if (request.headers.contains(name)) return badRequest();
        std::string_view value = line.substr(colon + 1);
        for (char c : value) {
            auto b = static_cast<unsigned char>(c);
            if (!(b == 0x09 || (b >= 0x20 && b <= 0x7E))) return badRequest();
        }
        request.headers.emplace(std::move(name), std::string(HTTPText::trimmed(value)));
    }
    if (request.headers.empty()) return badRequest();
    // The request written by fleetSummaryRequest has no Origin header; browsers are the usual
    // senders of one.
    if (request.header("origin")) return refuse(403, "origin");
    // The body is measured by Content-Length alone, so a chunked one could not be delimited.
    if (request.header("transfer-encoding")) return badRequest();
    const std::string* host = request.header("host");
    if (!host || host->empty()) return badRequest();

    // Without Content-Length the body must be empty: any byte after the separator is then refused.
    std::size_t length = 0;
    if (const std::string* given = request.header("content-length")) {
        auto parsed = contentLength(*given);
        if (const bool* tooLarge = std::get_if<bool>(&parsed))
            return *tooLarge ? refuse(413, "body-too-large") : badRequest();
        length = std::get<std::size_t>(parsed);
    }
    std::string_view body = buffer.substr(end + separator.size());
    if (body.size() < length) return More{};
    // Surplus bytes are refused and not kept as a second request.
    if (body.size() > length) return badRequest();
    request.body = std::string(body);
    return request;
}

} // namespace bw
