/*
 * Pins down the message format between client and agent, from raw line to typed request and back
 * to reply bytes. Parsing is checked through a text rendering of each outcome, and writing through
 * exact expected strings. Further tests cover size limits, the mapping of engine errors to public
 * faults, and the rules for reading parameters. Most are tables whose rows sit on either side of a
 * rule, and no state is shared between tests.
 */
#include "agent/RPC.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// Flattens either outcome into one string so a table row can state it whole. An absent id prints
// as a notification, while an explicit null prints as id=null; the two must stay distinct, because
// only the first means that the field was missing.
std::string describe(const Result<RPCRequest, RPCFault>& r) {
    if (!r) return "fault " + std::to_string(r.error().code) + " " + r.error().message;
    std::string text = "request " + r->method;
    text += r->id ? " id=" + r->id->write().valueOr(std::string("?")) : " notification";
    text += r->params ? " params=" + JSON(*r->params).write().valueOr(std::string("?")) : " params=absent";
    return text;
}

TEST(RPCTest, RequestTable) {
    struct Row {
        std::string line;
        std::string expected;
    };
    // Text that is not acceptable JSON gives -32700, which here includes a repeated key and bytes
    // that are not UTF-8; readable JSON of the wrong shape gives -32600. Missing params become an
    // empty object, but an array or null is kept apart as absent. The number rule binds the
    // top-level id alone: 18446744073709551615 is 2^64 - 1 and passes, 2^64 + 1 does not, and 1E2
    // is refused as an id yet accepted inside params, where it is written as 100.0.
    const Row rows[] = {
        {R"({"jsonrpc":"2.0","method":"hello"})", "request hello notification params={}"},
        {R"({"jsonrpc":"2.0","method":"hello","id":null})", "request hello id=null params={}"},
        {R"({"jsonrpc":"2.0","method":"hello","id":7})", "request hello id=7 params={}"},
        {R"({"jsonrpc":"2.0","method":"hello","id":7.5})", "request hello id=7.5 params={}"},
        {R"({"jsonrpc":"2.0","method":"hello","id" : 7.5 ,"params":{"id":1E2}})",
         R"(request hello id=7.5 params={"id":100.0})"},
        {R"({"jsonrpc":"2.0","method":"hello","id":18446744073709551615})",
         "request hello id=18446744073709551615 params={}"},
        // Numbers that would not come back as they were written.
        {R"({"jsonrpc":"2.0","method":"hello","id":18446744073709551617})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.0","method":"hello","id":1E2})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.0","method":"hello","id":7.50})", "fault -32600 invalid-request"},
        {R"({"params":{"x":"}"},"jsonrpc":"2.0","method":"hello","id":-0.0})",
         R"(request hello id=-0.0 params={"x":"}"})"},
        {R"({"params":{"id":2.5,"y":"\",\"id\":2.5"},"jsonrpc":"2.0","method":"hello","id":2.50})",
         "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.0","method":"hello","id":"a"})", R"(request hello id="a" params={})"},
        {R"({"jsonrpc":"2.0","method":"","id":1})", "request  id=1 params={}"},
        {R"({"jsonrpc":"2.0","method":"scan","id":1,"params":{"spots":["a"]},"extra":true})",
         R"(request scan id=1 params={"spots":["a"]})"},
        {R"({"jsonrpc":"2.0","method":"scan","id":1,"params":[]})", "request scan id=1 params=absent"},
        {R"({"jsonrpc":"2.0","method":"scan","id":1,"params":null})", "request scan id=1 params=absent"},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"hello\",\"id\":1}\r", "request hello id=1 params={}"},
        {R"({"jsonrpc":"2.0","method":"hello","id":true})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.0","method":"hello","id":[]})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.0","method":"hello","id":{}})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":2.0,"method":"hello","id":1})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.1","method":"hello","id":1})", "fault -32600 invalid-request"},
        {R"({"method":"hello","id":1})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.0","method":5,"id":1})", "fault -32600 invalid-request"},
        {R"({"jsonrpc":"2.0","id":1})", "fault -32600 invalid-request"},
        {"{}", "fault -32600 invalid-request"},
        {"[1]", "fault -32600 invalid-request"},
        {"\"hello\"", "fault -32600 invalid-request"},
        {"", "fault -32700 parse-error"},
        {" \t ", "fault -32700 parse-error"},
        {R"({"jsonrpc":"2.0","method":"hello")", "fault -32700 parse-error"},
        {R"({"jsonrpc":"2.0","method":"hello","method":"scan","id":1})", "fault -32700 parse-error"},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"h\xff\",\"id\":1}", "fault -32700 parse-error"},
        {std::string(RPC::maxLine, '['), "fault -32700 parse-error"},
    };
    for (const auto& row : rows) {
        // The label is cut to 80 bytes because the last row is a whole line at the size limit.
        // That row must fail for its content, not its length.
        EXPECT_EQ(describe(RPC::parse(row.line)), row.expected) << row.line.substr(0, 80);
    }
}

