#pragma once
// A JSON coder fixed to one date form and one key order: fresh encoders and
// decoders on every call, and whole-value encode and decode through them.
// BWJSON and PlainJSON are the two the system writes.

#include "model/Codable.hpp"

namespace bw {

template <DateCoding dates, JSONKeyOrder keys>
struct JSONCoder {
    static JSONEncoder encoder() { return JSONEncoder{dates, keys}; }
    static JSONDecoder decoder() { return JSONDecoder{dates}; }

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
