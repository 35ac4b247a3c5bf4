#pragma once
// FleetHTTPReply: the client's side of one exchange. Received chunks are
// appended until a complete reply is there; a reply that cannot be a valid
// fleet reply fails with the client error it stands for. Neither the
// signature nor the body is checked here.

#include "fleet/FleetClientError.hpp"
#include "platform/Result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace bw {

class FleetHTTPReply {
public:
    struct Message {
        int status = 0;
        std::string body;
        std::optional<std::string> signature; // the X-BW-Sig value

        friend bool operator==(const Message&, const Message&) = default;
    };

    // The complete message, nothing while more bytes are needed, or the error.
    Result<std::optional<Message>, FleetClientError> append(std::string_view chunk);

    const std::string& data() const { return data_; }

private:
    std::string data_;
};

} // namespace bw
