#pragma once
// PlainJSON: the journal's own coder. Compact output, keys in declaration
// order, "/" written as "\/", dates as a JSON number of seconds since
// 2001-01-01 00:00:00 UTC with fraction. Reading accepts any key order and
// both forms of the slash, and is as strict as BWJSON (model/Codable.hpp).

#include "model/JSONCoder.hpp"

namespace bw {

using PlainJSON = JSONCoder<DateCoding::secondsSince2001, JSONKeyOrder::insertion>;

} // namespace bw