TEST(RPCTest, GoldenRequestAndReplyBytes) {
    // The keys are given as spots, then force, and come out sorted, with the slash escaped and a
    // newline at the end. No id is passed, so 1 is used.
    auto request = RPC::request("scan", {{"spots", JSON(JSON::Array{"dev/a", "b"})}, {"force", true}});
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, R"({"id":1,"jsonrpc":"2.0","method":"scan","params":{"force":true,"spots":["dev\/a","b"]}})"
                        "\n");
    EXPECT_EQ(RPC::request("hello", {}, JSON("x")).valueOr(std::string()),
              R"({"id":"x","jsonrpc":"2.0","method":"hello","params":{}})"
              "\n");

    EXPECT_EQ(RPC::response(JSON(7), JSON(JSON::Object{{"path", "/tmp"}, {"a", 1}})),
              R"({"id":7,"jsonrpc":"2.0","result":{"a":1,"path":"\/tmp"}})"
              "\n");
    // A failed result puts an error member where the result would be. A request whose id could not
    // be read is answered with a null id.
    EXPECT_EQ(RPC::response(JSON(), fail(RPCFault::parseError())),
              R"({"error":{"code":-32700,"message":"parse-error"},"id":null,"jsonrpc":"2.0"})"
              "\n");
    EXPECT_EQ(RPC::response(JSON(7.5), fail(RPCFault::from(EngineError::busy()))),
              R"({"error":{"code":-32004,"message":"busy"},"id":7.5,"jsonrpc":"2.0"})"
              "\n");
}

