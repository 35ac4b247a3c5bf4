// The Apps screen's selection, sections, leftovers and drops, decided without
// widgets.

#include "ui/InstalledAppsPresenter.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "platform/FileStatus.hpp"
#include "ui/FixesPresenter.hpp"
#include "ui/MemoryPresenter.hpp"
#include "ui/WatchRows.hpp"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

// The path follows from the name. An identified application also gets a folder's file metadata and
// a bundle identifier; passing false leaves both unset, which the details test needs for its case
// without an identity.
InstalledApp app(std::string name, std::uint64_t generation, bool identified = true) {
    InstalledApp a;
    a.name = std::move(name);
    a.path = "/Applications/" + a.name + ".app";
    a.generation = generation;
    if (identified) {
        FileStatus folder;
        // Octal: 0040000 marks a directory and 0755 is its permissions.
        folder.mode = 0040755;
        folder.inode = 7;
        a.file = FileMetadata::from(folder);
        std::string id = "example." + a.name;
        // A name with blanks still gives an identifier without them: "My App" becomes
        // example.MyApp.
        std::erase(id, ' ');
        a.metadata = AppPlist::from(PlistDictionary{{"CFBundleIdentifier", PlistValue{id}}});
    }
    return a;
}

TEST(InstalledAppsPresenter, SelectionSurvivesOnlyItsOwnInventory) {
    std::optional<ApplicationsInventory> first = ApplicationsInventory{{app("A", 1), app("B", 1)}, Coverage::full()};
    EXPECT_EQ(initialAppSelection(true, first), first->apps[0].id());
    EXPECT_FALSE(initialAppSelection(false, first));
    // Appearing fills an empty selection with the first application but leaves an existing one
    // alone.
    EXPECT_EQ(appearedSelection(std::nullopt, first), first->apps[0].id());
    const AppSelection b = first->apps[1].id();
    EXPECT_EQ(appearedSelection(b, first), b);
    EXPECT_EQ(selectionAfterRefresh(b, first), b);
    // The names and paths are the same; only the generation goes from 1 to 2. The identifier kept
    // in b then matches nothing, so refreshing clears it and looking it up finds no application.
    std::optional<ApplicationsInventory> refreshed =
        ApplicationsInventory{{app("A", 2), app("B", 2)}, Coverage::full()};
    EXPECT_FALSE(selectionAfterRefresh(b, refreshed));
    EXPECT_FALSE(selectionAfterRefresh(b, std::nullopt));
    EXPECT_FALSE(selectedApp(refreshed, b));

    AppsInputs in;
    // An empty list with incomplete coverage is both partial and empty; neither state hides the
    // other.
    in.inventory = ApplicationsInventory{{}, Coverage{false, {}}};
    in.moved = true;
    in.busy = true;
    const AppsHeader header = presentAppsHeader(in);
    EXPECT_TRUE(header.partial);
    EXPECT_TRUE(header.empty);
    EXPECT_TRUE(header.openTrash);
    EXPECT_FALSE(header.refreshEnabled);
    // Pins the width where the layout changes: 679 is laid out side by side, one less is not.
    EXPECT_FALSE(appsSideBySide(678));
    EXPECT_TRUE(appsSideBySide(679));
}

TEST(InstalledAppsPresenter, DetailsAndLeftovers) {
    AppsInputs live;
    const InstalledApp a = app("A", 1);
    EXPECT_EQ(presentAppDetails(a, live, std::nullopt).leftovers, LeftoversState::loading);
    EXPECT_TRUE(presentAppDetails(a, live, std::nullopt).moveEnabled);
    // An answer for another application leaves this one loading.
    LeftoversAnswer other{app("B", 1).id(), AppLeftoverInventory{}};
    EXPECT_EQ(presentAppDetails(a, live, other).leftovers, LeftoversState::loading);
    // The key matches here, so a missing inventory means the check failed. An inventory with no
    // items, as in the next case, is a real answer and reads as none found.
    EXPECT_EQ(presentAppDetails(a, live, LeftoversAnswer{a.id(), std::nullopt}).leftovers,
              LeftoversState::couldNotCheck);
    const AppDetails none = presentAppDetails(a, live, LeftoversAnswer{a.id(), AppLeftoverInventory{}});
    EXPECT_EQ(none.reportNotes, (std::vector<std::string>{"None found."}));
    AppLeftoverInventory partial;
    // With incomplete coverage an empty list proves nothing, so the notes must not say that none
    // were found.
    partial.coverage = Coverage{false, {}};
    EXPECT_EQ(presentAppDetails(a, live, LeftoversAnswer{a.id(), partial}).reportNotes,
              (std::vector<std::string>{"Partial report. Some folders could not be checked.",
                                        "Could not check for leftovers"}));
    // Without an identity no answer is awaited: the state goes straight to could not check, and
    // moving is disabled.
    const InstalledApp anonymous = app("C", 1, false);
    const AppDetails c = presentAppDetails(anonymous, live, std::nullopt);
    EXPECT_EQ(c.leftovers, LeftoversState::couldNotCheck);
    EXPECT_EQ(c.note, "App identity is unavailable.");
    EXPECT_FALSE(c.moveEnabled);

    // The sample machine: two folders for the sample application, locked buttons.
    AppsInputs preview;
    preview.preview = true;
    preview.locked = true;
    InstalledApp sample = app(AppModel::sampleAppName, 1);
    const AppDetails shown = presentAppDetails(sample, preview, std::nullopt);
    ASSERT_EQ(shown.rows.size(), 2u);
    EXPECT_EQ(shown.rows[0].path, "~/Library/Application Support/example.FieldStudio");
    // 26,214,400 bytes is 25 times 1,048,576.
    EXPECT_EQ(shown.rows[0].caption, Display::size(SizeTally{26'214'400, 0, 0}, false));
    EXPECT_EQ(shown.rows[1].caption, "Size unknown. This folder may hold documents.");
    EXPECT_TRUE(shown.reportNotes.empty());
    EXPECT_FALSE(shown.revealEnabled);
    EXPECT_FALSE(shown.moveEnabled);
    EXPECT_FALSE(shown.note);
    // In preview a missing answer does not mean loading: an application other than the sample one
    // gets its note at once.
    EXPECT_EQ(presentAppDetails(a, preview, std::nullopt).reportNotes, (std::vector<std::string>{"None found."}));
}

TEST(InstalledAppsPresenter, DropsSelectOnlyAListedBundle) {
    const std::optional<ApplicationsInventory> inventory = ApplicationsInventory{{app("A", 1)}, Coverage::full()};
    const QUrl bundle = QUrl::fromLocalFile(QStringLiteral("/Applications/A.app"));
    struct Case {
        const char* what;
        QList<QUrl> urls;
        bool selects;
    };
    // The third case does hold the listed bundle, but in second place behind a text file, and
    // still selects nothing.
    const Case cases[] = {
        {"the bundle", {bundle}, true},
        {"the bundle with a trailing slash", {QUrl::fromLocalFile(QStringLiteral("/Applications/A.app/"))}, true},
        {"another file first", {QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")), bundle}, false},
        {"a web address", {QUrl(QStringLiteral("https://example.org/A.app"))}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(droppedApp(inventory, c.urls).has_value(), c.selects) << c.what;
    // The table checks only whether something is selected; this checks that it is the listed
    // application's own identifier.
    EXPECT_EQ(droppedApp(inventory, {bundle}), inventory->apps[0].id());
}

} // namespace
} // namespace bw
