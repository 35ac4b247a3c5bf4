/*
 * Collects a reply chunk by chunk and turns it into a message or a client error. Each append adds
 * to the stored bytes and parses them again from the start, so chunk boundaries do not matter. The
 * status is judged before the headers, so a refusing status gives its own error even when the
 * header lines are malformed. The head limit and the Content-Length rule are those of the server's
 * parser. The stored bytes are never cleared, so each reply needs a fresh object.
 */
#include "fleet/FleetHTTPReply.hpp"

#include "fleet/FleetHTTPParser.hpp"
#include "fleet/HTTPText.hpp"
#include "platform/AsciiCase.hpp"

#include <charconv>
#include <map>

namespace bw {
namespace {

using Parser = FleetHTTPParser;

// The next piece of `text` between spaces, skipping empty pieces.
std::string_view nextPiece(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // With no further space, end is npos and the piece is all that remains. A space found stays in
    // the text for the next call to skip.
    auto end = text.find(' ');
    std::string_view piece = text.substr(0, end);
    text.remove_prefix(piece.size());
    return piece;
}

// A decimal integer with an optional sign, as the status of a reply.
std::optional<int> statusNumber(std::string_view text) {
    // from_chars takes a minus sign but no plus, so one plus is dropped first; "+-5" keeps its
    // plus and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

Result<std::optional<FleetHTTPReply::Message>, FleetClientError> FleetHTTPReply::append(std::string_view chunk) {
    using Out = std::optional<Message>;
    data_.append(chunk);
    std::string_view data = data_;
    auto end = data.find(Parser::separator);
    if (end == std::string_view::npos) {
        if (Parser::headerCanContinue(data)) return Out();
        return fail(FleetClientError::decode);
    }
    std::string_view head = data.substr(0, end);
    if (head.size() > Parser::maxHeader) return fail(FleetClientError::decode);
    for (char c : head)
        if (static_cast<unsigned char>(c) > 0x7F) return fail(FleetClientError::decode);

    auto lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    bool hasHeaderLines = lineEnd != std::string_view::npos;

    // Only the first two pieces count; a reason phrase after the status is ignored.
    std::string_view version = nextPiece(statusLine);
    std::string_view statusText = nextPiece(statusLine);
    if (version != "HTTP/1.1" || statusText.empty()) return fail(FleetClientError::decode);
    auto status = statusNumber(statusText);
    if (!status) return fail(FleetClientError::decode);
    // 200 and 409 go on to the body and signature; other statuses end here without waiting for a
    // body.
    if (*status != 200 && *status != 409) {
        if (*status == 401 || *status == 403) return fail(FleetClientError::auth);
        if (*status == 404 || *status == 426) return fail(FleetClientError::unsupportedVersion);
        return fail(FleetClientError::unusableReply);
    }

    std::map<std::string, std::string> headers;
    while (hasHeaderLines) {
        auto next = rest.find("\r\n");
        std::string_view line = rest.substr(0, next);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return fail(FleetClientError::decode);
        std::string name = asciiLowered(line.substr(0, colon));
        // emplace keeps the first entry and reports a repeat, which makes the reply undecodable.
        if (!headers.emplace(std::move(name), std::string(HTTPText::trimmed(line.substr(colon + 1)))).second)
            return fail(FleetClientError::decode);
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 2);
    }
    if (headers.empty() || headers.contains("transfer-encoding")) return fail(FleetClientError::decode);
    auto lengthHeader = headers.find("content-length");
    // A request may leave Content-Length out, but a reply may not: its end is never taken from the
    // connection closing.
    if (lengthHeader == headers.end()) return fail(FleetClientError::decode);
    auto length = Parser::contentLength(lengthHeader->second);
    // Malformed and too large are not told apart here, unlike on the server.
    if (!std::holds_alternative<std::size_t>(length)) return fail(FleetClientError::decode);

    std::string_view body = data.substr(end + Parser::separator.size());
    std::size_t expected = std::get<std::size_t>(length);
    if (body.size() < expected) return Out();
    if (body.size() > expected) return fail(FleetClientError::decode);
    Message message{*status, std::string(body), std::nullopt};
    // A missing signature is no error here; the message goes out without one.
    if (auto sig = headers.find("x-bw-sig"); sig != headers.end()) message.signature = sig->second;
    return Out(std::move(message));
}

} // namespace bw
