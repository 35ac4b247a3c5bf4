#pragma once
// FleetHTTPResponse: one reply of the summary server, written as HTTP/1.1
// with the fixed headers (JSON, no-store, Content-Length, Connection: close)
// and any extra headers in name order.

#include <map>
#include <string>
#include <string_view>

namespace bw {

struct FleetHTTPResponse {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers; // extra headers only

    FleetHTTPResponse() = default;
    // An error reply whose body is {"error":"<reason>"}; reasons are fixed
    // kebab-case words, written without escaping.
    FleetHTTPResponse(int status, std::string_view reason);
    // A reply with this body, signed by the one extra header X-BW-Sig.
    FleetHTTPResponse(int status, std::string body, std::string signature);

    // The reason phrase of a status ("Error" for one not listed).
    static std::string_view reasonPhrase(int status);

    std::string bytes() const;

    friend bool operator==(const FleetHTTPResponse&, const FleetHTTPResponse&) = default;
};

} // namespace bw
