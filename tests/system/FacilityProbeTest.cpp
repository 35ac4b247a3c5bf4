/*
 * Checks which desktop facilities are reported as present, first with probes that answer from a
 * fixed set, then with the system probes pointed at temporary folders, and last with name lookups
 * on a private message bus. The tests with real lookups set the XDG variables before they ask, and
 * their folder and environment guards are locals that stay in place until the test ends. Opening
 * goes through a launch callback that records the file it is given, so a test can compare exactly
 * what would be opened and in which order.
 */
#include "system/FacilityProbe.hpp"

#include "FakeSystemBus.hpp"
#include "platform/SystemBus.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace bw {
namespace {

using FacilityProbe::Need;

// Probes that find exactly what `found` names.
FacilityProbe::Probes finding(std::set<std::string> found) {
    // Each lambda holds its own copy of the set, so the returned probes stay valid after the
    // argument is gone. With {"schema"}, backupSchema answers true while desktopEntry gives
    // nullopt for every id other than "schema".
    FacilityProbe::Probes p;
    p.backupSchema = [found] { return found.count("schema") > 0; };
    p.onSystemBus = [found](const std::string& name) { return found.count(name) > 0; };
    p.desktopEntry = [found](std::string_view id) -> std::optional<std::string> {
        if (!found.count(std::string(id))) return std::nullopt;
        return "/usr/share/applications/" + std::string(id) + ".desktop";
    };
    return p;
}

TEST(FacilityProbe, EveryFacilityHasOneRowAndOnlyItsOwnServiceMakesItPresent) {
    // facility, what makes it present (empty: nothing does)
    const std::map<Facility, std::string> expected = {
        {Facility::backupTool, "schema"},
        {Facility::backupWindow, "org.gnome.DejaDup"},
        {Facility::snapshots, ""},
        {Facility::purgeableSpace, ""},
        {Facility::systemUpdates, "org.freedesktop.PackageKit"},
        {Facility::dnsFix, "org.freedesktop.resolve1"},
        {Facility::quickLookFix, ""},
        {Facility::finderFix, ""},
        {Facility::dockFix, ""},
        {Facility::loginItemsFix, "gnome-session-properties"},
        {Facility::appBundles, ""},
        {Facility::fullDiskAccess, ""},
    };
    // The loop below reads both lists with one index, so their sizes must match first; the ASSERT
    // ends the test before the shorter list could be read past its end. The loop then ties the
    // order of the rows to the order of the enum.
    ASSERT_EQ(FacilityProbe::table().size(), enumAllCases<Facility>().size());
    for (size_t i = 0; i < FacilityProbe::table().size(); ++i)
        EXPECT_EQ(FacilityProbe::table()[i].facility, enumAllCases<Facility>()[i]);

    EXPECT_EQ(FacilityProbe::probe(finding({})), Facilities{});
    for (const auto& [facility, need] : expected) {
        // A row with an empty need has no name to offer the probes. It is still covered: the whole
        // `present` set is compared below, so a facility that turned up uninvited would break the
        // equality.
        if (need.empty()) continue;
        EXPECT_EQ(FacilityProbe::probe(finding({need})).present, std::set<Facility>{facility}) << need;
    }
    // KDE's panel counts as well; the first one installed is opened.
    EXPECT_TRUE(FacilityProbe::probe(finding({"kcm_autostart"})).has(Facility::loginItemsFix));
    // Both panels are in the set, and a std::set forgets the order they were written in, so the
    // preference for GNOME's entry has to come from startupPanel itself.
    EXPECT_EQ(FacilityProbe::startupPanel(finding({"kcm_autostart", "gnome-session-properties"})),
              "/usr/share/applications/gnome-session-properties.desktop");
}

// The backup tool and the Startup Applications panel are offered and opened
// by their desktop entries as the desktop installs them.
TEST(FacilityProbe, BackupToolAndStartupPanelOpenTheirInstalledEntries) {
    // Declared before the environment guards that point into it, so it is destroyed after them.
    test::TempDir dir;
    const std::string program = dir.write("tool", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // The data home does not exist yet and the system folder is empty, so entries installed on the
    // machine running the test cannot turn up in the lookups.
    test::ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").c_str());
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", dir.mkdir("system").c_str());
    FacilityProbe::Probes probes = FacilityProbe::Probes::system();
    // Only the schema answer is replaced, which makes it independent of the machine; desktop
    // entries are still looked up in the folders set above.
    probes.backupSchema = [] { return true; };
    std::vector<std::string> launched;
    const auto launch = [&launched](const std::string& file) {
        launched.push_back(file);
        return true;
    };

    // No entry is written yet: both facilities are absent, both open calls return false, and
    // launch is not reached.
    Facilities found = FacilityProbe::probe(probes);
    EXPECT_FALSE(found.has(Facility::backupWindow));
    EXPECT_FALSE(found.has(Facility::loginItemsFix));
    EXPECT_FALSE(FacilityProbe::openBackupTool(probes, launch));
    EXPECT_FALSE(FacilityProbe::openStartupPanel(probes, launch));
    EXPECT_TRUE(launched.empty());

    const std::string entry = "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + program + "\n";
    // An entry's id is its file name without ".desktop", looked for under "applications" in the
    // data home. write() gives back the path, which is compared with the launched files at the
    // end.
    const std::string backup = dir.write("data/applications/org.gnome.DejaDup.desktop", entry);
    const std::string panel = dir.write("data/applications/gnome-session-properties.desktop", entry);
    // The same probes are asked again, so entries added after the first answer must be noticed
    // without building new ones.
    found = FacilityProbe::probe(probes);
    EXPECT_TRUE(found.has(Facility::backupWindow));
    EXPECT_TRUE(found.has(Facility::loginItemsFix));
    EXPECT_TRUE(FacilityProbe::openBackupTool(probes, launch));
    EXPECT_TRUE(FacilityProbe::openStartupPanel(probes, launch));
    // One launch for each open call, in call order: the backup tool's file, then the panel's.
    EXPECT_EQ(launched, (std::vector<std::string>{backup, panel}));
}

// An entry counts only where the desktop can start it: its TryExec program is
// found, else the program its Exec runs.
TEST(FacilityProbe, AnEntryCountsWhereItsTryExecElseItsProgramIsFound) {
    test::TempDir dir;
    const std::string program = dir.write("bin/deja-dup", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    test::ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").c_str());
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", dir.mkdir("system").c_str());
    // With PATH reduced to this folder, the bare name "deja-dup" can only mean the script written
    // above, and "deja-dup-missing" cannot be found even if the machine has such a program.
    test::ScopedEnv path("PATH", (dir / "bin").c_str());
    const FacilityProbe::Probes probes = FacilityProbe::Probes::system();
    // `keys` is appended to a fixed entry header; `offered` is whether the entry should then
    // count. The rows with a missing TryExec keep a good Exec, which shows that Exec is no
    // fallback once TryExec is given.
    struct Case {
        std::string keys;
        bool offered;
    };
    const Case cases[] = {
        {"Exec=deja-dup\n", true},
        {"Exec=" + program + " --restore\n", true},
        {"TryExec=deja-dup\nExec=deja-dup\n", true},
        {"TryExec=" + program + "\nExec=deja-dup\n", true},
        {"TryExec=deja-dup-missing\nExec=deja-dup\n", false},
        {"TryExec=" + (dir / "bin/missing") + "\nExec=deja-dup\n", false},
        {"TryExec=" + (dir / "bin") + "\nExec=deja-dup\n", false}, // a folder is no program
        {"Exec=deja-dup-missing\n", false},
    };
    for (const Case& c : cases) {
        // A new folder each time, so that the index of entries reads it afresh.
        const std::string folder = dir.mkdir("data/applications");
        dir.write("data/applications/org.gnome.DejaDup.desktop",
                  "[Desktop Entry]\nType=Application\nName=Backups\n" + c.keys);
        // The probe and backupTool must agree on each row; otherwise the tool could be offered
        // with nothing to open, or the other way round.
        EXPECT_EQ(FacilityProbe::probe(probes).has(Facility::backupWindow), c.offered) << c.keys;
        EXPECT_EQ(FacilityProbe::backupTool(probes).has_value(), c.offered) << c.keys;
        std::filesystem::remove_all(folder);
    }
}

TEST(FacilityProbe, EachFixHasItsOwnFacility) {
    // A set drops duplicates, so two of the five fixes sharing a facility would leave it one short
    // of the five expected here.
    std::set<Facility> seen;
    for (Fix fix : Fixes::allCases()) seen.insert(FacilityProbe::facility(fix));
    EXPECT_EQ(seen, (std::set<Facility>{Facility::dnsFix, Facility::quickLookFix, Facility::finderFix,
                                        Facility::dockFix, Facility::loginItemsFix}));
}

TEST(FacilityProbe, ServicesAreFoundOnTheBusByName) {
    // Declared before the service, so the bus outlives it and the service can still close its
    // connection on a running daemon.
    test::FakeSystemBus bus;
    ASSERT_TRUE(bus.ready());
    EXPECT_FALSE(SystemBus::namePresent(bus.address(), FacilityProbe::resolverName));
    test::FakeService resolver;
    // serve() returns only after the name is owned or has failed, so the lookup below needs no
    // wait or retry.
    ASSERT_TRUE(resolver.serve(bus.address(), FacilityProbe::resolverName));
    EXPECT_TRUE(SystemBus::namePresent(bus.address(), FacilityProbe::resolverName));
    EXPECT_FALSE(SystemBus::namePresent(bus.address(), SystemBus::packageKitName));
    // A bus that cannot be reached gives the same answer as a name nobody owns: false.
    EXPECT_FALSE(SystemBus::namePresent("unix:path=/nonexistent/bus", FacilityProbe::resolverName));
}

} // namespace
} // namespace bw
