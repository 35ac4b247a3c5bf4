// The Watch screen on the sample machine: what its confirmation calls, its
// filter, headers, empty texts and ignore list; and over real processes of
// installed applications, quitting and force-quitting them from its buttons.

#include "ui/WatchView.hpp"

#include "CardTableChecks.hpp"
#include "KeyPresses.hpp"
#include "MouseClicks.hpp"
#include "OutsideNames.hpp"
#include "ProcessSamples.hpp"
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/Display.hpp"
#include "app/MaintainedEngine.hpp"
#include "app/ModelWorld.hpp"
#include "app/PreviewFleetModel.hpp"
#include "app/ScriptedEngine.hpp"
#include "app/ShellLoop.hpp"
#include "app/SleeperApp.hpp"
#include "platform/UniqueFd.hpp"
#include "support/TempDir.hpp"
#include "system/ProcessWindow.hpp"
#include "system/RunningApplication.hpp"
#include "system/RunningApps.hpp"
#include "ui/ActionButton.hpp"
#include "ui/AppRemovalReview.hpp"
#include "ui/Confirmation.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/FixesView.hpp"
#include "ui/InstalledAppsView.hpp"
#include "ui/MemorySection.hpp"
#include "ui/TextStyles.hpp"
#include "ui/WatchTable.hpp"

#include <QAbstractButton>
#include <QCursor>
#include <QEnterEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>

namespace bw {
namespace {

using ScreensWorld = test::BasicModelWorld<test::WidgetTestApp>;

const ProcessSample& sampleNamed(const AppModel& model, const std::string& name) {
    for (const ProcessSample& s : *model.watchSamples().rows())
        if (s.name == name) return s;
    throw std::logic_error("no sample " + name);
}

// The Watch screen shown over the sample machine.
struct WatchRig {
    ScreensWorld world;
    std::unique_ptr<AppModel> model = AppModel::forRender(world.executor());
    WatchView view{*model};

    WatchRig() {
        world.run();
        view.resize(910, 1000);
        view.show();
        world.run();
    }
};

// An app whose name holds line breaks and format characters: the memory
// card's "… quit." line shows them as marks.
TEST(WatchView, QuitLineShowsTheNameOnItsLine) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    ProcessSample renamed = sampleNamed(*model, "Safari");
    renamed.name.clear();
    for (const std::string& name : test::outsideNames()) renamed.name += name;
    model->quit(renamed, {});
    world.run();
    EXPECT_EQ(model->lastQuit(), Display::visible(renamed.name) + " quit.");
    const QStringList drawn = test::drawnTextsIn(view.memorySection());
    EXPECT_TRUE(drawn.contains(QString::fromStdString(*model->lastQuit())));
    for (const QString& text : drawn) EXPECT_FALSE(test::breaksOrReorders(text)) << text.toStdString();
}

// A name that begins with U+FEFF keeps it, marked, in the confirmations and
// the quit line.
TEST(WatchView, ANameThatBeginsWithAByteOrderMarkShowsItsMark) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    std::vector<ProcessSample> rows = *model->watchSamples().rows();
    const std::string id = sampleNamed(*model, "Safari").id();
    for (ProcessSample& s : rows)
        if (s.id() == id)
            s.name = "\xEF\xBB\xBF"
                     "Safari";
    model->watchSamples().setRows(rows);
    world.run();

    QAbstractButton* quit = view.actionButton(id, QStringLiteral("Quit"));
    ASSERT_TRUE(quit);
    quit->click();
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->text(), QStringLiteral("Quit \\uFEFFSafari?"));
    confirmButton(*view.confirmation())->click();
    world.run();
    EXPECT_EQ(model->lastQuit(), "\\uFEFFSafari quit.");
    EXPECT_TRUE(test::drawnTextsIn(view.memorySection()).contains(QStringLiteral("\\uFEFFSafari quit.")));
}

TEST(WatchView, QuitConfirmsTheSampleItWasOpenedFor) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    const ProcessSample safari = sampleNamed(*model, "Safari");
    ASSERT_EQ(view.filter(), WatchFilter::apps);
    QAbstractButton* quit = view.actionButton(safari.id(), QStringLiteral("Quit"));
    ASSERT_TRUE(quit);

    // Cancel: nothing asked of the model.
    quit->click();
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->text(), QStringLiteral("Quit Safari?"));
    EXPECT_EQ(view.quitTarget(), safari);
    cancelButton(*view.confirmation())->click();
    world.run();
    EXPECT_FALSE(view.quitTarget());
    EXPECT_FALSE(model->lastQuit());
    EXPECT_TRUE(model->quitFailures().empty());

    // Quit: the rows change while the box is open; the captured sample is quit.
    view.actionButton(safari.id(), QStringLiteral("Quit"))->click();
    QPointer<QMessageBox> box = view.confirmation();
    std::vector<ProcessSample> changed = *model->watchSamples().rows();
    std::erase_if(changed, [&](const ProcessSample& s) { return s.id() == safari.id(); });
    model->watchSamples().setRows(changed);
    world.run();
    EXPECT_FALSE(view.actionButton(safari.id(), QStringLiteral("Quit")));
    confirmButton(*box)->click();
    world.run();
    EXPECT_FALSE(view.quitTarget());
    EXPECT_EQ(model->lastQuit(), "Safari quit.");

    // The memory card's Quit opens the same confirmation.
    const ProcessSample xcode = sampleNamed(*model, "Xcode");
    ASSERT_TRUE(view.memorySection()->quitButton(xcode.id()));
    view.memorySection()->quitButton(xcode.id())->click();
    EXPECT_EQ(view.quitTarget(), xcode);
    cancelButton(*view.confirmation())->click();
    world.run();
}

