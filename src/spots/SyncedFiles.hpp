#pragma once
// The folder and name rules of synced-folder inspection that the safety gate
// applies to items of the iCloud spots: which folders are development build
// or dependency folders, and which names are cloud conflict copies (a blank
// and one digit 2 to 9 at the end of the stem: "Report 2.pdf" is a copy of
// "Report.pdf").

#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct SyncedFiles {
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
};

} // namespace bw
