#pragma once
// Package updates of Homebrew and npm: reading their JSON listings into rows,
// the package-name rule and the shell quoting of the upgrade commands that
// rows offer the user to copy (the program never runs them).

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "system/UpdateChecks.hpp"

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
                                                 const std::string& prefix,
                                                 const std::set<std::string>& autoUpdating);

// The cask tokens that the Homebrew cask information marks as self-updating.
Result<std::set<std::string>, UpdateError> brewAutoUpdating(std::string_view output);

// The npm outdated listing (a JSON object of package records) into one row
// per package, in code-point order of the names.
Result<std::vector<UpdateRow>, UpdateError> npm(std::string_view output, const std::string& executable,
                                                const std::string& prefix);

} // namespace bw::UpdateChecks