TEST(WatchView, FilterHeadersEmptyTextsAndIgnore) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    const std::size_t all = model->watchSamples().rows()->size();
    view.filterButton(WatchFilter::all)->click();
    EXPECT_EQ(view.tableModel()->rowCount(), int(all));
    EXPECT_EQ(view.countText()->text().toStdString(), std::to_string(all) + " processes");
    EXPECT_FALSE(view.emptyText()->isVisible());
    // The Name column keeps its floor in a narrow window.
    view.resize(500, 800);
    world.run();
    EXPECT_EQ(view.table()->columnWidth(0), 97 + 2 * WatchTableModel::cellPadding);

    // A flagged process: Ignore adds its name to the list; the row shows Unignore.
    const ProcessSample* flagged = nullptr;
    for (const ProcessSample& s : *model->watchSamples().rows())
        if (!s.flags.empty()) flagged = &s;
    ASSERT_TRUE(flagged);
    const ProcessSample target = *flagged;
    view.actionButton(target.id(), QStringLiteral("Ignore"))->click();
    world.run();
    const auto& ignored = model->settings().processIgnoreList();
    EXPECT_NE(std::find(ignored.begin(), ignored.end(), target.name), ignored.end());
    EXPECT_TRUE(view.actionButton(target.id(), QStringLiteral("Unignore")));

    view.clickHeader(WatchColumn::memory);
    view.clickHeader(WatchColumn::memory);
    EXPECT_EQ(view.sortOrder().front(), (WatchSortKey{WatchColumn::memory, false}));
    const auto& rows = view.tableModel()->rows();
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(sortMemory(rows[i - 1]), sortMemory(rows[i]));

    model->watchSamples().setRows(std::vector<ProcessSample>{});
    world.run();
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("No matching processes."));
    EXPECT_EQ(view.countText()->text(), QStringLiteral("0 processes"));
    model->suspendSampling();
    world.run();
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("Waiting for the first sample."));
    EXPECT_FALSE(view.countText()->isVisible());
    EXPECT_TRUE(view.memorySection()->presentation().waiting);
}

// The memory card keeps its height while its rows gain or lose their Quit
// button and the last quit's line comes and goes: the filter bar below it
// never moves under the pointer.
TEST(WatchView, TheFilterBarStaysPutWhileTheMemoryCardChanges) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    const std::vector<ProcessSample> sampled = *model->watchSamples().rows();
    // The card's one process that may be quit.
    std::optional<std::string> quittable;
    for (const MemoryUser& user : MemoryUser::top(sampled, memoryRowLimit))
        if (model->canQuit(user.process)) quittable = user.id();
    ASSERT_TRUE(quittable);
    // Without a bundle identifier no process may be asked to quit.
    std::vector<ProcessSample> unquittable = sampled;
    for (ProcessSample& s : unquittable) s.bundleID.reset();

    struct State {
        const char* what;
        std::vector<ProcessSample> rows;
        std::optional<std::string> lastQuit;
        AppModel::TextSet pending;
        QuitControl control; // of the process that may be quit
    };
    const State states[] = {
        {"a Quit button", sampled, std::nullopt, {}, QuitControl::quit},
        {"no Quit button", unquittable, std::nullopt, {}, QuitControl::none},
        {"a quit's outcome", sampled, "Safari quit.", {}, QuitControl::quit},
        {"no Quit button and a quit's outcome", unquittable, "Safari quit.", {}, QuitControl::none},
        {"a quit requested", sampled, std::nullopt, {*quittable}, QuitControl::requested},
    };
    std::optional<int> cardHeight, filterTop;
    for (const State& state : states) {
        model->watchSamples().setRows(state.rows);
        model->setLastQuit(state.lastQuit);
        model->setQuitRequests(state.pending);
        world.run();
        const MemoryPresentation& shown = view.memorySection()->presentation();
        ASSERT_EQ(shown.rows.size(), 3u) << state.what;
        const auto row = std::find_if(shown.rows.begin(), shown.rows.end(),
                                      [&](const MemoryUserRow& r) { return r.id == *quittable; });
        ASSERT_NE(row, shown.rows.end()) << state.what;
        EXPECT_EQ(row->control, state.control) << state.what;
        EXPECT_EQ(shown.result.has_value(), state.lastQuit.has_value()) << state.what;
        const int height = view.memorySection()->height();
        const int filter = view.filterButton(WatchFilter::all)->mapTo(&view, QPoint(0, 0)).y();
        if (!cardHeight) {
            cardHeight = height;
            filterTop = filter;
        }
        EXPECT_EQ(height, *cardHeight) << state.what;
        EXPECT_EQ(filter, *filterTop) << state.what;
    }
}

// The row at the top of the table's view: its process and its top in the window.
std::pair<std::string, int> topRow(const WatchView& view) {
    const QTableView& table = *view.table();
    const int row = table.rowAt(0);
    if (row < 0) return {};
    return {view.tableModel()->rows()[std::size_t(row)].id(),
            table.viewport()->mapTo(view.window(), QPoint(0, table.rowViewportPosition(row))).y()};
}

