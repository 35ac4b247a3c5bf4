// The fleet's request and reply parsers take bytes from the network. Any bytes
// must parse without a crash; a parsed request stays within the limits with
// lower-case header names; a refusal is itself a reply the client reads back
// as the matching error; and the reply parser gives the same answer whether
// the bytes come at once or in two pieces.
#include "fleet/FleetHTTPParser.hpp"
#include "fleet/FleetHTTPReply.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using bw::FleetClientError;
using bw::FleetHTTPParser;
using bw::FleetHTTPReply;

void check(bool condition) {
    if (!condition) std::abort();
}

void checkRequestParser(std::string_view bytes) {
    auto parsed = FleetHTTPParser::parse(bytes);
    if (const auto* request = std::get_if<bw::FleetHTTPRequest>(&parsed)) {
        check(request->body.size() <= FleetHTTPParser::maxBody);
        check(!request->headers.empty() && request->header("host") && !request->header("origin"));
        for (const auto& [name, value] : request->headers)
            for (char c : name) check(!(c >= 'A' && c <= 'Z'));
    } else if (const auto* failure = std::get_if<FleetHTTPParser::Failure>(&parsed)) {
        FleetHTTPReply reply;
        auto answer = reply.append(failure->response.bytes());
        int status = failure->response.status;
        FleetClientError expected = status == 403 ? FleetClientError::auth : FleetClientError::unusableReply;
        check(!answer && answer.error() == expected);
    } else {
        check(FleetHTTPParser::headerCanContinue(bytes) || bytes.find(FleetHTTPParser::separator) != bytes.npos);
    }
}

std::string describe(const bw::Result<std::optional<FleetHTTPReply::Message>, FleetClientError>& r) {
    if (!r) return "error " + std::string(bw::enumText(r.error()));
    if (!*r) return "more";
    return "message " + std::to_string((*r)->status) + " " + (*r)->body + " " + (*r)->signature.value_or("-");
}

void checkReplyParser(std::string_view bytes) {
    FleetHTTPReply whole;
    auto once = describe(whole.append(bytes));
    if (bytes.empty()) return;
    std::size_t cut = static_cast<unsigned char>(bytes[0]) % bytes.size();
    FleetHTTPReply split;
    auto first = split.append(bytes.substr(0, cut));
    // A piece that already ended the exchange is where the client stops.
    if (!first || *first) return;
    check(describe(split.append(bytes.substr(cut))) == once);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkRequestParser(bytes);
    checkReplyParser(bytes);
    return 0;
}
