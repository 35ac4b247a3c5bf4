/*
 * Reads the active case of an error by visiting it, so neither function lists the cases.
 */
#include "model/EngineError.hpp"

namespace bw {

std::string_view EngineError::caseName() const {
    return std::visit([](const auto& c) { return std::string_view(std::decay_t<decltype(c)>::caseName); },
                      static_cast<const Cases::Variant&>(*this));
}

std::optional<std::string_view> EngineError::text() const {
    return std::visit(
        [](const auto& c) -> std::optional<std::string_view> {
            // The view borrows this error's string and must not outlive it; busy has no such
            // member.
            if constexpr (requires { c.text; }) return std::string_view(c.text);
            else return std::nullopt;
        },
        static_cast<const Cases::Variant&>(*this));
}

} // namespace bw