// Scrolled down the table, a refresh that changes the rows keeps the view
// where it was: the row under the pointer stays under it, and its Quit asks
// about that row's own process. With the pointer elsewhere the rows are as
// sampled, though a row's button has the focus: the row at the top of the
// view stays there and the focus on its row. Scrolled to its top, the table
// stays there.
TEST(WatchView, ARefreshKeepsTheRowUnderThePointer) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    std::vector<ProcessSample> apps;
    for (int i = 0; i < 60; ++i) {
        ProcessSample s = test::proc(100 + i, "app " + std::to_string(i), 1'000 + i);
        s.bundleID = "org.example.app" + std::to_string(i);
        s.isCurrentUser = true;
        apps.push_back(s);
    }
    model->watchSamples().setRows(apps);
    world.run();
    QTableView& table = *view.table();
    QScrollBar& bar = *table.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 1'000);
    bar.setValue(900);
    world.run();

    // The pointer on the Quit button of a row in the middle of the view.
    const ProcessSample aimed = view.tableModel()->rows()[std::size_t(table.rowAt(table.viewport()->height() / 2))];
    QAbstractButton* quit = view.actionButton(aimed.id(), QStringLiteral("Quit"));
    ASSERT_TRUE(quit);
    const QPoint pointer = quit->mapTo(table.viewport(), quit->rect().center());
    QCursor::setPos(table.viewport()->mapToGlobal(pointer));
    const int top = table.rowViewportPosition(table.rowAt(pointer.y()));
    // The button has the focus, as after a confirmation was cancelled.
    view.activateWindow();
    ASSERT_TRUE(world.runUntil([&view = view] { return view.isActiveWindow(); }));
    quit->setFocus();
    ASSERT_TRUE(quit->hasFocus());

    // Rows above it go and come, and one below goes.
    std::vector<ProcessSample> changed(apps.begin() + 5, apps.end() - 1);
    ProcessSample newcomer = test::proc(7, "aardvark", 2'000);
    newcomer.bundleID = "org.example.aardvark";
    newcomer.isCurrentUser = true;
    changed.push_back(newcomer);
    model->watchSamples().setRows(changed);
    world.run();
    const int row = table.rowAt(pointer.y());
    ASSERT_GE(row, 0);
    EXPECT_EQ(view.tableModel()->rows()[std::size_t(row)].id(), aimed.id());
    EXPECT_EQ(table.rowViewportPosition(row), top);
    auto* under = qobject_cast<QAbstractButton*>(table.viewport()->childAt(pointer));
    ASSERT_TRUE(under);
    under->click();
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->text(),
              QStringLiteral("Quit ") + QString::fromStdString(aimed.name) + QStringLiteral("?"));
    EXPECT_EQ(view.quitTarget(), aimed);
    cancelButton(*view.confirmation())->click();
    world.run();

    // The pointer leaves while the row's button has the focus: the rows are
    // as sampled, the row at the top of the view stays there, and the focus
    // stays on the aimed row's Quit, also as rows above the view end.
    view.activateWindow();
    ASSERT_TRUE(world.runUntil([&view = view] { return view.isActiveWindow(); }));
    view.actionButton(aimed.id(), QStringLiteral("Quit"))->setFocus();
    const auto atTop = topRow(view);
    QCursor::setPos(view.mapToGlobal(QPoint(-50, -50)));
    world.run();
    ASSERT_FALSE(table.underMouse());
    EXPECT_EQ(view.tableModel()->rows().front().id(), newcomer.id());
    EXPECT_EQ(topRow(view), atTop);
    ASSERT_TRUE(view.actionButton(aimed.id(), QStringLiteral("Quit")));
    EXPECT_TRUE(view.actionButton(aimed.id(), QStringLiteral("Quit"))->hasFocus());
    changed.erase(changed.begin(), changed.begin() + 3);
    model->watchSamples().setRows(changed);
    world.run();
    EXPECT_EQ(view.tableModel()->rowCount(), int(changed.size()));
    EXPECT_EQ(topRow(view), atTop);
    EXPECT_TRUE(view.actionButton(aimed.id(), QStringLiteral("Quit"))->hasFocus());

    // At its top, the table stays there and shows a row that comes first.
    bar.triggerAction(QAbstractSlider::SliderToMinimum);
    ProcessSample leading = newcomer;
    leading.pid = 8;
    leading.name = "aa";
    changed.push_back(leading);
    model->watchSamples().setRows(changed);
    world.run();
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(view.tableModel()->rows()[std::size_t(table.rowAt(0))].id(), leading.id());
}

