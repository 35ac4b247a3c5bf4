// A new user's road through Fleet and History on the preview machine: both
// sample computers, this computer's own code pasted into Add a computer, and
// the sample journal's move put back.
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/ModelWorld.hpp"
#include "app/PreviewFleetModel.hpp"
#include "preview/PreviewEngine.hpp"
#include "ui/ActionButton.hpp"
#include "ui/CopyButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/FleetRow.hpp"
#include "ui/FleetView.hpp"
#include "ui/HistoryView.hpp"
#include "ui/SwitchButton.hpp"
#include "ui/TextStyles.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(FleetHistoryPreview, ANewUserPairsThisComputerAndPutsAMoveBack) {
    // The world runs on a widget application because the views below are real widgets. Its
    // executor carries the model's work, so answers arrive when the test calls run or runUntil.
    test::BasicModelWorld<test::WidgetTestApp> world;
    auto fleet = std::make_shared<PreviewFleetModel>();
    AppModel model(std::make_shared<PreviewEngine>(), fleet, nullptr, world.executor());
    // What the shell does: hand the settings on and follow the peer stream.
    std::shared_ptr<FleetModel::PeerStream> stream;
    // The peer stream comes through a callback, so it is checked after the world has run.
    fleet->updates(&model, [&](Result<std::shared_ptr<FleetModel::PeerStream>, NoError> s) { stream = *s; });
    world.run();
    ASSERT_TRUE(stream);
    // take gives nothing when no rows are waiting, and then the model keeps the peers it has.
    auto follow = [&] {
        if (auto rows = stream->take()) model.updatePeers(std::move(*rows));
    };
    QObject::connect(stream.get(), &LatestValueSignal::changed, &model, follow);
    // Passes changed settings on to the fleet. Without this the sharing switch below would change
    // the model alone.
    QObject::connect(&model, &AppModel::settingsChanged, &model, [&] { fleet->configure(model.settings()); });
    // Called once by hand for rows that were waiting before the signal was connected.
    follow();
    world.run();

    FleetView fleetView(model, DesktopActions::system());
    fleetView.resize(930, 900);
    fleetView.show();
    FleetRow* studio = fleetView.row("preview-studio");
    FleetRow* laptop = fleetView.row("preview-laptop");
    ASSERT_TRUE(studio && laptop);
    EXPECT_EQ(studio->label()->text(), QStringLiteral("Studio"));
    EXPECT_DOUBLE_EQ(laptop->presentation().bodyOpacity, Theme::staleOpacity);
    EXPECT_TRUE(laptop->texts().contains(QStringLiteral("Available was below alert line")));

    // Sharing on, the code shown and copied, then pasted into Add a computer.
    fleetView.sharingSwitch()->click();
    world.run();
    ASSERT_TRUE(model.settings().fleetSharing());
    fleetView.pairingButton()->click();
    // The pairing view does not exist right after the click, so the test waits for it before using
    // it.
    ASSERT_TRUE(world.runUntil([&] { return fleetView.pairingView() != nullptr; }));
    fleetView.pairingView()->copyButton()->click();
    // The code travels over the real clipboard, as it would for a user; comparing it with the
    // shown text proves that the button copied the whole code.
    const QString code = QGuiApplication::clipboard()->text();
    EXPECT_EQ(code, fleetView.pairingView()->codeText()->toPlainText());
    fleetView.pairingView()->doneButton()->click();
    world.run();
    fleetView.addComputer();
    fleetView.addView()->codeField()->setText(code);
    fleetView.addView()->addButton()->click();
    // The result stays empty until the attempt to add has been answered. The run after it lets the
    // new peer reach the model and the view's rows.
    ASSERT_TRUE(world.runUntil([&] { return fleetView.addResult().has_value(); }));
    world.run();
    EXPECT_EQ(fleetView.addResult(), "Computer added.");
    // A row is found by its host and port joined with a colon, so the id is built the same way
    // here.
    const std::string id = std::string(PreviewFleetModel::codeHost) + ":47610";
    ASSERT_NE(fleetView.row(id), nullptr);
    EXPECT_EQ(fleetView.row(id)->label()->text(), QString::fromUtf8(PreviewFleetModel::codeHost));

    // History: the sample move goes back.
    bool loaded = false;
    // The journal is loaded before the history view is built, and the flag tells when the refresh
    // has ended.
    model.refreshData(false, [&] { loaded = true; });
    ASSERT_TRUE(world.runUntil([&] { return loaded; }));
    HistoryView history(model);
    history.resize(930, 700);
    history.show();
    // Stays -1 when the sample entry is missing, which stops the test before the index is used.
    int row = -1;
    for (int i = 0; i < static_cast<int>(history.rows().size()); ++i)
        if (history.rows()[static_cast<std::size_t>(i)].entry.id == "preview-journal-1") row = i;
    ASSERT_GE(row, 0);
    ASSERT_NE(history.putBackButton(row), nullptr);
    history.putBackButton(row)->click();
    // The message may be absent while the move is under way, so it is checked before its text is
    // read.
    ASSERT_TRUE(world.runUntil([&] {
        return !model.busy() && history.putBackMessage(row) &&
               history.putBackMessage(row)->text() == QStringLiteral("Put back.");
    }));
}

} // namespace
} // namespace bw
