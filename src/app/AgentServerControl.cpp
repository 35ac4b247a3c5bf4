#include "app/AgentServerControl.hpp"

#include <cstring>

namespace bw {

std::string agentSocketFailure(const SocketError& error) {
    std::string sentence = "Brimwell could not start the agent socket. ";
    // strerrordesc_np gives the C locale's text and never a translation.
    if (const char* text = ::strerrordesc_np(error.code)) return sentence + text;
    return sentence + "Error " + std::to_string(error.code);
}

} // namespace bw