// `count` applications of this user, each flagged (so its row offers Ignore
// and Quit), the i-th at `cpu(i)` percent.
std::vector<ProcessSample> busyApps(int count, const std::function<double(int)>& cpu) {
    std::vector<ProcessSample> apps;
    for (int i = 0; i < count; ++i) {
        ProcessSample s = test::proc(300 + i, "busy " + std::to_string(i), 1'000 + i);
        s.bundleID = "org.example.busy" + std::to_string(i);
        s.isCurrentUser = true;
        s.cpuPercent = cpu(i);
        s.flags = {ProcessFlag::runaway};
        apps.push_back(s);
    }
    return apps;
}

// An application that begins busier than all of busyApps's, and sorts first by name.
ProcessSample newcomerApp() {
    ProcessSample s = busyApps(21, [](int) { return 99.0; }).back();
    s.name = "aa newcomer";
    return s;
}

std::vector<std::string> rowIDs(const WatchView& view) {
    std::vector<std::string> ids;
    for (const ProcessSample& s : view.tableModel()->rows()) ids.push_back(s.id());
    return ids;
}

// The button at `at` in the table's viewport, or nullptr.
QAbstractButton* buttonAt(const QTableView& table, QPoint at) {
    return qobject_cast<QAbstractButton*>(table.viewport()->childAt(at));
}

// While the pointer rests on a row sorted by CPU, new samples change every
// value, end a row above it and bring a busier newcomer: the rows stay as
// they are, with their new values, the ended one marked and without actions,
// and the buttons under the pointer act on the row's own process. Once the
// pointer leaves, the table shows the samples as they are, sorted.
TEST(WatchView, TheRowUnderThePointerStaysWhileSamplesChange) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    view.clickHeader(WatchColumn::cpu);
    view.clickHeader(WatchColumn::cpu);
    ASSERT_EQ(view.sortOrder().front(), (WatchSortKey{WatchColumn::cpu, false}));
    // Busiest first: busy 0, busy 1, …
    std::vector<ProcessSample> apps = busyApps(20, [](int i) { return 90.0 - i; });
    model->watchSamples().setRows(apps);
    world.run();
    QTableView& table = *view.table();
    ASSERT_EQ(table.verticalScrollBar()->value(), 0);
    const std::vector<std::string> shown = rowIDs(view);
    ASSERT_EQ(shown.front(), apps[0].id());

    // The pointer on the Quit button of the fifth row.
    const ProcessSample aimed = apps[4];
    QAbstractButton* quit = view.actionButton(aimed.id(), QStringLiteral("Quit"));
    ASSERT_TRUE(quit);
    const QPoint pointer = quit->mapTo(table.viewport(), quit->rect().center());
    ASSERT_LT(pointer.y(), table.viewport()->height());
    QCursor::setPos(table.viewport()->mapToGlobal(pointer));
    world.run();
    const int top = table.rowViewportPosition(table.rowAt(pointer.y()));

    // The order turns round, the aimed row becomes the busiest, the second
    // row ends and a newcomer is busier still.
    std::vector<ProcessSample> next = busyApps(20, [](int i) { return 10.0 + i; });
    next[4].cpuPercent = 95.0;
    next.erase(next.begin() + 1);
    ProcessSample newcomer = busyApps(21, [](int) { return 99.0; }).back();
    next.push_back(newcomer);
    model->watchSamples().setRows(next);
    world.run();
    EXPECT_EQ(rowIDs(view), shown);
    const int row = table.rowAt(pointer.y());
    ASSERT_GE(row, 0);
    EXPECT_EQ(view.tableModel()->rows()[std::size_t(row)].id(), aimed.id());
    EXPECT_EQ(table.rowViewportPosition(row), top);
    EXPECT_EQ(view.tableModel()->cells(row).cpu, QLocale().toString(95.0, 'f', 1) + QLatin1Char('%'));
    EXPECT_EQ(view.tableModel()->cells(0).cpu, QLocale().toString(10.0, 'f', 1) + QLatin1Char('%'));
    const WatchRowCells& ended = view.tableModel()->cells(1);
    EXPECT_TRUE(ended.ended);
    EXPECT_FALSE(ended.quit || ended.forceQuit || ended.ignoreTitle);
    EXPECT_FALSE(view.actionButton(apps[1].id(), QStringLiteral("Quit")));
    EXPECT_FALSE(view.actionButton(apps[1].id(), QStringLiteral("Ignore")));

    // The row's Ignore, clicked, ignores its process; the rows stay put
    // through the refresh that follows.
    QAbstractButton* ignore = view.actionButton(aimed.id(), QStringLiteral("Ignore"));
    ASSERT_TRUE(ignore);
    const QPoint onIgnore = ignore->mapTo(table.viewport(), ignore->rect().center());
    QCursor::setPos(table.viewport()->mapToGlobal(onIgnore));
    world.run();
    ignore = buttonAt(table, onIgnore);
    ASSERT_TRUE(ignore);
    EXPECT_EQ(ignore->text(), QStringLiteral("Ignore"));
    test::click(*ignore, ignore->rect().center());
    world.run();
    EXPECT_EQ(model->settings().processIgnoreList(), std::vector<std::string>{aimed.name});
    EXPECT_EQ(rowIDs(view), shown);
    EXPECT_EQ(view.tableModel()->rows()[std::size_t(table.rowAt(onIgnore.y()))].id(), aimed.id());
    EXPECT_EQ(table.rowViewportPosition(table.rowAt(onIgnore.y())), top);
    EXPECT_TRUE(view.actionButton(aimed.id(), QStringLiteral("Unignore")));

    // Its Quit, under the pointer, asks about the aimed process.
    QCursor::setPos(table.viewport()->mapToGlobal(pointer));
    world.run();
    QAbstractButton* under = buttonAt(table, pointer);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->text(), QStringLiteral("Quit"));
    test::click(*under, under->rect().center());
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->text(), QStringLiteral("Quit busy 4?"));
    ASSERT_TRUE(view.quitTarget());
    EXPECT_EQ(view.quitTarget()->id(), aimed.id());
    // New samples while the box is open, and again once the pointer is back
    // over the table as the box goes.
    for (ProcessSample& s : next) s.cpuPercent = *s.cpuPercent / 2;
    model->watchSamples().setRows(next);
    world.run();
    EXPECT_EQ(rowIDs(view), shown);
    cancelButton(*view.confirmation())->click();
    world.run();
    const QPoint global = table.viewport()->mapToGlobal(pointer);
    QEnterEvent back(view.mapFromGlobal(global), view.mapFromGlobal(global), global);
    QCoreApplication::sendEvent(view.windowHandle(), &back);
    ASSERT_TRUE(table.underMouse());
    for (ProcessSample& s : next) s.cpuPercent = *s.cpuPercent * 2;
    model->watchSamples().setRows(next);
    world.run();
    EXPECT_EQ(rowIDs(view), shown);
    EXPECT_EQ(table.rowViewportPosition(table.rowAt(pointer.y())), top);

    // The pointer leaves and the focus goes elsewhere: the samples as they are.
    QCursor::setPos(view.mapToGlobal(QPoint(-50, -50)));
    view.filterButton(WatchFilter::all)->setFocus();
    world.run();
    std::vector<std::string> sorted = rowIDs(view);
    ASSERT_EQ(sorted.size(), next.size());
    EXPECT_EQ(sorted[0], newcomer.id());
    EXPECT_EQ(sorted[1], aimed.id());
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), apps[1].id()), 0);
    const auto& rows = view.tableModel()->rows();
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(sortCPU(rows[i - 1]), sortCPU(rows[i]));
}

