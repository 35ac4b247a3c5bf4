/*
 * Walks a constant table of facility and need pairs and asks replaceable probe functions whether
 * each need is met; only the facilities found are put in the result. The functions that open
 * something look up their desktop entry through the same probe before starting it, so a panel or
 * tool reported as present is the one that opens. The probes run again on each call, so a program
 * installed or removed in between can change the answer.
 */
#include "system/FacilityProbe.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/DejaDupSettings.hpp"
#include "platform/DesktopEntries.hpp"
#include "platform/DesktopLaunch.hpp"
#include "platform/SystemBus.hpp"

namespace bw::FacilityProbe {
namespace {

// As large as an entry the index reads.
constexpr std::size_t desktopEntryLimit = 256 * 1024;

// Whether the desktop can start the application of a desktop entry file: its
// TryExec program is found (the desktop starts no entry whose TryExec it
// cannot find), or, without a TryExec, the program its Exec runs. Programs
// without "/" are looked up in the ":"-separated `searchPath`.
bool launchable(const std::string& desktopFile, const std::string& searchPath) {
    // Asking for one byte above the limit separates a full-sized entry from an oversized one:
    // 262144 bytes are accepted, 262145 are refused rather than parsed as a cut-off text.
    auto text = BoundedRead::file(desktopFile, desktopEntryLimit + 1);
    if (!text || text->size() > desktopEntryLimit) return false;
    const auto keys = parseDesktopEntry(*text);
    if (!keys) return false;
    // A TryExec settles the answer alone: if its program is not found, the entry is refused even
    // when the Exec program exists.
    if (!keys->tryExec.empty()) return resolveProgram(keys->tryExec, searchPath).has_value();
    const auto program = execProgram(keys->exec);
    return program && resolveProgram(*program, searchPath).has_value();
}

} // namespace

const std::vector<Row>& table() {
    // The two backup rows have different needs, so they can differ: with the schema installed but
    // no startable entry, backupTool is present and backupWindow is not.
    static const std::vector<Row> rows{
        {Facility::backupTool, Need::backupSchema},  {Facility::backupWindow, Need::backupEntry},
        {Facility::snapshots, Need::nothing},        {Facility::purgeableSpace, Need::nothing},
        {Facility::systemUpdates, Need::packageKit}, {Facility::dnsFix, Need::resolver},
        {Facility::quickLookFix, Need::nothing},     {Facility::finderFix, Need::nothing},
        {Facility::dockFix, Need::nothing},          {Facility::loginItemsFix, Need::startupPanel},
        {Facility::appBundles, Need::nothing},       {Facility::fullDiskAccess, Need::nothing},
    };
    return rows;
}

const std::vector<Updater>& updaters() {
    // Each string is passed as one argument, so the first updater gets a single joined word and
    // the second gets two separate ones.
    static const std::vector<Updater> list{
        {"org.gnome.Software", {"--mode=updates"}},
        {"org.kde.discover", {"--mode", "update"}},
    };
    return list;
}

const std::vector<std::string_view>& startupPanels() {
    static const std::vector<std::string_view> list{"gnome-session-properties", "kcm_autostart"};
    return list;
}

Probes Probes::system() {
    Probes p;
    p.backupSchema = [] { return DejaDupSettings::installed(); };
    p.onSystemBus = [](const std::string& name) {
        auto address = SystemBus::systemAddress();
        return address && SystemBus::namePresent(*address, name);
    };
    p.desktopEntry = [](std::string_view id) -> std::optional<std::string> {
        const DesktopApp* app = DesktopEntryIndex::current()->byID(std::string(id));
        // Being in the index is not enough: the entry file is read again and its program looked
        // up, so an entry left behind by a removed program counts as absent.
        if (!app || !launchable(app->desktopFile, programSearchPath())) return std::nullopt;
        return app->desktopFile;
    };
    return p;
}

bool present(Need need, const Probes& probes) {
    switch (need) {
    case Need::nothing: return false;
    case Need::backupSchema: return probes.backupSchema();
    // Uses the lookup that openBackupTool starts from, as startupPanel below does for its opener,
    // so presence and opening cannot follow different rules.
    case Need::backupEntry: return backupTool(probes).has_value();
    case Need::packageKit: return probes.onSystemBus(SystemBus::packageKitName);
    case Need::resolver: return probes.onSystemBus(resolverName);
    case Need::startupPanel: return startupPanel(probes).has_value();
    }
    return false;
}

Facilities probe(const Probes& probes) {
    Facilities out;
    for (const Row& row : table())
        if (present(row.need, probes)) out.present.insert(row.facility);
    return out;
}

Facility facility(Fix fix) {
    switch (fix) {
    case Fix::dns: return Facility::dnsFix;
    case Fix::quickLook: return Facility::quickLookFix;
    case Fix::finder: return Facility::finderFix;
    case Fix::dock: return Facility::dockFix;
    case Fix::loginItems: return Facility::loginItemsFix;
    }
    // Reached only by a value outside the enum, since each declared fix returns above.
    return Facility::dnsFix;
}

std::optional<std::string> startupPanel(const Probes& probes) {
    // List order decides: with both panels startable, gnome-session-properties is returned and the
    // second is not probed.
    for (std::string_view id : startupPanels())
        if (auto file = probes.desktopEntry(id)) return file;
    return std::nullopt;
}

bool openStartupPanel(const Probes& probes, const LaunchEntry& launch) {
    auto file = startupPanel(probes);
    return file && launch(*file);
}

std::optional<std::string> backupTool(const Probes& probes) { return probes.desktopEntry(backupToolID); }

bool openBackupTool(const Probes& probes, const LaunchEntry& launch) {
    auto file = backupTool(probes);
    return file && launch(*file);
}

bool openSoftwareUpdates(const Probes& probes) {
    for (const Updater& updater : updaters()) {
        // Only an updater that cannot be started is skipped. The first one that passes settles the
        // result: if its launch then fails, false is returned and the next updater is not tried.
        if (!probes.desktopEntry(updater.desktopID)) continue;
        const DesktopApp* app = DesktopEntryIndex::current()->byID(std::string(updater.desktopID));
        // The probe gives only a file path, so the index is asked again for the program. It may
        // not hold the ID, for example when a replaced probe named it.
        if (!app) return false;
        // An entry that runs its updater through a script or launcher opens as its Exec says.
        if (app->executable.empty()) return DesktopLaunch::entry(app->desktopFile);
        // Starting the program directly is what allows the updates page arguments to be added.
        return DesktopLaunch::program(app->executable, updater.arguments);
    }
    return false;
}

} // namespace bw::FacilityProbe
