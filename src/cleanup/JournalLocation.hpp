#pragma once
// Where an item lies in a Trash folder, with its status there, by which it is
// recognised later (history, put back, crash recovery).

#include "model/FileMetadata.hpp"

#include <string>

namespace bw {

struct JournalLocation {
    std::string path;  // absolute path inside a Trash files/ folder
    FileMetadata file; // the item's snapshot at that path

    friend bool operator==(const JournalLocation&, const JournalLocation&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("path", &JournalLocation::path);
        c.field("file", &JournalLocation::file);
    }
};

} // namespace bw
