#pragma once
// PlainJSON: the journal's own coder. Compact output, keys in declaration
// order, "/" written as "\/", dates as a JSON number of seconds since
// 2001-01-01 00:00:00 UTC with fraction. Reading accepts any key order and
// both forms of the slash, and is as strict as BWJSON (model/Codable.hpp).

#include "model/Codable.hpp"

namespace bw {

struct PlainJSON {
    static JSONEncoder encoder() { return JSONEncoder{DateCoding::secondsSince2001, JSONKeyOrder::insertion}; }
    static JSONDecoder decoder() { return JSONDecoder{DateCoding::secondsSince2001}; }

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
