#include "cleanup/Mutator.hpp"

namespace bw {

Result<void, EngineError> Mutator::restore(const JournalIntent&, const JournalLocation&,
                                           const std::optional<std::string>&, const std::function<bool()>&,
                                           const std::function<Result<void, EngineError>(const RestoreIntent&)>&) const {
    // Not yet able to put anything back: refuse before any change.
    return fail(EngineError::actionNotAllowed("The Trash item or destination changed."));
}

} // namespace bw
