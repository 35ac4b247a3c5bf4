#pragma once
// What `--selftest` runs, in this order: the engine's checks, the agent's,
// then the application's (ui/AppSelftest.hpp).

namespace bw {

void registerSelftests();

} // namespace bw
