#pragma once
// Package updates of Homebrew and npm: finding the tool, running its prefix
// and outdated listings under a fixed environment, reading the JSON listings
// into rows, the package-name rule and the shell quoting of the upgrade
// commands that rows offer the user to copy (the program never runs them).

#include "system/UpdateChecks.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bw::UpdateChecks {

// True when `name` is at most 214 bytes and a plain package name of the tool:
// for npm "name" or "@scope/name", for Homebrew "name" or "owner/tap/name",
// each part of [a-zA-Z0-9_][a-zA-Z0-9_.+-]*. Nothing else passes: no leading
// "-", "." or "+", no blank, quote or other shell character.
bool safePackage(std::string_view name, bool npm);

// One word of a POSIX shell command line: an absolute path of plain
// characters as it is, anything else in single quotes (each quote inside
// written as '\'').
std::string shellWord(std::string_view text);

// The Homebrew outdated listing (JSON with "formulae" and "casks") into one
// row per readable record, formulae first; unreadable records stand in one
// "Other packages" row at the end. `autoUpdating` names casks known to update
// themselves.
Result<std::vector<UpdateRow>, UpdateError> brew(std::string_view output, const std::string& executable,
                                                 const std::string& prefix, const std::set<std::string>& autoUpdating);

// The cask tokens that the Homebrew cask information marks as self-updating.
Result<std::set<std::string>, UpdateError> brewAutoUpdating(std::string_view output);

// The npm outdated listing (a JSON object of package records) into one row
// per package, in code-point order of the names.
Result<std::vector<UpdateRow>, UpdateError> npm(std::string_view output, const std::string& executable,
                                                const std::string& prefix);

// The fixed argument lists of the listings.
extern const std::vector<std::string> brewOutdated; // outdated --greedy --json=v2
extern const std::vector<std::string> brewInfo;     // info --cask --installed --json=v2
extern const std::vector<std::string> npmOutdated;  // outdated -g --json

// Where the package checks look for the tools, in order.
std::vector<std::string> standardToolFolders();

struct PackageCheckSetup {
    std::vector<std::string> folders = standardToolFolders();
    // Where npm's private folder is made; empty: $TMPDIR when it is an
    // absolute path, else /tmp.
    std::string temporaryFolder;
    double prefixTimeout = 10; // seconds
    double listingTimeout = 60;
    double caskInfoTimeout = 15;
};

// Exactly PATH (the tool's folder first), HOME, LC_ALL=C and Homebrew's
// switches that turn off its automatic update and analytics.
CommandEnvironment packageEnvironment(const std::string& binDirectory, const std::string& home);

// Makes npm's private folder at `directory` (mode 0700, never one that
// exists) with its two empty configuration files, and adds the variables that
// point npm's cache and configuration there. When a file cannot be made, the
// folder is removed again before the error is returned.
Result<CommandEnvironment, UpdateError> npmEnvironment(CommandEnvironment environment, const std::string& directory);

// Whether the prefix a tool printed (already trimmed) may be checked and
// named in commands: absolute, in normal form, not under /tmp, /var or /etc,
// and free of control and format characters.
bool usablePrefix(std::string_view prefix);

// The Homebrew check (`npm` false) or the npm check: one row per outdated
// package, or one row that stands for the whole check. Never fails; blocks
// for as long as the tools run (see the timeouts).
std::vector<UpdateRow> packageUpdates(bool npm, bool enabled, const std::string& home,
                                      const PackageCheckSetup& setup = {});

} // namespace bw::UpdateChecks
