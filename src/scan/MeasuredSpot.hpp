#pragma once
// One measured spot and the view of it that the engine stores and shows.

#include "model/SpotScan.hpp"
#include "platform/Date.hpp"
#include "scan/MeasuredItem.hpp"

#include <optional>
#include <string>
#include <vector>

namespace bw {

struct MeasuredSpot {
    std::string id;
    std::string scanID;
    Date date;
    Coverage coverage;
    std::vector<MeasuredItem> items;
    std::optional<bool> sizeUnavailable;

    // The spot as shown: each item with its own size (independent of the
    // other items), sorted by size, and the spot's total counted against the
    // caller's `seen` and `links`, so a file another spot already counted
    // adds nothing here. The total's may-share is always 0; with
    // sizeUnavailable its file count is the number of items.
    SpotScan view(SeenFiles& seen, const LinkMap& links) const;

    friend bool operator==(const MeasuredSpot&, const MeasuredSpot&) = default;
};

} // namespace bw