// Scrolled to the bottom of 30 rows, new samples that reorder them (or only
// change their values) leave the row at the top of the view where it was, in
// either sort and with the pointer away from the table or on it.
TEST(WatchView, ARefreshKeepsTheScrollPosition) {
    struct Case {
        const char* what;
        WatchColumn sort;
        bool pointerOnTable;
    };
    for (const Case& c : {Case{"by name, pointer away", WatchColumn::name, false},
                          Case{"by CPU, pointer away", WatchColumn::cpu, false},
                          Case{"by CPU, pointer on a row", WatchColumn::cpu, true}}) {
        WatchRig rig;
        auto& [world, model, view] = rig;
        if (c.sort != WatchColumn::name) view.clickHeader(c.sort);
        model->watchSamples().setRows(busyApps(30, [](int i) { return 1.0 + i; }));
        world.run();
        QTableView& table = *view.table();
        QScrollBar& bar = *table.verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0) << c.what;
        bar.setValue(bar.maximum());
        const QPoint pointer(table.viewport()->width() / 2, table.viewport()->height() / 2);
        QCursor::setPos(c.pointerOnTable ? table.viewport()->mapToGlobal(pointer) : view.mapToGlobal(QPoint(-50, -50)));
        world.run();
        const auto top = topRow(view);
        for (int pass = 1; pass <= 3; ++pass) {
            model->watchSamples().setRows(busyApps(30, [pass](int i) { return pass % 2 ? 40.0 - i : 1.0 + i; }));
            world.run();
            EXPECT_EQ(topRow(view), top) << c.what << ", pass " << pass;
        }
    }
}

// The Watch screen over the scripted engine's processes, sampled as the
// shell samples them while Watch is shown: a loop that runs a sampling pass,
// then sleeps (30 ms here). The n-th pass after the rows changed n times
// reads `script(n)`.
struct SampledWatch {
    ScreensWorld world;
    std::shared_ptr<test::ScriptedEngine> engine = std::make_shared<test::ScriptedEngine>();
    std::unique_ptr<AppModel> model =
        std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    std::function<std::vector<ProcessSample>(int)> script;
    int refreshes = 0;
    std::unique_ptr<WatchView> view;
    ShellLoop sampling{std::chrono::milliseconds(30),
                       [this](std::function<void()> done) { model->sampleProcesses(std::move(done)); }};

