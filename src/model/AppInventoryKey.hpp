#pragma once
// AppInventoryKey: the identity of one listed application, exactly the bundle
// folder that was seen: its path, its file identity and birth time when it was
// inspected, its bundle identifier and the inventory generation it was listed
// under. Equality uses all five fields.

#include "model/FileIdentity.hpp"
#include "model/FileMetadata.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace bw {

struct AppInventoryKey {
    std::string path;
    std::optional<FileIdentity> identity;         // absent when the folder was not inspected
    std::optional<FileMetadata::Timestamp> birth; // absent with identity
    std::optional<std::string> bundleID;
    std::uint64_t generation = 0;

    // A text naming every field, e.g.
    // AppInventoryKey(path: "/a/B.app", identity: 2049:77, birth: 1700000000.000000001, bundleID: "x.y", generation: 3)
    // with "nil" for an absent field.
    std::string description() const;

    friend bool operator==(const AppInventoryKey&, const AppInventoryKey&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("path", &AppInventoryKey::path);
        c.field("identity", &AppInventoryKey::identity);
        c.field("birth", &AppInventoryKey::birth);
        c.field("bundleID", &AppInventoryKey::bundleID);
        c.field("generation", &AppInventoryKey::generation);
    }
};

} // namespace bw
