/*
 * Keeps the user defaults as the members of one JSON object in a file. A plain read parses the
 * file without a lock, while both ways of writing make the folder, lock it and then read, so that
 * reading, changing and replacing form one step against other holders of that lock. readObject and
 * writeObject carry the object in and out and reduce failures to a few error kinds.
 * replaceUnreadable does its own reading, because it must tell damaged contents from a file that
 * could not be read at all.
 */
#include "model/FileUserDefaults.hpp"

#include "model/FSPath.hpp"
#include "model/JSON.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/UserFolders.hpp"

#include <cerrno>
#include <unistd.h>

namespace bw {
namespace {

// A bare file name belongs to the working directory: "defaults.json" gives ".".
std::string folderOfStore(const std::string& path) {
    return path.find('/') == std::string::npos ? std::string(".") : FSPath::parent(path);
}

// The stored object, or an empty one when there is no file yet.
Result<JSON, UserDefaultsError> readObject(const std::string& path) {
    auto text = AtomicFile::read(path, FileUserDefaults::sizeLimit);
    if (!text) return fail(UserDefaultsError::unreadable);
    // The outer layer of `text` tells whether the read worked, the inner one whether there was a
    // file.
    if (!*text) return JSON(JSON::Object{});
    auto parsed = JSON::parse(**text);
    // Valid JSON of another kind, such as [1], is refused too, because it has no members to look
    // up or set.
    if (!parsed || !parsed->object()) return fail(UserDefaultsError::unreadable);
    return std::move(*parsed);
}

Result<bool, UserDefaultsError> writeObject(const std::string& path, const JSON& object) {
    auto contents = object.write(JSONKeyOrder::sorted);
    // Checked before the replacement, so an object that cannot be written or is too large leaves
    // the old file as it was.
    if (!contents || contents->size() > FileUserDefaults::sizeLimit) return fail(UserDefaultsError::writeFailed);
    if (!AtomicFile::replace(path, *contents + "\n", 0600)) return fail(UserDefaultsError::writeFailed);
    return true;
}

} // namespace

std::string FileUserDefaults::standardPath() {
    return UserFolders::configHome(UserFolders::home()) + "/Brimwell/defaults.json";
}

FileUserDefaults FileUserDefaults::standard() { return FileUserDefaults(standardPath()); }

Result<std::size_t, int> FileUserDefaults::removeLeftovers(const struct timespec& startedAt) const {
    auto lock = AtomicFile::lockFolder(folderOfStore(path_));
    if (!lock) {
        // Unlike the writers, this does not make the folder first, so a store never written to
        // ends here.
        if (lock.error() == ENOENT) return std::size_t{0};
        return fail(lock.error());
    }
    return AtomicFile::removeLeftovers(path_, startedAt);
}

// Answers JSON text, not bare contents: a stored string comes back with its quotes. A missing key
// gives an empty optional, while a stored null gives the text "null".
Result<std::optional<std::string>, UserDefaultsError> FileUserDefaults::value(const std::string& key) {
    auto object = readObject(path_);
    if (!object) return fail(object.error());
    const JSON* found = object->find(key);
    if (!found) return std::optional<std::string>();
    auto text = found->write(JSONKeyOrder::sorted);
    if (!text) return fail(UserDefaultsError::unreadable);
    return std::optional<std::string>(std::move(*text));
}

Result<bool, UserDefaultsError> FileUserDefaults::update(const std::string& key, const Decide& decide) {
    const std::string folder = folderOfStore(path_);
    // The lock is taken on the folder, so the folder has to exist first.
    if (!AtomicFile::makeFolders(folder, 0700)) return fail(UserDefaultsError::writeFailed);
    auto lock = AtomicFile::lockFolder(folder);
    if (!lock) return fail(UserDefaultsError::writeFailed);

    auto object = readObject(path_);
    if (!object) return fail(object.error());
    std::optional<std::string> current;
    if (const JSON* found = object->find(key)) {
        auto text = found->write(JSONKeyOrder::sorted);
        if (!text) return fail(UserDefaultsError::unreadable);
        current = std::move(*text);
    }
    // The decision is made on the value read under the lock, so it cannot rest on a figure another
    // writer has since replaced. An empty answer leaves the file untouched.
    auto next = decide(current);
    if (!next) return false;
    auto value = JSON::parse(*next);
    if (!value) return fail(UserDefaultsError::invalidValue);
    object->set(key, std::move(*value));
    return writeObject(path_, *object);
}

Result<UnreadableReplacement, UserDefaultsError>
FileUserDefaults::replaceUnreadable(const std::string& key, const Readable& readable, const std::string& value) {
    // Parsed before anything on disk is touched, so a bad value neither makes a folder nor leaves
    // a second name behind.
    auto parsedValue = JSON::parse(value);
    if (!parsedValue) return fail(UserDefaultsError::invalidValue);
    const std::string folder = folderOfStore(path_);
    if (!AtomicFile::makeFolders(folder, 0700)) return fail(UserDefaultsError::writeFailed);
    auto lock = AtomicFile::lockFolder(folder);
    if (!lock) return fail(UserDefaultsError::writeFailed);

    // Damaged: bytes that are no JSON object (or too many of them), or a value
    // under the key that the caller cannot read. A file that cannot be opened
    // or read is not damaged as far as anyone can tell, and stays.
    bool damaged = false;
    // Stays empty unless the file parses, so after damaged bytes the new file holds just this key.
    JSON object(JSON::Object{});
    auto text = AtomicFile::read(path_, sizeLimit);
    if (!text) {
        if (text.error() != EFBIG) return fail(UserDefaultsError::unreadable);
        damaged = true;
    } else if (*text) {
        auto parsed = JSON::parse(**text);
        if (!parsed || !parsed->object()) {
            damaged = true;
        } else {
            object = std::move(*parsed);
            if (const JSON* found = object.find(key)) {
                auto current = found->write(JSONKeyOrder::sorted);
                // The stored value can be read after all, so nothing is written and the default
                // result says so.
                if (current && readable(*current)) return UnreadableReplacement{};
                // Here just the one value is bad; the other members stay in `object` and go into
                // the new file.
                damaged = true;
            }
        }
    }
    UnreadableReplacement replaced{true, std::nullopt};
    if (damaged) {
        // The second name is made before the replacement, which takes over the path itself.
        // Without one the damaged contents would be lost, so a failure here ends the call with
        // nothing written.
        auto kept = AtomicFile::linkAside(path_, ".damaged");
        if (!kept) return fail(UserDefaultsError::notKept);
        replaced.keptAs = std::move(*kept);
    }
    object.set(key, std::move(*parsedValue));
    if (auto written = writeObject(path_, object); !written) {
        // The damaged file is still in its place, so its second name goes; a
        // name that cannot be taken back stays beside it, and the write failed
        // either way.
        if (replaced.keptAs && ::unlink(replaced.keptAs->c_str()) != 0 && errno != ENOENT)
            return fail(UserDefaultsError::writeFailed);
        return fail(written.error());
    }
    return replaced;
}

} // namespace bw
