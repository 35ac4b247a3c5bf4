#pragma once
// The "Home folder" card: a header with a one-line summary of what the home
// folder's folders hold, their map, when they were measured, and one line per
// reason for which parts were skipped. It shows what the engine measured and
// offers no action on the folders.

#include "model/DiskStatus.hpp"
#include "ui/Card.hpp"

#include <cstdint>
#include <string>

namespace bw {

class HomeMapView;

class HomeFootprintView : public Card {
public:
    explicit HomeFootprintView(DiskOverview overview, QWidget* parent = nullptr);

    void setOverview(DiskOverview overview);
    const DiskOverview& overview() const { return overview_; }
    // The map, or null when there are no folders.
    HomeMapView* map() const { return map_; }

    // "<total> measured"; when partial a lower bound or "unknown", followed
    // by how many folders did not finish.
    static std::string summary(std::int64_t total, bool partial, std::int64_t unfinished);
    static std::string size(const HomeFootprint& folder);

private:
    void rebuild();

    DiskOverview overview_;
    HomeMapView* map_ = nullptr;
};

} // namespace bw
