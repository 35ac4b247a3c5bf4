#pragma once
// One alert condition that holds now. Its id is stable for the condition and
// is also the notification's identifier and the key of its last send time.

#include <string>

namespace bw {

struct ActiveAlert {
    std::string id;
    std::string title;
    std::string body;

    friend bool operator==(const ActiveAlert&, const ActiveAlert&) = default;
};

} // namespace bw
