/*
 * Gathers three groups of checks into one runner; runSelftests settles the platform first, since
 * QApplication loads it when constructed, then registers and runs the checks while that
 * application exists.
 */
#include "ui/SelftestRegistration.hpp"

#include "cli/AgentSelftest.hpp"
#include "engine/EngineSelftest.hpp"
#include "engine/LiveEngine.hpp"
#include "model/Selftest.hpp"
#include "ui/AppSelftest.hpp"
#include "ui/OffscreenPlatform.hpp"

#include <QApplication>

namespace bw {

void registerSelftests() {
    Selftest::add(EngineSelftest::checks(LiveEngine::standard().volumeReader));
    Selftest::add(AgentSelftest::checks());
    Selftest::add(AppSelftest::checks());
}

int runSelftests(int argc, char** argv) {
    useOffscreenPlatform();
    QApplication app(argc, argv);
    registerSelftests();
    return Selftest::run();
}

} // namespace bw
