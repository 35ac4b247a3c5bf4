#pragma once
// What `--selftest` runs, in this order: the engine's checks, the agent's,
// then the application's (ui/AppSelftest.hpp).

namespace bw {

void registerSelftests();

// The whole `--selftest` run: one QApplication on Qt's offscreen platform
// (unless QT_QPA_PLATFORM names another), so no display is needed or
// touched; the checks registered and run; the runner's status.
int runSelftests(int argc, char** argv);

} // namespace bw
