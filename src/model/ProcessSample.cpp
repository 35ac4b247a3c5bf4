#include "model/ProcessSample.hpp"

#include <charconv>
#include <cstring>

namespace bw {

std::string_view explanation(ProcessState state) {
    switch (state) {
    case ProcessState::zombie: return "Exited, waiting for parent";
    case ProcessState::stopped: return "Stopped, possibly by a debugger";
    }
    return {};
}

std::string ProcessSample::id() const {
    // Fixed notation with the shortest digits that read back as the same
    // double; a whole number gets ".0" so the form always has a fraction.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, startedAt.sinceEpoch, std::chars_format::fixed);
    std::string start = ec == std::errc{} ? std::string(buffer, end) : std::string("nan");
    if (start.find_first_not_of("-0123456789") == std::string::npos) start += ".0";
    return std::to_string(pid) + "-" + start;
}

} // namespace bw
