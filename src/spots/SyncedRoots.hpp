#pragma once
// The folders of this computer that a cloud service maintains: the iCloud
// roots (Mobile Documents, and Desktop and Documents when they are synced)
// and the File Provider roots under the CloudStorage folder. On Linux no
// folder answers the "is ubiquitous" test and no cloud service fills these
// places, so iCloud is Mobile Documents alone and the provider list is empty
// unless those folders exist; the rules stay whole for when they do.

#include "model/EnginePaths.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct SyncedRoots {
    // Whether a folder is kept by iCloud.
    using UbiquityTest = std::function<bool(const std::string& path)>;

    std::vector<std::string> iCloud;        // Mobile Documents, then synced Desktop, then Documents
    std::vector<std::string> fileProviders; // sorted ascending

    static constexpr std::string_view mobile = "~/Library/Mobile Documents";
    static constexpr std::string_view cloudStorage = "~/Library/CloudStorage";
    static const std::vector<std::string>& optionalCloudFolders();
    // Shown as the roots of the synced spots; never expanded or walked.
    static const std::vector<std::string>& displays();

    SyncedRoots() = default;
    SyncedRoots(std::vector<std::string> iCloud, std::vector<std::string> fileProviders)
        : iCloud(std::move(iCloud)), fileProviders(std::move(fileProviders)) {}

    // Finds the iCloud roots; `ubiquitous` defaults to isUbiquitous. The
    // File Provider roots are left empty: discovery lists them within a
    // budget (FileProviderRoots::find).
    static SyncedRoots find(const EnginePaths& paths, const UbiquityTest& ubiquitous = {});

    // True only for a path strictly inside an iCloud root and not under the
    // CloudStorage folder.
    bool allowsRemoval(std::string_view path, const EnginePaths& paths) const;
    // The first iCloud root that holds the path strictly below it (exact
    // comparison), or nothing.
    std::optional<std::string> iCloudRoot(std::string_view path) const;

    // The system's answer; Linux has no ubiquitous folders, so always false.
    static bool isUbiquitous(const std::string& path);

    friend bool operator==(const SyncedRoots&, const SyncedRoots&) = default;
};

} // namespace bw
