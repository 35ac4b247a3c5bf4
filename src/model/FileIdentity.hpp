#pragma once
// Which file an entry is: the device and inode of its status record. Device
// numbers are kept whole (64 bits); a shortened one could let a recheck match
// a file on another device.

#include <cstdint>
#include <functional>

namespace bw {

struct FileStatus;

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static FileIdentity of(const FileStatus& status);

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

    // JSON form: {"device": number, "inode": number}, both required.
    template <class C>
    static void coding(C& c) {
        c.field("device", &FileIdentity::device);
        c.field("inode", &FileIdentity::inode);
    }
};

} // namespace bw

template <>
struct std::hash<bw::FileIdentity> {
    std::size_t operator()(const bw::FileIdentity& id) const noexcept {
        std::uint64_t h = id.device * 0x9e3779b97f4a7c15ULL;
        h ^= id.inode + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};
