#pragma once
// What the memory card and the pressure line show, from the model's values
// alone: the pressure text and dot, the three figures with where each comes
// from, and at most three heaviest users with their quit control.

#include "system/MemoryStatus.hpp"
#include "system/MemoryUser.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// "Memory pressure: Normal" (or "Unknown", without a dot).
std::string pressureText(std::optional<MemoryPressure> pressure);

struct MemoryTile {
    std::string label;
    std::string value; // Display::memory, or "Unknown"
    std::string help;  // where the figure comes from
    friend bool operator==(const MemoryTile&, const MemoryTile&) = default;
};

enum class QuitControl { none, requested, quit };

struct MemoryUserRow {
    std::string id;
    std::string name;
    std::string size; // "1.2 GB", "Unknown", either with " (partial)"
    QuitControl control = QuitControl::none;
    std::optional<std::string> failure;
    friend bool operator==(const MemoryUserRow&, const MemoryUserRow&) = default;
};

struct MemoryInputs {
    std::optional<MemoryStatus> memory;
    std::vector<MemoryUser> users;               // heaviest first
    std::set<std::string> pending;               // asked to quit, not seen to exit: by row key
    std::map<std::string, std::string> failures; // by row key
    // The key a process's row is kept by (AppModel::watchRowKey); its id
    // (ProcessSample::id) when absent.
    std::function<std::string(const ProcessSample&)> rowKey;
    std::optional<std::string> result;
    std::function<bool(const ProcessSample&)> canQuit;
    // The name of the application a process is of, which its row shows in
    // place of the process's own; nothing for a process of none.
    std::function<std::optional<std::string>(const ProcessSample&)> appName;
};

struct MemoryPresentation {
    std::optional<MemoryPressure> pressure;
    std::string pressureText;
    std::vector<MemoryTile> tiles; // installed, compressed, swap
    std::optional<std::string> result;
    bool waiting = false; // "Waiting for process data."
    std::vector<MemoryUserRow> rows;
    friend bool operator==(const MemoryPresentation&, const MemoryPresentation&) = default;
};

inline constexpr int memoryRowLimit = 3;
inline constexpr std::string_view pressureHelp = "Memory pressure reported by the Linux kernel.";
inline constexpr std::string_view waitingForProcesses = "Waiting for process data.";
inline constexpr std::string_view memoryFooter[] = {
    "Shows memory charged to these processes. Quitting may release a different amount.",
    "Shared memory can be counted in more than one process.",
    "Linux uses free memory for caches. High pressure is what slows a computer. Quitting the apps at the top is what "
    "frees memory.",
};

MemoryPresentation presentMemory(const MemoryInputs& in);

} // namespace bw
