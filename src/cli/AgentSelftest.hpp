#pragma once
// The agent-facing checks of `--selftest`: the MCP server end to end over
// pipes, the fleet's HMAC signing against a published test vector, and the
// tailnet interface rule. Each check is self-contained: no running
// application, no network, no key store; it leaves nothing open behind it and
// turns every error into a failing verdict.

#include "model/Selftest.hpp"

#include <vector>

namespace bw {

struct AgentSelftest {
    // "agent MCP stdio round trip", "fleet HMAC known answer" and
    // "fleet tailnet interface shape", in this order.
    static std::vector<SelftestCheck> checks();

    static bool mcpRoundTrip();
    static bool hmacVector();
    static bool tailnetShape();

    // Each reply of the round trip is awaited this long, in seconds.
    static constexpr double replyWait = 2;
};

} // namespace bw
