#pragma once
// What the scan button shows, decided from the model's values alone (no
// widgets): the pattern of every screen. A view keeps no model data: on each
// change signal it asks its presenter again and redraws from the answer, and
// tests check the presenter with plain values.

#include <cstddef>
#include <optional>
#include <string>

namespace bw {

struct ScanButtonInputs {
    bool scanning = false;
    std::optional<std::string> scanDetail;
    std::size_t spotCount = 0;
    bool busy = false;
    bool prominent = true; // the view's choice for the idle button
};

struct ScanButtonPresentation {
    std::string title;      // "Scan" or "Cancel scan"
    bool cancels = false;   // the button cancels the running scan
    bool prominent = false; // the filled look
    bool enabled = false;
    std::optional<std::string> progress; // the text beside the spinner; none when idle

    friend bool operator==(const ScanButtonPresentation&, const ScanButtonPresentation&) = default;
};

ScanButtonPresentation presentScanButton(const ScanButtonInputs& in);

} // namespace bw