    explicit SampledWatch(std::function<std::vector<ProcessSample>(int)> rows) : script(std::move(rows)) {
        AppModel::ProcessControls controls;
        // None of the scripted processes runs here: none gets a handle.
        controls.sources.verify = [](const ProcessSample&) { return std::optional<ProcessInstance>(); };
        controls.sources.name = [](const std::string&) { return std::optional<std::string>(); };
        controls.readMemory = [] { return MemoryStatus{}; };
        model->setProcessControls(std::move(controls));
        engine->processList = script(0);
        QObject::connect(&model->watchSamples(), &WatchSamples::rowsChanged,
                         [this] { engine->processList = script(++refreshes); });
        view = std::make_unique<WatchView>(*model);
        view->resize(910, 1000);
        view->show();
        sampling.start();
    }
    // Turns until the rows have changed `count` more times.
    bool refreshed(int count = 1) {
        const int until = refreshes + count;
        return world.runUntil([&] { return refreshes >= until; }, 5'000);
    }
};

// The pointer moved to `global` (the platform tells the windows it enters
// and leaves).
void movePointer(ScreensWorld& world, QPoint global) {
    QCursor::setPos(global);
    world.run();
}

// One notch of the mouse wheel, downward, at `global`, as the window system
// hands it to the window.
void wheelDown(QWidget& window, QPoint global) {
    QWindow* handle = window.windowHandle();
    const QPointF local = handle->mapFromGlobal(QPointF(global));
    QWheelEvent wheel(local, QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(handle, &wheel);
}

// The scroll bar's slider pressed, dragged to the bar's far end and let go.
void dragToEnd(QScrollBar& bar) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    const QPoint from =
        bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar).center();
    const QPoint to(from.x(), bar.height() + 100);
    auto send = [&bar](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(bar.mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// 20 applications sampled as the shell samples them, their CPU shares (and
// so their order by CPU) and memory changing at every pass. Scrolled to the
// end of the table by the wheel or by its scroll bar, the row at the top of
// the view stays there through five refreshes while a row above it ends, one
// that sorts first begins and its own share rises to sort next: with the
// pointer resting on the table (the rows held) and once it has left (the
// rows sorted anew at every pass), by CPU and by name.
TEST(WatchView, TheRowAtTheTopOfTheViewStaysThroughRefreshes) {
    struct Case {
        const char* what;
        WatchColumn sort;
        bool pointerStays;
        bool wheel; // else the scroll bar, dragged
    };
    for (const Case& c : {Case{"by CPU, wheel, pointer on the table", WatchColumn::cpu, true, true},
                          Case{"by CPU, wheel, pointer gone", WatchColumn::cpu, false, true},
                          Case{"by name, wheel, pointer gone", WatchColumn::name, false, true},
                          Case{"by CPU, scroll bar, pointer gone", WatchColumn::cpu, false, false}}) {
        std::set<std::string> ended;
        std::string lifted; // busier than all but the newcomer
        bool begun = false;
        const ProcessSample newcomer = newcomerApp();
        SampledWatch rig([&](int pass) {
            std::vector<ProcessSample> apps =
                busyApps(20, [pass](int i) { return 10.0 + double((i * 7 + pass * 3) % 20) * 4; });
            for (std::size_t i = 0; i < apps.size(); ++i)
                apps[i].memoryBytes = std::int64_t((i * 3 + std::size_t(pass)) % 20 + 1) * 100'000'000;
            for (ProcessSample& s : apps)
                if (s.id() == lifted) s.cpuPercent = 98.0;
            std::erase_if(apps, [&](const ProcessSample& s) { return ended.count(s.id()) > 0; });
            if (begun) apps.push_back(newcomer);
            return apps;
        });
        WatchView& view = *rig.view;
        ASSERT_TRUE(rig.refreshed()) << c.what;
        rig.world.run();
        // Busiest first.
        if (c.sort == WatchColumn::cpu) {
            view.clickHeader(c.sort);
            view.clickHeader(c.sort);
            ASSERT_EQ(view.sortOrder().front(), (WatchSortKey{WatchColumn::cpu, false})) << c.what;
        }
        QTableView& table = *view.table();
        QScrollBar& bar = *table.verticalScrollBar();
        ASSERT_EQ(view.tableModel()->rowCount(), 20) << c.what;
        ASSERT_GT(bar.maximum(), 0) << c.what;

        const QPoint onTable = table.viewport()->mapToGlobal(table.viewport()->rect().center());
        const QPoint away = view.mapToGlobal(QPoint(-50, -50));
        if (c.wheel) {
            movePointer(rig.world, onTable);
            ASSERT_TRUE(table.underMouse()) << c.what;
            for (int notch = 0; notch < 200 && bar.value() < bar.maximum(); ++notch) wheelDown(view, onTable);
        } else {
            dragToEnd(bar);
        }
        ASSERT_EQ(bar.value(), bar.maximum()) << c.what;
        const auto top = topRow(view);
        movePointer(rig.world, c.pointerStays ? onTable : away);
        ASSERT_EQ(table.underMouse(), c.pointerStays) << c.what;
        ended.insert(view.tableModel()->rows().front().id());
        lifted = top.first;
        begun = true;

        ASSERT_TRUE(rig.refreshed(5)) << c.what;
        EXPECT_EQ(topRow(view), top) << c.what;
        const std::vector<std::string> shown = rowIDs(view);
        const bool listed = std::find(shown.begin(), shown.end(), newcomer.id()) != shown.end();
        EXPECT_EQ(listed, !c.pointerStays) << c.what;
    }
}

// A row's button keeps the focus, as after Escape closed a confirmation
// opened from its row (the rows held while it was open): the table still
// takes in new samples at the next refresh, the focus staying on that row's
// button as a newcomer pushes the row down and a rising share moves it up;
// once its process ends, the focus is on the row that followed it.
TEST(WatchView, AFocusedRowLetsTheTableChange) {
    std::set<std::string> ended;
    std::string lifted;
    bool begun = false;
    const ProcessSample newcomer = newcomerApp();
    SampledWatch rig([&](int pass) {
        std::vector<ProcessSample> apps = busyApps(20, [pass](int i) { return 90.0 - 3 * i + (pass % 2) * 0.5; });
        for (ProcessSample& s : apps)
            if (s.id() == lifted) s.cpuPercent = 98.0;
        std::erase_if(apps, [&](const ProcessSample& s) { return ended.count(s.id()) > 0; });
        if (begun) apps.push_back(newcomer);
        return apps;
    });
    WatchView& view = *rig.view;
    ASSERT_TRUE(rig.refreshed());
    view.clickHeader(WatchColumn::cpu);
    view.clickHeader(WatchColumn::cpu);
    movePointer(rig.world, view.mapToGlobal(QPoint(-50, -50)));
    view.activateWindow();
    ASSERT_TRUE(rig.world.runUntil([&view] { return view.isActiveWindow(); }));
    const ProcessSample aimed = view.tableModel()->rows()[4];
    const auto focused = [&view](const std::string& id) {
        QAbstractButton* ignore = view.actionButton(id, QStringLiteral("Ignore"));
        return ignore && ignore->hasFocus();
    };
    view.actionButton(aimed.id(), QStringLiteral("Ignore"))->setFocus();

    // A confirmation opened from the row holds the rows while it is open.
    view.askToQuit(aimed);
    ASSERT_TRUE(view.confirmation());
    begun = true;
    ASSERT_TRUE(rig.refreshed(2));
    std::vector<std::string> shown = rowIDs(view);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), newcomer.id()), 0);
    test::pressKey(view.confirmation(), Qt::Key_Escape);
    // The window is active again (the window manager's part), its focus on
    // the row's button.
    view.activateWindow();
    ASSERT_TRUE(rig.world.runUntil([&] { return focused(aimed.id()); }));
    ASSERT_TRUE(rig.refreshed());
    shown = rowIDs(view);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), newcomer.id());
    EXPECT_EQ(shown[5], aimed.id());
    EXPECT_TRUE(focused(aimed.id()));

    lifted = aimed.id();
    ASSERT_TRUE(rig.refreshed(2));
    shown = rowIDs(view);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[1], aimed.id());
    EXPECT_TRUE(focused(aimed.id()));

    const std::string follower = shown[2];
    ended.insert(aimed.id());
    ASSERT_TRUE(rig.refreshed(2));
    shown = rowIDs(view);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), aimed.id()), 0);
    EXPECT_TRUE(focused(follower));
}

