#pragma once
// The agent server as the application's services drive it: start, stop and
// turn off, nothing else, so a counting stand-in can take its place in tests.
// stop() returns only when the server has let go of its socket folder's lock,
// so a start that follows it can claim the folder again; turnOff() is the stop
// after which no start follows, and says so to the tools.

#include "agent/AgentServer.hpp"
#include "agent/SocketError.hpp"
#include "platform/Result.hpp"

#include <memory>
#include <string>

namespace bw {

class AgentServerControl {
public:
    virtual ~AgentServerControl() = default;
    virtual Result<void, SocketError> start() = 0;
    virtual void stop() = 0;
    virtual void turnOff() = 0;
};

// The real server (AgentServer's start and stop block until done).
class LiveAgentServerControl final : public AgentServerControl {
public:
    explicit LiveAgentServerControl(std::shared_ptr<AgentServer> server) : server_(std::move(server)) {}
    Result<void, SocketError> start() override { return server_->start(); }
    void stop() override { server_->stop(); }
    void turnOff() override { server_->turnOff(); }
    AgentServer& server() { return *server_; }

private:
    std::shared_ptr<AgentServer> server_;
};

// "Brimwell could not start the agent socket. " and the reason: the error
// number's English text, whatever the locale.
std::string agentSocketFailure(const SocketError& error);

} // namespace bw
