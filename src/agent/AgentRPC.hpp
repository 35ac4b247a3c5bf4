#pragma once
// AgentRPC: turns one request line from a coding agent into one reply line.
// It reads the settings afresh for every request, answers "hello" at every
// access level, refuses everything else while access is off, checks the
// method against the access level and the parameters against the method,
// and reaches the engine only through AgentEngine. It never approves,
// applies or deletes anything: the most an agent can do is make a plan and
// ask the user to approve it.
//
// Replies are bounded: lists stop at 64 (spots, scans) or 500 (items per
// scan, processes, snapshots, outcomes, items per plan), the items of a scan
// reply take at most seven eighths of a line, and every line at most
// RPC::maxLine bytes. Faults carry fixed messages only; an engine error's
// text never reaches an agent.

#include "agent/AgentEngine.hpp"
#include "agent/AgentPeer.hpp"
#include "agent/AgentPlanPolicies.hpp"
#include "agent/RPC.hpp"
#include "model/BWSettings.hpp"
#include "model/JSON.hpp"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class AgentRPC {
public:
    using SettingsProvider = std::function<BWSettings()>;
    // The fleet poller's current view of the paired machines; nothing when
    // their list cannot be read.
    using FleetStatus = std::function<asio::awaitable<std::optional<std::vector<FleetPeerStatus>>>()>;

    static constexpr std::size_t itemLimit = 500;
    static constexpr std::size_t spotLimit = 64;
    // The share of a line that the items of a reply may take.
    static constexpr std::size_t itemBudget = RPC::maxLine / 8 * 7;

    // An empty fleet status function answers an empty list.
    AgentRPC(std::shared_ptr<AgentEngine> engine, SettingsProvider settings, FleetStatus fleetStatus = {},
             WallClock clock = systemWallClock());

    // What "request_approval" answers, at once, in a process that has no
    // display to show the approval on: no one could give it.
    static constexpr std::string_view noDisplaySentence = RPCFault::noDisplayMessage;
    void refuseApprovalsWithoutDisplay() { noDisplay_ = true; }

    // The reply line (with its newline) for one request line, or nothing for
    // a notification. Never fails: every error becomes a fault reply.
    asio::awaitable<std::optional<std::string>> reply(std::string line, AgentPeer peer) const;

    // The scans as reply objects sharing the item budget evenly, each with at
    // most 500 items; a scan whose items were cut says so in its coverage.
    // Fails only when a record cannot be encoded.
    static Result<JSON, EncodeError> scanResults(const std::vector<SpotScan>& scans);

private:
    using Answer = Result<JSON, RPCFault>;

    // What a handler has besides its parameters: the settings read once
    // for the request, their fingerprint, and the caller.
    struct Context {
        BWSettings settings;
        std::string policy;
        AgentPeer peer;
    };
    using Handler = asio::awaitable<Answer> (AgentRPC::*)(RPCParams params, const Context& context) const;
    struct Method {
        std::string_view name;
        AgentNeeds needs;
        Handler handler;
    };
    static const Method* findMethod(std::string_view name);

    asio::awaitable<Answer> dispatch(const std::string& method, RPCParams params, const AgentPeer& peer) const;
    asio::awaitable<Answer> hello(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> spots(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> scan(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> makePlan(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> processes(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> history(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> diskStatus(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> fleetStatus(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> lastScan(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> backupStatus(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> memoryStatus(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> processStates(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> listFixes(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> apps(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> updates(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> requestApproval(RPCParams params, const Context& context) const;
    asio::awaitable<Answer> planStatus(RPCParams params, const Context& context) const;

    std::shared_ptr<AgentEngine> engine_;
    SettingsProvider settings_;
    FleetStatus fleetStatus_;
    std::shared_ptr<AgentPlanPolicies> policies_;
    bool noDisplay_ = false;
};

} // namespace bw
