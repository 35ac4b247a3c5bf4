#pragma once
// Process and history records: one process as the monitor last saw it, and one
// row of the history of moves to the Trash.

#include "model/Codable.hpp"
#include "model/Plan.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A mark the process monitor puts on a sample.
enum class ProcessFlag { longRunning, runaway, ignored };
BW_ENUM_CASES(ProcessFlag, longRunning, runaway, ignored)

// An unusual run state; absent for a process in any other state.
enum class ProcessState { zombie, stopped };
BW_ENUM_CASES(ProcessState, zombie, stopped)

// The text shown to the user for a state.
std::string_view explanation(ProcessState state);

struct ProcessSample {
    std::int32_t pid = 0;
    std::string name{};
    bool isCurrentUser = false;
    // Percent of one core over the last interval; absent without an earlier reading.
    std::optional<double> cpuPercent{};
    std::optional<std::int64_t> memoryBytes{};
    Date startedAt{};
    double runningSeconds = 0;
    std::vector<ProcessFlag> flags{};
    std::optional<std::string> bundleID{};
    std::optional<ProcessState> state{};
    std::optional<std::int32_t> memoryOwnerPID{};

    // "<pid>-<start>": the start as seconds since 1970 in the shortest form
    // that reads back as the same double, always with a fraction ("7-2.0").
    // Tells two runs of one process identifier apart; not written to JSON.
    std::string id() const;

    template <class C>
    static void coding(C& c) {
        c.field("pid", &ProcessSample::pid);
        c.field("name", &ProcessSample::name);
        c.field("isCurrentUser", &ProcessSample::isCurrentUser);
        c.field("cpuPercent", &ProcessSample::cpuPercent);
        c.field("memoryBytes", &ProcessSample::memoryBytes);
        c.field("startedAt", &ProcessSample::startedAt);
        c.field("runningSeconds", &ProcessSample::runningSeconds);
        c.field("flags", &ProcessSample::flags);
        c.field("bundleID", &ProcessSample::bundleID);
        c.field("state", &ProcessSample::state);
        c.field("memoryOwnerPID", &ProcessSample::memoryOwnerPID);
    }

    friend bool operator==(const ProcessSample&, const ProcessSample&) = default;
};

// One row of the history: one item whose move the journal recorded.
struct JournalEntry {
    std::string id{};
    Date at{};
    std::string planID{};
    Principal principal = Principal::gui;
    CleanAction action = CleanAction::trash;
    std::string spotID{};
    std::string displayPath{};
    std::int64_t bytes = 0;
    ItemResult result = ItemResult::moved;
    bool canPutBack = false;
    std::optional<bool> canChooseDestination{};
    std::optional<std::int64_t> sizeAtScan{};
    std::optional<SkipReason> reason{};

    template <class C>
    static void coding(C& c) {
        c.field("id", &JournalEntry::id);
        c.field("at", &JournalEntry::at);
        c.field("planID", &JournalEntry::planID);
        c.field("principal", &JournalEntry::principal);
        c.field("action", &JournalEntry::action);
        c.field("spotID", &JournalEntry::spotID);
        c.field("displayPath", &JournalEntry::displayPath);
        c.field("bytes", &JournalEntry::bytes);
        c.field("result", &JournalEntry::result);
        c.field("canPutBack", &JournalEntry::canPutBack);
        c.field("canChooseDestination", &JournalEntry::canChooseDestination);
        c.field("sizeAtScan", &JournalEntry::sizeAtScan);
        c.field("reason", &JournalEntry::reason);
    }

    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

} // namespace bw
