#pragma once
// The folder and name rules of the synced spots' items, which the safety gate
// applies and the synced folders' inspection (SyncedFiles) uses: development
// folders by name, and conflict copies ("Report 2.pdf") by the name of the
// file they copy. Reads file metadata only.

#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct SyncedNames {
    // node_modules, .build, DerivedData, .venv and venv by name alone; target
    // beside a regular Cargo.toml file and Pods beside a regular Podfile.
    // Names compare exactly; the folder itself is never opened.
    static bool isDevFolder(std::string_view path);
    // True when a development folder lies strictly between `root` and `path`.
    static bool isNestedDevFolder(std::string_view path, std::string_view root);

    // The name of the file a conflict copy's name copies, or nothing.
    static std::optional<std::string> originalName(std::string_view name);
    // The original's path in the same folder, or nothing.
    static std::optional<std::string> originalPath(std::string_view path);
    // True when a numbered copy (" 2" to " 9" before the extension) of this
    // path may exist beside it: one does, or one cannot be ruled out.
    static bool isOriginal(std::string_view path);
};

} // namespace bw
