#pragma once
// A home folder with its trash inside a temporary folder and a fixed clock in
// UTC, shared by the trash tests, with the path helpers they use.

#include "platform/Date.hpp"
#include "platform/Trash.hpp"
#include "platform/UniqueFd.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace bw::test {

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline UniqueFd openFolder(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

inline std::string parentOf(const std::string& p) { return std::filesystem::path(p).parent_path().string(); }

inline std::string nameOf(const std::string& p) { return std::filesystem::path(p).filename().string(); }

// A home folder inside a temporary folder, with a fixed clock in UTC.
struct TrashTest : ::testing::Test {
    test::TempDir tmp;
    std::string home = tmp.mkdir("home");
    test::ScopedEnv homeEnv{"HOME", home.c_str()};
    test::ScopedEnv xdgEnv{"XDG_DATA_HOME", nullptr};
    test::ScopedEnv tz{"TZ", "UTC0"};
    std::string trash = home + "/.local/share/Trash";
    Trash::Options options;

    TrashTest() {
        ::tzset();
        options.clock = [] { return Date::fromEpoch(1709285405.75); };
    }
    ~TrashTest() override { ::tzset(); }

    Result<TrashedItem, TrashError> trashPath(const std::string& path) {
        UniqueFd parent = openFolder(parentOf(path));
        EXPECT_TRUE(parent.valid()) << path;
        return Trash::moveToTrash(parent.get(), nameOf(path), path, options);
    }
};

} // namespace bw::test
