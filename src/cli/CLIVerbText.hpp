#pragma once
// The text of each verb's reply, behind CLI::describe: the cleanup verbs in
// CLIText.cpp, the watch, maintenance and fleet verbs in CLIWatchText.cpp.

#include "model/ByteAndTimeText.hpp"
#include "model/Codable.hpp"
#include "model/JSON.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <cstdint>
#include <string>

namespace bw::CLI {

using Text = Result<std::string, DecodeError>;

inline std::string bytes(std::int64_t count) { return ByteCountText::format(count, ByteCountStyle::file); }

Text statusText(const JSON& reply, Date now);
Text spotsText(const JSON& reply);
Text scanText(const JSON& reply, Date now);
Text planText(const JSON& reply, Date now);
Text applyText(const JSON& reply, Date now);

Text procsText(const JSON& reply, Date now);
Text memoryText(const JSON& reply);
Text processStatesText(const JSON& reply, Date now);
Text fixesText(const JSON& reply, Date now);
Text appsText(const JSON& reply, Date now);
Text updatesText(const JSON& reply, Date now);
Text backupText(const JSON& reply, Date now);
Text fleetText(const JSON& reply, Date now);
Text historyText(const JSON& reply);

} // namespace bw::CLI
