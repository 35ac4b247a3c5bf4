#pragma once
// Checking one installed application against its own update feed, and the
// system version text that feeds compare their requirements with.

#include "system/AppcastParser.hpp"
#include "system/InstalledApp.hpp"
#include "system/UpdateChecks.hpp"

#include <functional>
#include <optional>
#include <string>

namespace bw::UpdateChecks {

// Downloads a feed: its body, or why not.
using FeedFetch = std::function<Result<std::string, UpdateError>(const std::string& address)>;
// The real download (HTTPSFeed::fetch with its defaults).
FeedFetch httpsFeedFetch();

// The help note of every row that was checked against a feed.
extern const std::string feedHelp;

// "major.minor.patch" from the first three numbers of a kernel release text
// ("6.1.0-18-amd64" gives "6.1.0", "5.15" gives "5.15.0"); 0 for any missing.
std::string versionText(const std::optional<std::string>& release);
// The running system's version text, from the kernel release.
std::string systemVersion();

// One row for the application: the newest compatible release of its feed
// compared with its build by `compare`, or the state without a feed (App
// Store, an updater of its own, unknown). Never fails: a failure is a
// not-checked row. Blocks for as long as `fetch` does.
UpdateRow checkApp(const InstalledApp& app, const std::string& os, const VersionComparator& compare,
                   const FeedFetch& fetch = httpsFeedFetch());

} // namespace bw::UpdateChecks
