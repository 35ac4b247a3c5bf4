#include "ui/SelftestRegistration.hpp"

#include "cli/AgentSelftest.hpp"
#include "engine/EngineSelftest.hpp"
#include "engine/LiveEngine.hpp"
#include "model/Selftest.hpp"
#include "ui/AppSelftest.hpp"

namespace bw {

void registerSelftests() {
    Selftest::add(EngineSelftest::checks(LiveEngine::standard().volumeReader));
    Selftest::add(AgentSelftest::checks());
    Selftest::add(AppSelftest::checks());
}

} // namespace bw
