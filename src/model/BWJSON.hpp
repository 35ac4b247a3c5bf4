#pragma once
// BWJSON: the shared JSON coder of the settings record, the agent socket, the
// command-line tool, the MCP server and the fleet. Compact output, keys in
// ascending order, "/" written as "\/", dates as ISO 8601 UTC text with whole
// seconds ("2026-03-01T09:30:05Z"); reading is strict (see model/Codable.hpp).
// Every call hands out a fresh coder; nothing is shared or cached.

#include "model/Codable.hpp"

namespace bw {

struct BWJSON {
    static JSONEncoder encoder() { return JSONEncoder{DateCoding::iso8601, JSONKeyOrder::sorted}; }
    static JSONDecoder decoder() { return JSONDecoder{DateCoding::iso8601}; }

    template <class T>
    static Result<std::string, EncodeError> encode(const T& value) {
        return encoder().encode(value);
    }
    template <class T>
    static Result<T, DecodeError> decode(std::string_view text) {
        return decoder().decode<T>(text);
    }
};

} // namespace bw
