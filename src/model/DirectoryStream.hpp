#pragma once
// One open directory read entry by entry. "." and ".." are skipped, and a name
// that is not valid UTF-8 comes back as an unreadable entry instead of being
// guessed. Directories are opened without following links by
// FSPath::openDirectory, or by a walker relative to its parent descriptor.

#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <dirent.h>
#include <functional>
#include <optional>
#include <string>

namespace bw {

struct FileMetadata;

class DirectoryStream {
public:
    struct Entry {
        std::string name;        // empty for an unreadable entry
        bool unreadable = false; // the name is not valid UTF-8
        std::string bytes;       // an unreadable entry's name as stored: only to sort it by a rule, never shown

        static Entry named(std::string name) { return {std::move(name), false, {}}; }
        static Entry unreadableName(std::string bytes = {}) { return {{}, true, std::move(bytes)}; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Takes over an open directory descriptor. When the directory cannot be
    // read through it (a regular file, an invalid descriptor), the descriptor
    // is closed and the error number is returned (and left in errno).
    static Result<DirectoryStream, int> open(UniqueFd fd);

    // Opens the folder at `path` (links not followed) only while it is still
    // the entry examined before (FileMetadata::sameEntry); nothing when it
    // cannot be opened or read, or another entry stands there now.
    static std::optional<DirectoryStream> openExamined(const std::string& path, const FileMetadata& examined);

    DirectoryStream(DirectoryStream&& other) noexcept;
    DirectoryStream& operator=(DirectoryStream&& other) noexcept;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream();

    // The next entry, or nothing at the end. With `skipFilesWhile`, entries
    // that the directory reports as neither a directory nor of unknown type
    // are passed over without building their names as long as the predicate
    // answers true; a false answer ends the stream at once. A failed read
    // gives its error number.
    Result<std::optional<Entry>, int> next(const std::function<bool()>& skipFilesWhile = {});

    // The descriptor the stream reads (owned by the stream).
    int descriptor() const;

private:
    explicit DirectoryStream(DIR* dir) : dir_(dir) {}
    DIR* dir_ = nullptr;
};

} // namespace bw
