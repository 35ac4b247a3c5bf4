#pragma once
// An MCP server serving a session over two pipes on a thread of its own, as
// `brimwell mcp` serves its standard streams; the test writes requests and
// reads reply lines.

#include "agent/SocketLineReader.hpp"
#include "cli/MCPServer.hpp"
#include "platform/UniqueFd.hpp"

#include <future>
#include <string>
#include <string_view>

namespace bw::test {

class MCPPipeSession {
public:
    explicit MCPPipeSession(MCPServer server);
    explicit MCPPipeSession(MCPServer::Transport transport) : MCPPipeSession(MCPServer(std::move(transport))) {}
    ~MCPPipeSession();
    MCPPipeSession(const MCPPipeSession&) = delete;
    MCPPipeSession& operator=(const MCPPipeSession&) = delete;

    // Writes bytes as they are (add the newline yourself).
    bool send(std::string_view bytes);
    // One request line: {"jsonrpc":"2.0","id":id,"method":method,"params":params}.
    bool request(std::string_view method, std::string_view params = "{}", std::string_view id = "1");
    // The next reply line, "end" at the end of the output or "timeout".
    std::string line(double timeout = 5);
    // initialize and notifications/initialized; true when the reply came.
    bool ready();

    // Closes the server's input.
    void closeInput();
    // Closes the input and waits for run() to return; its outcome.
    Result<void, SocketError> finish();
    // Whether run() has returned, waiting at most `seconds`.
    bool ended(double seconds);

private:
    MCPServer server_;
    UniqueFd requests_;
    UniqueFd replies_;
    SocketLineReader reader_;
    std::future<Result<void, SocketError>> outcome_;
};

// The member at a path of keys ("result.tools"), written compactly; "absent" when missing.
std::string member(const std::string& line, std::string_view path);

} // namespace bw::test
