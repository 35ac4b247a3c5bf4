#pragma once
// The File Provider roots of the synced spots: the folders directly under
// the CloudStorage folder, listed within a budget that records every problem
// met as a skip. The rest of the synced roots is SyncedRoots::find.

#include "model/EnginePaths.hpp"

#include <string>
#include <vector>

namespace bw {

class ScanBudget;

struct FileProviderRoots {
    // The folders under SyncedRoots::cloudStorage, sorted ascending.
    static std::vector<std::string> find(const EnginePaths& paths, ScanBudget& budget);
};

} // namespace bw
