#pragma once
// How discovery finds the concrete candidates of a spot. Compared and hashed,
// never written to JSON.

namespace bw {

enum class SpotLayout {
    root,
    children,
    deviceSupport,
    appCaches,
    logs,
    browser,
    build,
    worktrees,
    ai,
    installers,
    oldDownloads,
    temporary,
    simulators,
    runtimes,
    docker,
    snapshots,
    photos,
    synced,
    agentSessions,
    agentBrowsers,
};

} // namespace bw
