#pragma once
// The metadata of a file the test has just made, failing the test where it
// cannot be read; shared by the footprint entry and review fingerprint tests.

#include "model/FileMetadata.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw::test {

inline FileMetadata stat(const std::string& path) {
    auto m = FileMetadata::at(path);
    EXPECT_TRUE(m.ok()) << path;
    return m.ok() ? *m : FileMetadata{};
}

} // namespace bw::test