// Building a request or a line can fail, but a response is always a string, so it degrades in
// steps: the result, then the fault under the same id, then the fault under null. The last step
// ignores the limit, as the 30-byte case shows. In the slash case 600,000 characters are written
// as 1,200,000 bytes, above the 1,048,576 of the limit.
TEST(RPCTest, LimitsAndDegradedReplies) {
    // A line of exactly the limit passes; the newline is not counted.
    const JSON exact(JSON::Object{{"k", std::string(RPC::maxLine - 8, 'x')}}); // {"k":"…"} is 8 bytes of frame
    auto line = RPC::line(exact, RPC::maxLine);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), RPC::maxLine + 1);
    // One more letter than above: 8 bytes of frame and maxLine - 7 of text make maxLine + 1.
    EXPECT_EQ(RPC::line(JSON(JSON::Object{{"k", std::string(RPC::maxLine - 7, 'x')}}), RPC::maxLine).error(),
              RPCLineError(RPCFault::tooLarge()));

    // A request over the limit is refused, not cut.
    auto big = RPC::request("plan", {{"note", std::string(RPC::maxLine, 'x')}});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), RPCLineError(RPCFault::tooLarge()));

    // Keys are sorted, so error comes first and the replies below differ only in the id that
    // follows.
    const std::string tooLarge = R"({"error":{"code":-32003,"message":"message-too-large"},)";
    // An oversized result becomes the fault for the same id.
    EXPECT_EQ(RPC::response(JSON("req-1"), JSON(std::string(RPC::maxLine, 'x'))), tooLarge +
                                                                                      R"("id":"req-1","jsonrpc":"2.0"})"
                                                                                      "\n");
    // So does a value that cannot be written (not UTF-8).
    EXPECT_EQ(RPC::response(JSON(3), JSON(std::string("\xff"))), tooLarge + R"("id":3,"jsonrpc":"2.0"})"
                                                                            "\n");
    // An id that does not fit the limit itself: the fault goes to null. A
    // slash doubles when written, so this id of under 1 MiB does not fit.
    EXPECT_EQ(RPC::response(JSON(std::string(600'000, '/')), JSON(1)), tooLarge + R"("id":null,"jsonrpc":"2.0"})"
                                                                                  "\n");
    // A caller limit below even the fault reply: the fault goes to null.
    EXPECT_EQ(RPC::response(JSON(1), JSON("abc"), 30), tooLarge + R"("id":null,"jsonrpc":"2.0"})"
                                                                  "\n");
}

TEST(RPCTest, EngineErrorsMapToFixedFaults) {
    struct Row {
        EngineError error;
        std::int64_t code;
        std::string message;
    };
    // The texts given to the errors, such as a path or a reason, must not appear in the message
    // that goes out. Many cases share -32004, so a client has to tell them apart by the message.
    const Row rows[] = {
        {EngineError::unknownSpot("secret/path"), -32004, "unknown-spot"},
        {EngineError::unknownItem("x"), -32004, "unknown-item"},
        {EngineError::unknownPlan("x"), -32004, "unknown-plan"},
        {EngineError::actionNotAllowed("reason with /home/me"), -32002, "not-permitted"},
        {EngineError::internalError("disk on fire"), -32603, "internal-error"},
        {EngineError::planExpired(), -32004, "plan-expired"},
        {EngineError::planInvalidated(), -32004, "plan-invalidated"},
        {EngineError::planAlreadyClaimed(), -32004, "plan-already-claimed"},
        {EngineError::notApproved(), -32004, "not-approved"},
        {EngineError::journalUnavailable(), -32004, "journal-unavailable"},
        {EngineError::busy(), -32004, "busy"},
        {EngineError::agentsDisabled(), -32001, "agents-off"},
        {EngineError::permissionLevel(), -32002, "not-permitted"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RPCFault::from(row.error), (RPCFault{row.code, row.message})) << row.error.caseName();
    }
}

TEST(RPCTest, TextAndIdRules) {
    auto params = [](JSON::Object values) { return RPCParams{std::move(values)}; };
    const std::string id128(128, 'a');

    struct Row {
        std::string what;
        JSON value;
        bool text; // passes `text`
        bool id;   // passes `id`
    };
    // Text takes 1 to 1,024 bytes of any characters tried here, counted in bytes. An id is
    // narrower: up to 128 bytes from letters, digits, dot, dash and underscore, and neither "."
    // nor "..", which are path components with a special meaning; "..." is an ordinary name and
    // passes. A null value is refused by both, unlike a missing key.
    const Row rows[] = {
        {"empty text", "", false, false},
        {"1,024 bytes", std::string(1024, 'a'), true, false},
        {"1,025 bytes", std::string(1025, 'a'), false, false},
        {"128-byte id", id128, true, true},
        {"129-byte id", id128 + "a", true, false},
        {"all permitted characters", "AZaz09-._", true, true},
        {"single dot", ".", true, false},
        {"two dots", "..", true, false},
        {"three dots", "...", true, true},
        {"slash", "a/b", true, false},
        {"space", "a b", true, false},
        {"non-ASCII", "caf\xc3\xa9", true, false},
        {"number", 5, false, false},
        {"null", JSON(), false, false},
    };
    for (const auto& row : rows) {
        const RPCParams p = params({{"k", row.value}});
        EXPECT_EQ(p.text("k").ok(), row.text) << row.what;
        EXPECT_EQ(p.id("k").ok(), row.id) << row.what;
    }

    // A missing key is a success without a value for optional text, but a fault for required text
    // and for an id.
    const RPCParams none = params({});
    ASSERT_TRUE(none.text("k"));
    EXPECT_FALSE(none.text("k")->has_value());
    EXPECT_EQ(none.requiredText("k").error(), RPCFault::invalidParams());
    EXPECT_EQ(none.id("k").error(), RPCFault::invalidParams());

    const RPCParams two = params({{"spots", JSON::Array{"a"}}, {"note", "x"}});
    // The list names what may be present, not what must be: limit is missing from the parameters
    // and that is fine, while note is a fault once it is not listed.
    EXPECT_TRUE(two.allow({"spots", "note", "limit"}));
    EXPECT_EQ(two.allow({"spots"}).error(), RPCFault::invalidParams());
}

TEST(RPCTest, IdListRules) {
    // Yields id0, id1 and so on, all valid and distinct, so the two length rows can differ only by
    // the count.
    auto list = [](std::size_t n) {
        JSON::Array ids;
        for (std::size_t i = 0; i < n; ++i) ids.emplace_back("id" + std::to_string(i));
        return JSON(std::move(ids));
    };
    struct Row {
        std::string what;
        JSON value;
        bool ok;
    };
    // The maximum of 64 is inclusive. One bad or repeated element refuses the whole list; it is
    // not dropped from it.
    const Row rows[] = {
        {"64 ids", list(64), true},
        {"65 ids", list(65), false},
        {"empty list", JSON::Array{}, false},
        {"duplicate", JSON::Array{"a", "a"}, false},
        {"two dots", JSON::Array{".."}, false},
        {"slash", JSON::Array{"a/b"}, false},
        {"space", JSON::Array{"a b"}, false},
        {"129 bytes", JSON::Array{std::string(129, 'a')}, false},
        {"not a string", JSON::Array{"a", 1}, false},
        {"not a list", "a", false},
    };
    for (const auto& row : rows) {
        const RPCParams params{{{"spots", row.value}}};
        EXPECT_EQ(params.ids("spots", 64).ok(), row.ok) << row.what;
    }
    // The order sent is kept, neither sorted nor regrouped.
    auto ordered = RPCParams{{{"spots", JSON::Array{"b", "a", "c"}}}}.ids("spots", 64);
    ASSERT_TRUE(ordered && *ordered);
    EXPECT_EQ(**ordered, (std::vector<std::string>{"b", "a", "c"}));
    // Leaving the list out succeeds with no value, whereas sending an empty one is a fault in the
    // table above.
    auto absent = RPCParams{}.ids("spots", 64);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
}

} // namespace
} // namespace bw
