#pragma once
// The build-evidence test: reads file metadata only, so spot ownership,
// project discovery and the Trash recheck can ask it without a scan.

#include <string>

namespace bw {

// A build or dependency folder with one of its manifests (a regular file,
// not a placeholder) beside it. Any thread.
bool hasBuildEvidence(const std::string& path);

} // namespace bw
