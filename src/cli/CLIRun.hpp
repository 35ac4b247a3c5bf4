#pragma once
// Running one command of the tool to its exit code. Every verb but help,
// version and mcp makes one agent call over a connection of its own; apply
// then asks for the plan's state once a second until the user has decided in
// the application (the application expires an undecided plan, which ends the
// wait). Results go to standard output only, whole or not at all; every
// diagnostic goes to standard error.
//
// Exit codes: 0 success (apply: done, or undecided with --no-wait), 1 any
// other failure, 2 usage error, 3 the application is not running or serves
// no socket although agent access is on, 4 agent access off or not
// permitted, 5 plan denied, 6 plan expired or invalidated.

#include "agent/SocketTransport.hpp"
#include "model/JSON.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::CLI {

enum class Exit : int { success = 0, failure = 1, usage = 2, notRunning = 3, accessOff = 4, denied = 5, expired = 6 };

// One agent call: the method and its params to the reply's result.
using Transport = std::function<Result<JSON, TransportFailure>(std::string_view method, const JSON::Object& params)>;

struct Hooks {
    // Writes a text and a line feed to standard output; false when that failed.
    std::function<bool(std::string_view)> out;
    // Writes a text and a line feed to standard error.
    std::function<void(std::string_view)> err;
    // The pause between two polls of apply (one second).
    std::function<void()> wait;
    // The time that relative dates are phrased against.
    WallClock clock;

    static Hooks standard();
};

// The executable's entry: the arguments after the program name, the agent
// socket of AppInfo, the process's standard streams.
int run(const std::vector<std::string>& arguments);

// The general form. A transport replaces the socket for every verb but mcp
// (the MCP server always talks to the socket itself).
int run(const std::vector<std::string>& arguments, const Transport& transport, const Hooks& hooks);

} // namespace bw::CLI
