/*
 * Builds a server reply and writes it out as bytes. One constructor makes an unsigned error with a
 * small JSON body, the other takes a finished body and its signature. bytes then adds the fixed
 * headers and measures the body at that moment, so a body changed after construction still gets
 * the right length.
 */
#include "fleet/FleetHTTPResponse.hpp"

namespace bw {

FleetHTTPResponse::FleetHTTPResponse(int status, std::string_view reason) : status(status) {
    body = "{\"error\":\"";
    body.append(reason);
    body += "\"}";
}

FleetHTTPResponse::FleetHTTPResponse(int status, std::string body, std::string signature)
    : status(status), body(std::move(body)) {
    headers.emplace("X-BW-Sig", std::move(signature));
}

std::string_view FleetHTTPResponse::reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

std::string FleetHTTPResponse::bytes() const {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
    out.append(reasonPhrase(status));
    out += "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: ";
    out += std::to_string(body.size());
    out += "\r\nConnection: close";
    // std::map keeps the names in ascending byte order.
    for (const auto& [name, value] : headers) {
        out += "\r\n";
        out += name;
        out += ": ";
        out += value;
    }
    // Header lines start with their line break, so this ends the last one and adds the empty line
    // before the body.
    out += "\r\n\r\n";
    out += body;
    return out;
}

} // namespace bw