// Every filter segment has room for its label in the chosen segment's
// semibold face within the picker's fixed width.
// A Quit that a unit's application refuses says why under the unit's row,
// where the model keeps it: by the row's key, not its process's.
TEST(WatchView, AUnitsRowShowsItsQuitFailure) {
    ScreensWorld world;
    auto engine = std::make_shared<test::ScriptedEngine>();
    AppModel model(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
    const ProcessSample app = busyApps(1, [](int) { return 1.0; }).front();
    const LaunchUnit unit{"app-gnome-busy-1.scope", {*app.bundleID}, true, "/app.slice/app-gnome-busy-1.scope"};
    const ProcessInstance run{app.pid, app.startedAt, 1};
    AppModel::ProcessControls controls;
    auto& sources = controls.sources;
    sources.verify = [run](const ProcessSample&) { return std::optional(run); };
    sources.open = [](const ProcessInstance&) {
        return std::optional(UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
    };
    sources.application = [id = *app.bundleID](const ProcessInstance&) { return std::optional(id); };
    sources.unitOf = [unit](const ProcessInstance&) { return std::optional(unit); };
    sources.snapshot = [app, unit] {
        RunningAppsSnapshot snapshot;
        snapshot.idsByPID[app.pid] = *app.bundleID;
        snapshot.instances.push_back(RunningBundle{app.pid, "/opt/busy", app.startedAt, 1, ::getuid(),
                                                   std::make_shared<const LaunchUnit>(unit)});
        return snapshot;
    };
    // The unit no longer stands for its entry when asked right before the signal.
    sources.unit = [](const LaunchUnit& in, const std::string&) {
        auto held = std::make_shared<UnitApplication>();
        held->unit = in;
        held->stands = [] { return false; };
        held->ended = [] { return false; };
        held->signal = [](int) { return size_t(0); };
        return std::shared_ptr<const UnitApplication>(held);
    };
    sources.name = [](const std::string&) { return std::optional<std::string>("Busy"); };
    controls.readMemory = [] { return MemoryStatus{}; };
    model.setProcessControls(std::move(controls));
    engine->processList = {app};
    model.sampleProcesses();
    world.run();
    WatchView view(model);
    view.resize(910, 1000);
    view.show();
    world.run();
    ASSERT_TRUE(model.canQuit(app));
    ASSERT_NE(model.watchRowKey(app), app.id());
    model.quit(app);
    world.run();
    ASSERT_EQ(view.tableModel()->rowCount(), 1);
    EXPECT_EQ(view.tableModel()->cells(0).failure, std::optional<std::string>("This app could not be asked to quit."));
}

TEST(WatchView, FilterSegmentsFitTheirLabelsWhenChosen) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    const QFontMetrics bold(Theme::callout(QFont::DemiBold));
    for (const WatchFilter f : WatchFilters::allCases) {
        QAbstractButton* segment = view.filterButton(f);
        segment->click();
        world.run();
        EXPECT_GE(segment->width(), bold.horizontalAdvance(segment->text()) + 8) << segment->text().toStdString();
        EXPECT_LE(segment->geometry().right(), segment->parentWidget()->width()) << segment->text().toStdString();
    }
}

// Force Quit confirms with a destructive button; Quit does not.
TEST(WatchView, ForceQuitConfirmsDestructively) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    const ProcessSample safari = sampleNamed(*model, "Safari");
    view.askToQuit(safari);
    EXPECT_FALSE(isDestructive(*confirmButton(*view.confirmation())));
    EXPECT_EQ(view.confirmation()->text(), QStringLiteral("Quit Safari?"));
    cancelButton(*view.confirmation())->click();
    world.run();
    ProcessSample twoLines = safari;
    twoLines.name = "Safari\nHelper";
    view.askToForceQuit(ForceQuitTarget{twoLines, {}});
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->text(), QStringLiteral("Force quit Safari\\nHelper?"));
    EXPECT_EQ(confirmButton(*view.confirmation())->text(), QStringLiteral("Force Quit"));
    EXPECT_TRUE(isDestructive(*confirmButton(*view.confirmation())));
    cancelButton(*view.confirmation())->click();
    world.run();
    EXPECT_FALSE(view.forceTarget());
}

// The table's header bar spans its rounded container and leaves its corners.
TEST(WatchView, TheHeaderSpansItsRoundedCard) {
    WatchRig rig;
    auto& [world, model, view] = rig;
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        view.setAppearance(a);
        test::expectHeaderSpansCard(*view.table(), a);
    }
}

// Installed applications of a private data folder running as real processes
// of this user, sampled by the process reader: the Sleeper application (one
// that ends at SIGTERM and one that ignores it), a window manager with its own
// desktop entry, this program itself under Brimwell's entry, and shells that
// entries start (the session's script and an interactive shell run them too).
struct LiveApps {
    test::SleeperApp sleeper;
    std::string windowManager = sleeper.dir / "bin/openbox";
    std::string sessionScript = sleeper.dir.write("session.sh", "while :; do sleep 1; done\n");

    LiveApps() {
        std::filesystem::create_directories(sleeper.dir / "bin");
        std::filesystem::copy_file("/bin/dash", windowManager);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        sleeper.dir.write("data/applications/openbox.desktop",
                          "[Desktop Entry]\nType=Application\nName=Openbox\nExec=" + windowManager + "\n");
        sleeper.dir.write("data/applications/brimwell.desktop",
                          "[Desktop Entry]\nType=Application\nName=Brimwell\nExec=" + self + "\n");
        sleeper.dir.write(
            "data/applications/clock.desktop",
            "[Desktop Entry]\nType=Application\nName=Clock\nExec=sh -c \"while :; do date; sleep 60; done\"\n");
        sleeper.dir.write("data/applications/terminal.desktop",
                          "[Desktop Entry]\nType=Application\nName=Terminal\nExec=bash\n");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sleeper.dir.path()))
            ::chmod(entry.path().c_str(),
                    entry.is_directory() || entry.path() == windowManager || entry.path() == sleeper.program ? 0755
                                                                                                             : 0644);
    }
    // The samples of these processes as the process monitor makes them.
    static std::vector<ProcessSample> read(const std::set<pid_t>& pids) {
        auto readings = ProcessReader::collect(WorkspaceApps());
        std::vector<ProcessReading> kept;
        for (const auto& r : readings.value_or(std::vector<ProcessReading>{}))
            if (pids.count(r.pid)) kept.push_back(r);
        return ProcessWindow().update(kept, Date::now(), 2, ::getuid(), BWSettings());
    }
};

