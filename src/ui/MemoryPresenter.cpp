/*
 * Turns one set of inputs into the texts and controls the card draws, keeping nothing between
 * calls. The pressure and the tiles come from the memory status; each row then joins a user with
 * the pending set, the failures and the callbacks. Missing figures read "Unknown", and a missing
 * callback is skipped or replaced by a default.
 */
#include "ui/MemoryPresenter.hpp"

#include "app/Display.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace bw {
namespace {

std::string tileValue(std::optional<std::uint64_t> bytes) {
    if (!bytes) return "Unknown";
    // Display::memory is given a signed count, so larger values are capped first; a plain cast
    // could turn them negative.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return Display::memory(static_cast<std::int64_t>(std::min(*bytes, largest)));
}

} // namespace

std::string pressureText(std::optional<MemoryPressure> pressure) {
    std::string level = "Unknown";
    if (pressure) {
        level = std::string(enumText(*pressure));
        // Needs a text that starts with a lowercase ASCII letter: the shift turns "normal" into
        // "Normal".
        level[0] = static_cast<char>(level[0] - 'a' + 'A');
    }
    return "Memory pressure: " + level;
}

MemoryPresentation presentMemory(const MemoryInputs& in) {
    MemoryPresentation out;
    const MemoryStatus* memory = in.memory ? &*in.memory : nullptr;
    out.pressure = memory ? memory->pressure : std::nullopt;
    out.pressureText = pressureText(out.pressure);
    out.tiles = {
        {"Installed RAM", tileValue(memory ? std::optional(memory->installedBytes) : std::nullopt),
         "Physical memory reported by Linux."},
        {"Compressed", tileValue(memory ? memory->compressedBytes : std::nullopt),
         "Uncompressed size of the pages stored in the Linux compressor."},
        {"Swap used", tileValue(memory ? memory->swapUsedBytes : std::nullopt),
         "Swap bytes in use, reported by /proc/meminfo."},
    };
    out.result = in.result;
    out.waiting = in.users.empty();
    // Five users give three rows, two give two. Row i stays user i, which MemorySection relies on
    // to find the process behind a button.
    const std::size_t shown = std::min<std::size_t>(in.users.size(), memoryRowLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        const MemoryUser& user = in.users[i];
        MemoryUserRow row;
        row.id = user.id();
        std::optional<std::string> app;
        if (in.appName && user.process.bundleID) app = in.appName(user.process);
        row.name = Display::visible(app.value_or(user.process.name));
        row.size = user.bytes ? Display::memory(*user.bytes) : std::string("Unknown");
        if (user.partial) row.size += " (partial)";
        // Only the lookups in pending and failures use this key; row.id stays the user's own id.
        const std::string key = in.rowKey ? in.rowKey(user.process) : row.id;
        // A pending process whose sample carries a state is not shown as requested; it goes on to
        // the canQuit test. If neither branch applies, the control stays none.
        if (in.pending.count(key) && !user.process.state) {
            row.control = QuitControl::requested;
        } else if (in.canQuit && in.canQuit(user.process)) {
            row.control = QuitControl::quit;
        }
        if (auto failure = in.failures.find(key); failure != in.failures.end()) row.failure = failure->second;
        out.rows.push_back(std::move(row));
    }
    return out;
}

} // namespace bw
