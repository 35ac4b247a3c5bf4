/*
 * Runs three checks that each end in a plain bool. The largest starts an MCP server on its own
 * thread behind two pipes, plays the client on the calling thread, and judges the replies once all
 * three are in. Each reply is read before the next message goes out, and the pipe ends are closed
 * before the thread is joined. The other two feed literal inputs to the signing and address
 * functions and compare the answers.
 */
#include "cli/AgentSelftest.hpp"

#include "agent/RPC.hpp"
#include "agent/SocketLineReader.hpp"
#include "cli/MCPServer.hpp"
#include "fleet/FleetCrypto.hpp"
#include "fleet/TailnetInterfaces.hpp"
#include "platform/UniqueFd.hpp"
#include "platform/WriteAll.hpp"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
    bool open() {
        int ends[2];
        // O_CLOEXEC keeps both ends out of programs started meanwhile; an inherited write end
        // would stop the reader from seeing the end of input.
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read.reset(ends[0]);
        write.reset(ends[1]);
        return true;
    }
};

// The "result" object of the next reply line, or nothing.
std::optional<JSON> nextResult(SocketLineReader& replies) {
    auto line = replies.next(AgentSelftest::replyWait, true);
    if (!line || !*line) return std::nullopt;
    auto reply = JSON::parse(**line);
    if (!reply) return std::nullopt;
    // A JSON-RPC error reply carries "error" in place of "result", so it yields nothing here and
    // fails the exchange.
    const JSON* result = reply->find("result");
    if (result == nullptr || result->object() == nullptr) return std::nullopt;
    return *result;
}

bool sendRequest(int fd, std::string_view method, JSON::Object params, std::int64_t id) {
    auto line = RPC::request(method, params, JSON(id));
    return line && writeAll(fd, *line);
}

// The three exchanges, written on `requests` and read from `replies`.
bool converse(int requests, SocketLineReader& replies) {
    const JSON::Object hello{{"protocolVersion", JSON("2025-11-25")},
                             {"capabilities", JSON(JSON::Object{})},
                             {"clientInfo", JSON(JSON::Object{{"name", JSON("Selftest")}, {"version", JSON("1")}})}};
    if (!sendRequest(requests, "initialize", hello, 1)) return false;
    const auto initialized = nextResult(replies);
    if (!initialized) return false;
    // A notification has no id and gets no reply, so none is read; waiting for one would use up
    // replyWait and fail.
    if (!writeAll(requests, "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n")) return false;

    if (!sendRequest(requests, "tools/list", {}, 2)) return false;
    const auto listed = nextResult(replies);
    if (!listed) return false;
    if (!sendRequest(requests, "tools/call", {{"name", JSON("disk_status")}}, 3)) return false;
    const auto called = nextResult(replies);
    if (!called) return false;

    const JSON* version = initialized->find("protocolVersion");
    if (version == nullptr || !(*version == JSON("2025-11-25"))) return false;
    const JSON* tools = listed->find("tools");
    // The count is exact: adding or removing a server tool means changing 15 here too.
    if (tools == nullptr || tools->array() == nullptr || tools->array()->size() != 15) return false;
    bool backup = false;
    for (const JSON& tool : *tools->array()) {
        const JSON* name = tool.find("name");
        backup = backup || (name != nullptr && *name == JSON("backup_status"));
    }
    const JSON* structured = called->find("structuredContent");
    // The "fake" member comes from the handler in mcpRoundTrip, so finding it shows that the call
    // reached the handler and its answer came back.
    const JSON* fake = structured != nullptr && structured->object() != nullptr ? structured->find("fake") : nullptr;
    return backup && fake != nullptr && *fake == JSON(true);
}

} // namespace

std::vector<SelftestCheck> AgentSelftest::checks() {
    return {
        {"agent MCP stdio round trip", mcpRoundTrip},
        {"fleet HMAC known answer", hmacVector},
        {"fleet tailnet interface shape", tailnetShape},
    };
}

bool AgentSelftest::mcpRoundTrip() {
    Pipe requests;
    Pipe replies;
    if (!requests.open() || !replies.open()) return false;

    // Every tool call gets this same object, whatever its name or arguments, so no running
    // application is needed.
    const MCPServer server([](std::string_view, const JSON::Object&) -> Result<JSON, TransportFailure> {
        return JSON(JSON::Object{{"fake", JSON(true)}});
    });
    // The thread owns the reply write end but only borrows the request read end as a number, so
    // `requests` must outlive it.
    std::thread serving([&server, input = requests.read.get(), output = std::move(replies.write)]() mutable {
        (void)server.run(input, output.get());
        output.reset(); // the reader sees the end
    });

    SocketLineReader reader(replies.read.get());
    const bool passed = converse(requests.write.get(), reader);
    // Whatever happened: the server sees the end of its input, and a reply it
    // may still be writing fails instead of waiting for a reader.
    requests.write.reset();
    replies.read.reset();
    // The join must come before return: the thread still uses `server`, and destroying a joinable
    // std::thread ends the process.
    serving.join();
    return passed;
}

bool AgentSelftest::hmacVector() {
    // RFC 4231, test case 1.
    const std::string key(20, '\x0b');
    const std::string expected = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";
    // The last clause changes only the case of one letter, so a verify that accepts everything
    // fails.
    return FleetCrypto::sign("Hi There", key) == expected && FleetCrypto::verify(expected, "Hi There", key) &&
           !FleetCrypto::verify(expected, "Hi there", key);
}

bool AgentSelftest::tailnetShape() {
    using TailnetInterfaces::Address;
    // One interface with both an IPv4 and an IPv6 address must come back whole and in the same
    // order.
    const std::vector<Address> both{{"utun3", "100.64.0.1"}, {"utun3", "fd7a:115c:a1e0::1"}};
    if (TailnetInterfaces::eligible(both) != both) return false;
    // The same two addresses split over utun3 and en0 leave neither interface with a pair, so
    // nothing may remain.
    if (!TailnetInterfaces::eligible({{"utun3", "100.64.0.1"}, {"en0", "fd7a:115c:a1e0::1"}}).empty()) return false;
    return TailnetInterfaces::eligible({{"utun3", "100.64.0.1"}}).empty();
}

} // namespace bw
