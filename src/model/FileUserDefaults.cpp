#include "model/FileUserDefaults.hpp"

#include "model/FSPath.hpp"
#include "model/JSON.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/UserFolders.hpp"

#include <cerrno>

namespace bw {
namespace {

std::string folderOfStore(const std::string& path) {
    return path.find('/') == std::string::npos ? std::string(".") : FSPath::parent(path);
}

// The stored object, or an empty one when there is no file yet.
Result<JSON, UserDefaultsError> readObject(const std::string& path) {
    auto text = AtomicFile::read(path, FileUserDefaults::sizeLimit);
    if (!text) return fail(UserDefaultsError::unreadable);
    if (!*text) return JSON(JSON::Object{});
    auto parsed = JSON::parse(**text);
    if (!parsed || !parsed->object()) return fail(UserDefaultsError::unreadable);
    return std::move(*parsed);
}

Result<bool, UserDefaultsError> writeObject(const std::string& path, const JSON& object) {
    auto contents = object.write(JSONKeyOrder::sorted);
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
        if (lock.error() == ENOENT) return std::size_t{0};
        return fail(lock.error());
    }
    return AtomicFile::removeLeftovers(path_, startedAt);
}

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
    auto next = decide(current);
    if (!next) return false;
    auto value = JSON::parse(*next);
    if (!value) return fail(UserDefaultsError::invalidValue);
    object->set(key, std::move(*value));
    return writeObject(path_, *object);
}

} // namespace bw
