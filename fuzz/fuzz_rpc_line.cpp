// Feeds arbitrary bytes through the agent line path as the server meets them:
// framed in chunks whose sizes come from the input, each line parsed, and
// every request that wants an answer answered. Whatever arrives, a reply is
// one line of at most the limit that reads back as a JSON-RPC reply whose id
// is the request's or null; a notification is not answered.
#include "agent/LineBuffer.hpp"
#include "agent/RPC.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace bw {
namespace {

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(detail.size(), 200)),
                 detail.data());
    std::abort();
}

void checkReply(const std::string& reply, const JSON& id) {
    if (reply.empty() || reply.back() != '\n') broken("reply is not one line", reply);
    if (reply.size() > RPC::maxLine + 1) broken("reply over the limit", reply);
    auto parsed = JSON::parse(std::string_view(reply).substr(0, reply.size() - 1));
    if (!parsed) broken("reply is no JSON", reply);
    const JSON::Object* members = parsed->object();
    if (members == nullptr || members->size() != 3) broken("reply is not a three-member object", reply);
    const JSON* replyID = parsed->find("id");
    if (replyID == nullptr || !(*replyID == id || replyID->isNull())) broken("reply id changed", reply);
}

void answer(std::string_view line) {
    auto request = RPC::parse(line);
    if (!request) {
        checkReply(RPC::response(JSON(), fail(request.error())), JSON());
        return;
    }
    if (!request->id) return;
    if (!request->params) {
        checkReply(RPC::response(*request->id, fail(RPCFault::invalidParams())), *request->id);
        return;
    }
    // Echo the parameters, as a handler's reply may carry any value back.
    RPCParams params{*request->params};
    (void)params.ids("spots", 64);
    (void)params.text("note");
    checkReply(RPC::response(*request->id, JSON(*request->params)), *request->id);
}

} // namespace
} // namespace bw

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the chunk size of the stream.
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    bw::LineBuffer buffer;
    while (!stream.empty()) {
        const std::size_t n = std::min(chunk, stream.size());
        buffer.append(stream.substr(0, n));
        stream.remove_prefix(n);
        for (;;) {
            auto line = buffer.next();
            if (!line) {
                // The server answers once and closes the connection.
                bw::checkReply(bw::RPC::response(bw::JSON(), fail(line.error())), bw::JSON());
                return 0;
            }
            if (!*line) break;
            bw::answer(**line);
        }
    }
    return 0;
}
