/*
 * Answers the one-argument lock question by passing the marketing flag to the two-argument rule.
 */
#include "ui/ScreenRules.hpp"

#include "app/StartupDispatch.hpp"

namespace bw {

bool locked(bool preview) { return locked(preview, RenderFlags::marketing()); }

} // namespace bw
