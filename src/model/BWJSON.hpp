#pragma once
// BWJSON: the shared JSON coder of the settings record, the agent socket, the
// command-line tool, the MCP server and the fleet. Compact output, keys in
// ascending order, "/" written as "\/", dates as ISO 8601 UTC text with whole
// seconds ("2026-03-01T09:30:05Z"); reading is strict (see model/Codable.hpp).
// Every call hands out a fresh coder; nothing is shared or cached.

#include "model/JSONCoder.hpp"

namespace bw {

using BWJSON = JSONCoder<DateCoding::iso8601, JSONKeyOrder::sorted>;

} // namespace bw
