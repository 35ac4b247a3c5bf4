#pragma once
// File systems of a test's own (a tmpfs volume, a loop-mounted btrfs or XFS
// image) for tests of volume Trash folders and shared blocks. They are mounted
// in a private mount namespace of the calling thread, so nothing appears
// outside this test program and nothing outlives it; only root can mount (CI
// runs as root). Call from the test's own thread (the main thread of a test
// program, whose /proc/self/mountinfo then lists the mounts).

#include <memory>
#include <string>
#include <vector>

namespace bw::test {

class PrivateMount {
public:
    ~PrivateMount(); // unmounts
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    const std::string& path() const { return path_; }

    // A tmpfs at the existing folder `at`; nothing, with the reason in `why`,
    // when this process cannot mount.
    static std::unique_ptr<PrivateMount> tmpfs(const std::string& at, std::string& why);
    // A fresh image of `megabytes` made by `mkfs` (a tool name and its
    // options, the image path appended) in the file `image`, loop-mounted at
    // the existing folder `at`; nothing, with the reason in `why`, when the
    // tool is missing or mounting fails.
    static std::unique_ptr<PrivateMount> image(const std::vector<std::string>& mkfs, const std::string& image,
                                               int megabytes, const std::string& at, std::string& why);

    // The existing folder `source` bound at the existing folder `at`, read-only
    // when asked; nothing, with the reason in `why`, when this process cannot
    // mount.
    static std::unique_ptr<PrivateMount> bind(const std::string& source, const std::string& at, bool readOnly,
                                              std::string& why);

private:
    explicit PrivateMount(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

} // namespace bw::test
