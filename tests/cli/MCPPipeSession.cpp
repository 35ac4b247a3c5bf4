/*
 * Runs an MCP server on its own thread between two pipes, so a test can talk to it as a client
 * would. Request text goes into the first pipe, server_.run() reads it and writes replies to the
 * second, and the line reader takes them from there. Closing the request pipe tells the server
 * that its input is over, and the future then carries what run() returned.
 */
#include "MCPPipeSession.hpp"

#include "platform/WriteAll.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace bw::test {
namespace {

struct Ends {
    int read = -1;
    int write = -1;
};

Ends makePipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    return {ends[0], ends[1]};
}

} // namespace

MCPPipeSession::MCPPipeSession(MCPServer server) : server_(std::move(server)), reader_(-1) {
    // A reply written after the test stopped reading must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    const Ends in = makePipe();
    const Ends out = makePipe();
    requests_.reset(in.write);
    replies_.reset(out.read);
    reader_ = SocketLineReader(out.read);
    // The closure owns the server's pipe ends, and the reader can see the end of the replies only
    // once the closure and its output end are gone. It also uses server_ through this, so the
    // object must outlive the thread.
    outcome_ = std::async(std::launch::async, [this, input = UniqueFd(in.read), output = UniqueFd(out.write)] {
        return server_.run(input.get(), output.get());
    });
}

MCPPipeSession::~MCPPipeSession() {
    closeInput();
    // Closing the reading end before the wait makes a server blocked on a full reply pipe fail its
    // write instead of blocking the destructor forever.
    replies_.reset();
    // After finish() the future is no longer valid, and waiting on it would be undefined.
    if (outcome_.valid()) outcome_.wait();
}

bool MCPPipeSession::send(std::string_view bytes) { return requests_ && writeAll(requests_.get(), bytes); }

bool MCPPipeSession::request(std::string_view method, std::string_view params, std::string_view id) {
    return send(std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) + R"(,"method":")" + std::string(method) +
                R"(","params":)" + std::string(params) + "}\n");
}

std::string MCPPipeSession::line(double timeout) {
    auto next = reader_.next(timeout, true);
    if (!next) return "timeout";
    return *next ? **next : "end";
}

bool MCPPipeSession::ready() {
    if (!request("initialize",
                 R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}})")) {
        return false;
    }
    const std::string reply = line();
    return member(reply, "result.protocolVersion") == R"("2025-11-25")" &&
           send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
}

void MCPPipeSession::closeInput() { requests_.reset(); }

Result<void, SocketError> MCPPipeSession::finish() {
    closeInput();
    // get() empties the future, so finish() works once and ended() must not follow it.
    return outcome_.get();
}

bool MCPPipeSession::ended(double seconds) {
    return outcome_.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

std::string member(const std::string& line, std::string_view path) {
    auto parsed = JSON::parse(line);
    if (!parsed) return "not json";
    const JSON* at = &*parsed;
    // Each round takes one key: "result.tools" looks up "result", then "tools", and the empty rest
    // ends the loop. An empty path gives the whole line.
    while (!path.empty()) {
        const auto dot = path.find('.');
        at = at->find(path.substr(0, dot));
        if (at == nullptr) return "absent";
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    }
    return at->write().valueOr(std::string("unwritable"));
}

} // namespace bw::test
