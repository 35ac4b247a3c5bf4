#pragma once
// The replies of "process_states", "list_fixes", "apps" and "updates": what of
// the engine's records an agent may see. Every free text that could carry a
// path or a control sequence passes agentLabel; every list stops at 100 and
// says `partial` when entries were dropped or the source was incomplete;
// paths, commands, bundle identifiers and reasons are not carried at all.
// Each record encodes and decodes (the command-line tool reads them back).

#include "model/Codable.hpp"
#include "model/ProcessSample.hpp"
#include "platform/Date.hpp"
#include "system/Fix.hpp"
#include "system/InstalledApp.hpp"
#include "system/MaintenanceEvent.hpp"
#include "system/ProcessMonitor.hpp"
#include "system/UpdateReport.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// "(redacted)" for a text holding "/" or "\" or beginning with "~"; any other
// text without control and format characters, cut to 120 scalars.
std::string agentLabel(std::string_view text);

inline constexpr std::size_t agentListLimit = 100;

struct AgentProcessState {
    std::string name;
    std::int32_t pid = 0;
    ProcessState state = ProcessState::zombie;

    // Nothing for a sample in no unusual state.
    static std::optional<AgentProcessState> from(const ProcessSample& sample);

    template <class C>
    static void coding(C& c) {
        c.field("name", &AgentProcessState::name);
        c.field("pid", &AgentProcessState::pid);
        c.field("state", &AgentProcessState::state);
    }
    friend bool operator==(const AgentProcessState&, const AgentProcessState&) = default;
};

struct AgentProcessStates {
    std::vector<AgentProcessState> processes;
    std::optional<Date> sampledAt;
    bool partial = false;
    bool unavailable = false;

    AgentProcessStates() = default;
    explicit AgentProcessStates(const ProcessSnapshot& snapshot);

    template <class C>
    static void coding(C& c) {
        c.field("processes", &AgentProcessStates::processes);
        c.field("sampledAt", &AgentProcessStates::sampledAt);
        c.field("partial", &AgentProcessStates::partial);
        c.field("unavailable", &AgentProcessStates::unavailable);
    }
    friend bool operator==(const AgentProcessStates&, const AgentProcessStates&) = default;
};

struct AgentFix {
    Fix id = Fix::dns;
    std::string title;
    std::string effect;
    std::string scope;
    bool admin = false;
    std::optional<Date> lastRun;
    std::optional<std::string> result;
    std::optional<bool> historyUnavailable; // present (true) only when the history cannot be read

    AgentFix() = default;
    AgentFix(Fix fix, const std::optional<MaintenanceEvent>& last, bool historyUnavailable);

    template <class C>
    static void coding(C& c) {
        c.field("id", &AgentFix::id);
        c.field("title", &AgentFix::title);
        c.field("effect", &AgentFix::effect);
        c.field("scope", &AgentFix::scope);
        c.field("admin", &AgentFix::admin);
        c.field("lastRun", &AgentFix::lastRun);
        c.field("result", &AgentFix::result);
        c.field("historyUnavailable", &AgentFix::historyUnavailable);
    }
    friend bool operator==(const AgentFix&, const AgentFix&) = default;
};

struct AgentApplications {
    struct App {
        std::string name;
        std::optional<std::string> version;
        std::optional<Date> lastUsed;
        std::string signer;
        std::optional<ReportSize> size;

        App() = default;
        explicit App(const InstalledApp& app);

        template <class C>
        static void coding(C& c) {
            c.field("name", &App::name);
            c.field("version", &App::version);
            c.field("lastUsed", &App::lastUsed);
            c.field("signer", &App::signer);
            c.field("size", &App::size);
        }
        friend bool operator==(const App&, const App&) = default;
    };

    std::vector<App> apps;
    bool partial = false;

    AgentApplications() = default;
    explicit AgentApplications(const ApplicationsInventory& inventory);

    template <class C>
    static void coding(C& c) {
        c.field("apps", &AgentApplications::apps);
        c.field("partial", &AgentApplications::partial);
    }
    friend bool operator==(const AgentApplications&, const AgentApplications&) = default;
};

struct AgentUpdates {
    struct Update {
        std::string source;
        std::string name;
        std::optional<std::string> installed;
        std::optional<std::string> available;
        std::string status;
        std::optional<std::string> latest;

        Update() = default;
        explicit Update(const UpdateRow& row);

        template <class C>
        static void coding(C& c) {
            c.field("source", &Update::source);
            c.field("name", &Update::name);
            c.field("installed", &Update::installed);
            c.field("available", &Update::available);
            c.field("status", &Update::status);
            c.field("latest", &Update::latest);
        }
        friend bool operator==(const Update&, const Update&) = default;
    };

    std::optional<Date> checkedAt;
    std::vector<Update> updates;
    bool partial = false;

    AgentUpdates() = default;
    explicit AgentUpdates(const std::optional<UpdateReport>& report);

    template <class C>
    static void coding(C& c) {
        c.field("checkedAt", &AgentUpdates::checkedAt);
        c.field("updates", &AgentUpdates::updates);
        c.field("partial", &AgentUpdates::partial);
    }
    friend bool operator==(const AgentUpdates&, const AgentUpdates&) = default;
};

} // namespace bw
