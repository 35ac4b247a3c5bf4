#pragma once
// NetworkChangeWatcher: tells its owner that the machine's links or addresses
// changed. It reads the kernel's routing socket (rtnetlink, groups
// RTMGRP_LINK, RTMGRP_IPV4_IFADDR and RTMGRP_IPV6_IFADDR) through Asio on the
// owner's executor and calls the handler there once per batch of messages;
// the messages themselves are not decoded, because every owner reads the
// interface list again. The summary server and the poller each hold one.
//
// The handler is never called after stop() or once the watcher is released.
// A socket that fails while reading ends the watching silently: owners also
// check on a timer, so a lost watcher only delays a change.

#include "agent/SocketError.hpp"
#include "platform/Result.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <functional>
#include <memory>

namespace bw {

class NetworkChangeWatcher : public std::enable_shared_from_this<NetworkChangeWatcher> {
public:
    using Handler = std::function<void()>;

    // A watcher already listening; "netlink-socket" or "netlink-bind" when the
    // routing socket cannot be opened.
    static Result<std::shared_ptr<NetworkChangeWatcher>, SocketError> start(asio::any_io_executor executor,
                                                                            Handler handler);
    // Stops watching; call it on the executor the handler runs on.
    void stop();

    NetworkChangeWatcher(const NetworkChangeWatcher&) = delete;
    NetworkChangeWatcher& operator=(const NetworkChangeWatcher&) = delete;

private:
    NetworkChangeWatcher(asio::any_io_executor executor, Handler handler);
    void arm();
    // Reads every message waiting (at most a bounded number of reads) and
    // says whether any arrived or was lost to an overrun; `broken` is set
    // when the socket failed.
    bool drain(bool& broken);

    asio::posix::stream_descriptor socket_;
    Handler handler_;
    bool stopped_ = false;
};

} // namespace bw
