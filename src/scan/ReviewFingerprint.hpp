#pragma once
// What the user reviewed of one item: the number of entries, the newest
// change and modification times, the allocated bytes and the identity of
// every entry. Before a move the item is walked again and the fresh
// fingerprint must equal the stored one. Above largeItem entries only the
// count and the newest change time are kept, so the record stays bounded.

#include "model/Codable.hpp"
#include "model/FileIdentity.hpp"
#include "model/FileMetadata.hpp"
#include "scan/FootprintEntry.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bw {

// A set of file identities, held sorted and without repeats so that two sets
// compare equal exactly when they hold the same identities. JSON form: an
// array of FileIdentity objects in any order.
class FileIdentitySet {
public:
    FileIdentitySet() = default;
    explicit FileIdentitySet(std::vector<FileIdentity> identities);

    bool contains(const FileIdentity& identity) const;
    std::size_t size() const { return sorted_.size(); }
    const std::vector<FileIdentity>& sorted() const { return sorted_; }

    friend bool operator==(const FileIdentitySet&, const FileIdentitySet&) = default;

private:
    std::vector<FileIdentity> sorted_;
};

template <>
struct JSONCoding<FileIdentitySet> {
    static bool encode(const FileIdentitySet& v, JSON& out, const CodingContext& context, EncodeError& error) {
        return JSONCoding<std::vector<FileIdentity>>::encode(v.sorted(), out, context, error);
    }
    static bool decode(const JSON& json, FileIdentitySet& out, const CodingContext& context, DecodeError& error) {
        std::vector<FileIdentity> items;
        if (!JSONCoding<std::vector<FileIdentity>>::decode(json, items, context, error)) return false;
        out = FileIdentitySet(std::move(items));
        return true;
    }
};

struct ReviewFingerprint {
    // The largest entry count that still keeps every field.
    static constexpr std::int64_t largeItem = 10'001;

    std::int64_t count = 0;
    std::optional<FileMetadata::Timestamp> newestCTime;
    std::optional<FileMetadata::Timestamp> newestMTime; // absent for a large item
    std::optional<std::int64_t> allocated;              // absent for a large item
    std::optional<FileIdentitySet> identities;          // absent for a large item

    ReviewFingerprint() = default;
    // Summarises a walk's entries.
    explicit ReviewFingerprint(std::span<const FootprintEntry> entries);

    // Memberwise: an absent field equals only an absent field.
    friend bool operator==(const ReviewFingerprint&, const ReviewFingerprint&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("count", &ReviewFingerprint::count);
        c.field("newestCTime", &ReviewFingerprint::newestCTime);
        c.field("newestMTime", &ReviewFingerprint::newestMTime);
        c.field("allocated", &ReviewFingerprint::allocated);
        c.field("identities", &ReviewFingerprint::identities);
    }
};

} // namespace bw
