/*
 * Turns an AppTrashError into the sentence the user reads. The kind picks the text; only `refused`
 * adds the skip reason and only `move` adds the error number, so the placeholder values other
 * kinds carry in those fields never show.
 */
#include "engine/AppTrash.hpp"

#include "model/EnumText.hpp"

namespace bw {

std::string AppTrashError::errorDescription() const {
    switch (kind_) {
    case Kind::refused: return "Safety checks stopped the move (" + std::string(enumText(reason_)) + ").";
    case Kind::move: return "Linux refused the Trash move (error " + std::to_string(code_) + ").";
    case Kind::protected_: return "Apple apps and Brimwell are protected.";
    case Kind::identity: return "The app identity could not be verified. Refresh the list.";
    case Kind::changed: return "This app changed. Check again.";
    case Kind::inUse: return "The app or a helper is running. Quit it and try again.";
    case Kind::incomplete: return "Brimwell cannot check if this app is still running. Quit it and try again.";
    case Kind::unverified: return "The move could not be verified. Check Trash and History.";
    }
    // Reached only by a kind value outside the enumerators, since each of them returns above.
    return "This app changed. Check again.";
}

} // namespace bw