std::optional<ProcessSample> rowOf(const WatchView& view, pid_t pid) {
    for (const ProcessSample& s : view.tableModel()->rows())
        if (s.pid == pid) return s;
    return std::nullopt;
}

TEST(WatchView, QuitsAndForceQuitsRunningApplicationsButNeverTheSession) {
    LiveApps apps;
    EXPECT_TRUE(test::asUnprivilegedUser([&] {
        apps.sleeper.useEnvironment();
        ScreensWorld world;
        auto engine = std::make_shared<test::MaintainedEngine>();
        auto model =
            std::make_unique<AppModel>(engine, std::make_shared<PreviewFleetModel>(), nullptr, world.executor());
        WatchView view(*model);
        view.resize(910, 1000);
        view.show();

        Subprocess polite = apps.sleeper.start();
        Subprocess stubborn = apps.sleeper.start(true);
        auto wm =
            Subprocess::spawn({apps.windowManager, {"-c", "while :; do sleep 1; done"}, {"PATH=/usr/bin:/bin"}, "/"});
        BW_REQUIRE(wm);
        const std::string loop = "while :; do sleep 1; done";
        auto sessionShell = Subprocess::spawn({"/bin/sh", {apps.sessionScript}, {"PATH=/usr/bin:/bin"}, "/"});
        auto interactiveShell =
            Subprocess::spawn({"/bin/bash", {"--norc", "-i", "-c", loop}, {"PATH=/usr/bin:/bin", "HOME=/"}, "/"});
        BW_REQUIRE(sessionShell && interactiveShell);
        const std::set<pid_t> pids = {polite.pid(),        stubborn.pid(),          wm->pid(),
                                      sessionShell->pid(), interactiveShell->pid(), ::getpid()};
        // Samples until every process is in and both Sleepers offer Quit.
        auto sampled = [&] {
            return world.runUntil([&] {
                if (!model->readingProcesses()) {
                    engine->processList = LiveApps::read(pids);
                    model->sampleProcesses();
                }
                return rowOf(view, polite.pid()) && rowOf(view, stubborn.pid()) &&
                       view.actionButton(rowOf(view, polite.pid())->id(), QStringLiteral("Quit")) &&
                       view.actionButton(rowOf(view, stubborn.pid())->id(), QStringLiteral("Quit"));
            });
        };
        BW_REQUIRE(sampled());

        // The window manager is no application; this program gets no Quit.
        BW_REQUIRE(!rowOf(view, wm->pid()));
        const auto self = rowOf(view, ::getpid());
        BW_REQUIRE(self && self->bundleID == std::optional<std::string>("brimwell"));
        BW_REQUIRE(!view.actionButton(self->id(), QStringLiteral("Quit")) && !model->canQuit(*self));
        view.filterButton(WatchFilter::all)->click();
        world.run();
        const auto session = rowOf(view, wm->pid());
        BW_REQUIRE(session && !session->bundleID && !view.actionButton(session->id(), QStringLiteral("Quit")));
        // Nor are shells, whatever entries start one.
        std::set<std::string> sessionIDs = {self->id(), session->id()};
        for (pid_t shell : {sessionShell->pid(), interactiveShell->pid()}) {
            const auto row = rowOf(view, shell);
            BW_REQUIRE(row && !row->bundleID && !view.actionButton(row->id(), QStringLiteral("Quit")));
            BW_REQUIRE(!model->canQuit(*row));
            sessionIDs.insert(row->id());
        }
        // The memory card offers Quit for the Sleepers only.
        for (const MemoryUserRow& row : view.memorySection()->presentation().rows) {
            const bool sleeper = row.name == "Sleeper";
            BW_REQUIRE((row.control == QuitControl::quit) == sleeper);
            BW_REQUIRE(sleeper || sessionIDs.count(row.id));
        }

        // Quit, confirmed: the application ends at the request.
        view.actionButton(rowOf(view, polite.pid())->id(), QStringLiteral("Quit"))->click();
        BW_REQUIRE(view.confirmation() && view.confirmation()->text() == QStringLiteral("Quit Sleeper?"));
        confirmButton(*view.confirmation())->click();
        BW_REQUIRE(world.runUntil([&] { return model->lastQuit() == std::optional<std::string>("Sleeper quit."); }));
        BW_REQUIRE(polite.reap() == SIGTERM);

        // One that ignores the request shows "Quit requested", then Force Quit ends it.
        const ProcessSample held = *rowOf(view, stubborn.pid());
        view.actionButton(held.id(), QStringLiteral("Quit"))->click();
        confirmButton(*view.confirmation())->click();
        BW_REQUIRE(
            world.runUntil([&] { return view.actionButton(held.id(), QStringLiteral("Force Quit")) != nullptr; }));
        BW_REQUIRE(!stubborn.exited() && model->quitRequests().count(held.id()) == 1);
        view.actionButton(held.id(), QStringLiteral("Force Quit"))->click();
        BW_REQUIRE(view.confirmation() && view.confirmation()->text() == QStringLiteral("Force quit Sleeper?"));
        confirmButton(*view.confirmation())->click();
        BW_REQUIRE(world.runUntil([&] { return model->quitRequests().empty(); }));
        BW_REQUIRE(stubborn.reap() == SIGKILL);
        BW_REQUIRE(world.runUntil([&] { return engine->recorded.size() == 2; }));
        BW_REQUIRE(engine->recorded[0].result == MaintenanceResult::done("App exit observed"));
        return true;
    }));
}

} // namespace
} // namespace bw
