#pragma once
// A small HTTPS server on loopback for the feed download tests: a
// self-signed certificate for 127.0.0.1 made at start (trusted only through
// the CA file it writes), one thread per connection, and canned replies.

#include "support/TempDir.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bw::test {

class TLSTestServer {
public:
    struct Reply {
        std::string head; // status line and headers, without the blank line
        std::string body;
        bool chunked = false; // send the body as one chunk of a chunked response
        bool stall = false;   // accept the request and never answer
    };
    using Handler = std::function<Reply(const std::string& path, unsigned short port)>;

    explicit TLSTestServer(Handler handler);
    ~TLSTestServer();
    TLSTestServer(const TLSTestServer&) = delete;
    TLSTestServer& operator=(const TLSTestServer&) = delete;

    std::string url(const std::string& path) const;
    const std::string& caFile() const { return caFile_; }
    unsigned short port() const { return port_; }

private:
    struct State;
    void serve(int connection);

    TempDir dir_;
    std::string caFile_;
    unsigned short port_ = 0;
    std::shared_ptr<State> state_;
    Handler handler_;
    std::thread acceptor_;
};

} // namespace bw::test
