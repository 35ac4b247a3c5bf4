#pragma once
// What the tray item shows, decided from the model's state: whether it
// exists, the free-space title, the alert dot, the spoken summary and
// whether it is dimmed. Trays on Linux show no title text, so the title and the summary
// together make the tooltip. Pure; the shell writes only what changed.

#include "model/DiskStatus.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bw {

struct MenuBarInputs {
    bool smoke = false;
    bool showInMenuBar = true;          // the setting
    bool showMenuSize = false;          // free space as the title
    std::optional<VolumeStatus> volume; // the disk status's volume; none before the first reading
    std::size_t activeAlerts = 0;
    bool stale = false;
};

struct MenuBarState {
    bool present = false;
    std::optional<std::int64_t> titleAvailable; // the free space the title shows
    std::string title;                          // empty when titleAvailable is none
    bool dot = false;
    std::string accessibility;
    bool dimmed = false; // stale figures: drawn at the theme's stale opacity

    std::string tooltip() const;
    friend bool operator==(const MenuBarState&, const MenuBarState&) = default;
};

MenuBarState menuBarState(const MenuBarInputs& inputs);

} // namespace bw
