/*
 * Drives the Fleet screen from both ends and checks what its rows, result lines, sheets and
 * confirmation boxes show. Peers, readers and settings are set on the model and the view follows;
 * presses go the other way, from a widget through the model to the scripted fleet. Most steps
 * therefore keep one order: press, run the world so the request goes out, answer it, and run again
 * so the result reaches the widgets. Text that must appear at once is read before that first run.
 */
#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "app/AppModel.hpp"
#include "app/FleetDisplay.hpp"
#include "app/ModelWorld.hpp"
#include "app/PreviewFleetModel.hpp"
#include "app/ScriptedFleet.hpp"
#include "model/FileUserDefaults.hpp"
#include "preview/PreviewEngine.hpp"
#include "support/TempDir.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Confirmation.hpp"
#include "ui/CopyButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/FleetRow.hpp"
#include "ui/FleetView.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScreenCapture.hpp"
#include "ui/Sheet.hpp"
#include "ui/SwitchButton.hpp"
#include "ui/TextStyles.hpp"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bw {
namespace {

using test::ScriptedFleet;

// A Fleet screen over the preview engine and a fleet model whose answers
// wait until the test gives them.
class FleetScreen : public ::testing::Test {
protected:
    FleetScreen() {
        // The clock always gives the same instant, so nothing on the screen depends on when the
        // tests run.
        model = std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), fleet, defaults, world.executor(),
                                           [] { return Date{1'800'000'000}; });
        model->updateSettings([](BWSettings& s) { s.setFleetSharing(true); });
    }
    // Builds the view on the first call and returns the same one afterwards, so a test can fill
    // the model before the screen exists. It is really shown because isVisible() is false for
    // every child of a hidden window, which would make the visibility checks meaningless.
    FleetView& screen() {
        if (!view) {
            view = std::make_unique<FleetView>(*model, desktop);
            view->resize(930, 900);
            view->show();
        }
        return *view;
    }
    // Copies the first preview peer and changes only its id and label, so the other fields stay
    // plausible. The preview list must not be empty and its first peer must have a summary, since
    // the label is written through it.
    FleetPeerStatus peer(const std::string& id, const std::string& label) {
        FleetPeerStatus p = PreviewFleetModel::initialPeers().front();
        p.peer.id = id;
        p.summary->label = label;
        return p;
    }
    // The assertion returns from this helper only, so after a null button the test is marked as
    // failed but carries on. A disabled button ignores click(), so a press on one shows up later
    // as a missing request.
    static void press(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->click();
    }

    // Members are destroyed in reverse order: the view goes first, then the model and the desktop
    // it was built on, and the world with the application last. Keep `view` at the end and `world`
    // at the start.
    test::BasicModelWorld<test::WidgetTestApp> world;
    std::shared_ptr<ScriptedFleet> fleet = std::make_shared<ScriptedFleet>();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    test::RecordingDesktopActions desktop;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<FleetView> view;
};

TEST_F(FleetScreen, RemovalShowsInTheRowThenUnderTheHeadingAndAFailureStaysInTheRow) {
    model->setPeers({peer("a", "Alpha"), peer("b", "Beta")});
    FleetView& fleetView = screen();
    fleetView.askToRemove(model->peers()[0]);
    QMessageBox* box = fleetView.confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Remove Alpha?"));
    EXPECT_TRUE(isDestructive(*confirmButton(*box)));
    // The name was taken when the box opened.
    model->setPeers({peer("a", "Renamed"), peer("b", "Beta")});
    // The press only starts the removal; the fleet has the call after the world has run. The
    // status must still say Alpha, although the peer is called Renamed by now.
    press(confirmButton(*box));
    world.run();
    ASSERT_EQ(fleet->count("remove"), 1u);
    EXPECT_EQ(fleetView.row("a")->inputs().removeStatus, "Removing Alpha...");
    // One running removal turns off the button in each row, not only in its own, so a second
    // removal can't start beside it.
    for (const char* id : {"a", "b"}) EXPECT_FALSE(fleetView.row(id)->removeButton()->isEnabled()) << id;
    EXPECT_FALSE(fleetView.removalLine()->isVisible());

    // Success alone doesn't move the message: it stays in row "a" for as long as the model lists
    // that peer, and the other row's button comes back.
    fleet->answer(0);
    world.run();
    EXPECT_EQ(fleetView.row("a")->inputs().removeStatus, "Removed Alpha.");
    EXPECT_TRUE(fleetView.row("b")->removeButton()->isEnabled());
    // With the peer gone, its row and the message in it are gone too, so the same sentence has to
    // turn up under the heading.
    model->setPeers({peer("b", "Beta")});
    EXPECT_EQ(fleetView.row("a"), nullptr);
    EXPECT_TRUE(fleetView.removalLine()->isVisible());
    EXPECT_EQ(fleetView.removalLine()->text(), QStringLiteral("Removed Alpha."));

    // A failure stays under the button of the computer still listed.
    fleet->voidAnswer = fail(FleetError(FleetMessage{"Brimwell could not read or save the fleet settings."}));
    fleetView.askToRemove(model->peers()[0]);
    EXPECT_FALSE(fleetView.removalLine()->isVisible()); // asking again clears the last result
    press(confirmButton(*fleetView.confirmation()));
    world.run();
    fleet->answer(0);
    world.run();
    EXPECT_EQ(fleetView.row("b")->inputs().removeStatus, "Brimwell could not read or save the fleet settings.");
    EXPECT_FALSE(fleetView.removalLine()->isVisible());

    // Cancel removes nothing.
    fleetView.askToRemove(model->peers()[0]);
    press(cancelButton(*fleetView.confirmation()));
    world.run();
    // The count is still the two confirmed removals, one that succeeded and one that failed; the
    // cancelled box added none.
    EXPECT_EQ(fleet->count("remove"), 2u);
}

TEST_F(FleetScreen, SharingOffHidesItsPartsAndAPortChangeClearsThePairingLine) {
    model->setFleetError(std::string("Brimwell could not read its readers."));
    model->setReaders({{"r1", "Paired reader"}});
    FleetView& fleetView = screen();
    EXPECT_TRUE(fleetView.sharingDetails()->isVisible());
    EXPECT_TRUE(fleetView.readersSection()->isVisible());
    // The error widget exists only while it is needed, so this checks for null rather than for
    // visibility. The end of the test relies on the same rule.
    ASSERT_NE(fleetView.fleetError(), nullptr);
    EXPECT_FALSE(fleetView.readerTexts().contains(QStringLiteral("No computer can see this computer yet.")));
    // Reads the switch as a screen reader would: its name has to carry the whole sentence, and its
    // state has to follow the setting.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(fleetView.sharingSwitch());
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Share this computer's status with my other computers"));
    EXPECT_TRUE(a->state().checked);

    // A pairing code: the line under the button, then a port change clears it.
    fleetView.showPairingCode();
    EXPECT_FALSE(fleetView.pairingButton()->isEnabled());
    EXPECT_EQ(fleetView.pairingLine()->text(), QStringLiteral("Creating pairing code..."));
    // Two rounds of answers are needed because the readers are asked for only once the code has
    // arrived. With one round that second request would be left waiting.
    world.run();
    fleet->answerAll(); // the code, then the readers it lists
    world.run();
    fleet->answerAll();
    world.run();
    EXPECT_EQ(fleetView.pairingResult(), "Pairing code created.");
    ASSERT_NE(fleetView.pairingView(), nullptr);
    // Closing the sheet takes the code away but leaves the result line, so the settings changes
    // below have something to keep or clear.
    fleetView.sheet()->reject();
    world.run();
    model->updateSettings([](BWSettings& s) { s.setFleetLabel("Desk"); });
    EXPECT_EQ(fleetView.pairingResult(), "Pairing code created."); // another field keeps it
    model->updateSettings([](BWSettings& s) { s.setFleetPort(47611); });
    // Both the stored result and its label are checked: the result must be empty, not merely
    // hidden.
    EXPECT_FALSE(fleetView.pairingResult());
    EXPECT_FALSE(fleetView.pairingLine()->isVisible());

    // The click has to reach the stored setting, and the view then follows it. The model still has
    // the error and the reader set at the top, so their parts disappear because of the setting,
    // not for lack of content.
    fleetView.sharingSwitch()->click();
    EXPECT_FALSE(model->settings().fleetSharing());
    EXPECT_FALSE(fleetView.sharingDetails()->isVisible());
    EXPECT_FALSE(fleetView.readersSection()->isVisible());
    EXPECT_EQ(fleetView.fleetError(), nullptr);
    EXPECT_EQ(fleetView.sharingMessage()->text(), QStringLiteral("Sharing is off."));
}

TEST_F(FleetScreen, CheckNowOnlyWithComputersAndNotWhileChecking) {
    FleetView& fleetView = screen();
    EXPECT_FALSE(fleetView.checkButton()->isEnabled());
    EXPECT_TRUE(fleetView.emptyCard()->isVisible());
    model->setPeers({peer("a", "Alpha")});
    EXPECT_TRUE(fleetView.checkButton()->isEnabled());
    EXPECT_FALSE(fleetView.emptyCard()->isVisible());
    // Kept to compare addresses later: a rebuilt row would lose any state its widgets hold, such
    // as focus.
    FleetRow* kept = fleetView.row("a");
    press(fleetView.checkButton());
    // Read with no run in between, so the button has to turn off within the click itself. A second
    // click right after the first then does nothing.
    EXPECT_FALSE(fleetView.checkButton()->isEnabled());
    EXPECT_EQ(fleetView.checkButton()->text(), QStringLiteral("Checking..."));
    fleet->answerAll();
    world.run();
    EXPECT_TRUE(fleetView.checkButton()->isEnabled());
    model->setPeers({peer("a", "Alpha again")});
    EXPECT_EQ(fleetView.row("a"), kept); // rows are kept per computer
    EXPECT_EQ(kept->label()->text(), QStringLiteral("Alpha again"));
}

TEST_F(FleetScreen, HostileLabelsShowLiterallyEverywhere) {
    // Mixes a link, an image, a terminal escape sequence and the right-to-left override U+202E,
    // then enough letters to pass the length limit. The model gets it raw, so each place that
    // shows it has to clean it.
    const std::string hostile =
        std::string("<a href=\"file:///etc/passwd\">x</a><img src=\"file:///x\">\x1b[2J\xE2\x80\xAE") +
        std::string(500, 'w');
    const QString cleaned = QString::fromStdString(FleetDisplay::remoteLabel(hostile));
    // Both special characters lie within the first 60, so they survive the cut: 80 characters less
    // those 2, plus 2 marks of 6, gives 78 + 12 = 90.
    ASSERT_EQ(cleaned.size(), 90); // 80 characters; ESC and U+202E read as six-character marks
    model->setPeers({peer("a", hostile)});
    model->setReaders({{"r1", hostile}});
    FleetView& fleetView = screen();
    EXPECT_EQ(fleetView.row("a")->label()->text(), cleaned);
    EXPECT_TRUE(fleetView.readerTexts().contains(cleaned));
    fleetView.askToRemove(model->peers()[0]);
    QMessageBox* box = fleetView.confirmation();
    EXPECT_EQ(box->text(), QStringLiteral("Remove ") + cleaned + QStringLiteral("?"));
    // A message box detects rich text by default, and this name starts with a tag, so the plain
    // format has to be set explicitly.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    press(confirmButton(*box));
    world.run();
    EXPECT_EQ(fleetView.row("a")->inputs().removeStatus, "Removing " + cleaned.toStdString() + "...");
    fleet->answer(0);
    world.run();
    // Emptying the list removes the row, which moves the result to the line under the heading,
    // another place where the name must appear cleaned.
    model->setPeers({});
    EXPECT_EQ(fleetView.removalLine()->text(), QStringLiteral("Removed ") + cleaned + QStringLiteral("."));
    fleetView.askToRevoke(model->readers()[0]);
    EXPECT_EQ(fleetView.confirmation()->text(), QStringLiteral("Revoke access for ") + cleaned + QStringLiteral("?"));
    EXPECT_TRUE(isDestructive(*confirmButton(*fleetView.confirmation())));
    // No label that holds the name reads it as markup (nothing to click).
    for (const QLabel* l : fleetView.findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("<a href"))) {
            // A label left on Qt's automatic format fails here, since Qt would take the anchor for
            // rich text.
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }
    press(cancelButton(*fleetView.confirmation()));
}

TEST_F(FleetScreen, PairingCodeShowsWholeCopiesConcealedAndIsWipedOnClose) {
    const std::string key = "SECRETSECRETSECRETSECRETSECRETSECRETSECRETSECRETSECR";
    // The key is the part searched for at the end, in the output and the files. Its length also
    // makes the whole code too wide for one line, which the wrapping checks need.
    ASSERT_EQ(key.size(), 52u);
    const std::string code = "bw1:a-rather-long-host-name.tailnet.example:47610:reader-0123456789abcdef:" + key;
    fleet->codeAnswer = code;
    test::TempDir support;
    test::ScopedEnv supportDir("BRIMWELL_SUPPORT_DIR", support.path().c_str());
    // The settings go to a real file here, so that there is something on disk to search for the
    // key. The directory and the variable are set up before anything that might use them.
    defaults = std::make_shared<FileUserDefaults>(support / "defaults.json");
    // Replacing the model is fine only because screen() hasn't been called, so no view refers to
    // the old one. Sharing is turned on again because the fixture saved it in the defaults just
    // replaced.
    model = std::make_unique<AppModel>(std::make_shared<PreviewEngine>(), fleet, defaults, world.executor(),
                                       [] { return Date{1'800'000'000}; });
    model->updateSettings([](BWSettings& s) { s.setFleetSharing(true); });

    // Capturing starts before the view exists and ends after the block has destroyed it, so
    // anything printed while it closes is searched too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // Uses the system actions instead of the recording ones, because the copy has to reach the
        // application's clipboard to be read back below.
        FleetView fleetView(*model, DesktopActions::system());
        fleetView.show();
        fleetView.showPairingCode();
        world.run();
        fleet->answerAll();
        world.run();
        fleet->answerAll();
        world.run();
        PairingCodeView* shown = fleetView.pairingView();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->codeText()->toPlainText().toStdString(), code);
        EXPECT_EQ(shown->width(), PairingCodeView::panelWidth);
        // Wrapped onto several lines, none cut off.
        const int line = QFontMetrics(shown->codeText()->font()).lineSpacing();
        EXPECT_GE(shown->codeText()->height(), 2 * line);
        // The sheet holds the code box with all its lines, and is as tall as
        // the review renderer draws the same panel.
        const QWidget* box = shown->codeText()->parentWidget();
        EXPECT_TRUE(box->isVisible());
        EXPECT_GE(box->height(), shown->codeText()->height() + 24);
        // The box sits inside nested layouts, so its bottom edge is translated into the sheet's
        // coordinates before it is compared with the sheet's height.
        const int boxBottom = box->mapTo(fleetView.sheet(), QPoint(0, box->height())).y();
        EXPECT_LT(boxBottom + PanelLayout::padding, fleetView.sheet()->height());
        // Draws a second panel with the same code, since the height depends on how that text
        // wraps. Its actions and its close callback do nothing.
        PairingCodeView rendered(PairingCode{QString::fromStdString(code)}, DesktopActions::none(), [] {});
        const QImage image = ScreenCapture::capture(rendered, {PairingCodeView::panelWidth, 0}, Appearance::light, 1);
        EXPECT_EQ(fleetView.sheet()->size(), image.size());
        // The code has no spaces, so wrapping at words could leave a piece wider than the box.
        EXPECT_EQ(shown->codeText()->wordWrapMode(), QTextOption::WrapAnywhere);
        EXPECT_TRUE(shown->codeText()->textInteractionFlags() & Qt::TextSelectableByMouse);

        shown->copyButton()->click();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->text().toStdString(), code);
        // Clipboard managers that honour these two formats keep the entry out of their history;
        // the plain text beside them still pastes normally.
        EXPECT_TRUE(copied->hasFormat(QStringLiteral("org.nspasteboard.ConcealedType")));
        EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

        for (const QWidget* w : fleetView.window()->findChildren<QWidget*>())
            EXPECT_FALSE(w->accessibleDescription().contains(QString::fromStdString(key)));
        // Escape closes it; the shown code goes with it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // A QPointer turns null when its object is deleted, which separates the two stages: the
        // sheet is gone right after the key press, while the panel lives until the event loop
        // deletes it. The code must already be wiped in between.
        QPointer<PairingCodeView> closing(shown);
        QCoreApplication::sendEvent(fleetView.sheet(), &escape);
        EXPECT_EQ(fleetView.sheet(), nullptr);
        ASSERT_TRUE(closing); // deleted later; wiped at once
        EXPECT_TRUE(closing->codeText()->toPlainText().isEmpty());
        EXPECT_TRUE(closing->copyButton()->value().isEmpty());
        world.run();
        EXPECT_FALSE(closing);
        model->updateSettings([](BWSettings& s) { s.setFleetLabel("Desk"); }); // a save after it
    }
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // Searches for the key alone, so a line that printed only part of the code is found as well.
    EXPECT_EQ(out.find(key), std::string::npos);
    for (const auto& file : std::filesystem::recursive_directory_iterator(support.path())) {
        if (!file.is_regular_file()) continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find(key), std::string::npos) << file.path();
    }
    // Shows that the loop above had at least one file to read; an empty directory would pass it
    // without checking anything.
    EXPECT_TRUE(std::filesystem::exists(support / "defaults.json"));
}

TEST_F(FleetScreen, AddAComputer) {
    FleetView& fleetView = screen();
    fleetView.addComputer();
    AddComputerView* add = fleetView.addView();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->codeField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(add->width(), AddComputerView::panelWidth);
    EXPECT_FALSE(add->addButton()->isEnabled());
    // White space alone counts as empty, so the button stays off.
    add->codeField()->setText(QStringLiteral(" \n "));
    EXPECT_FALSE(add->addButton()->isEnabled());

    // Return adds nothing, from the field or the sheet.
    add->codeField()->setText(QStringLiteral("  bw1:h:47610:i:KEY \n"));
    EXPECT_TRUE(add->addButton()->isEnabled());
    add->codeField()->setFocus();
    // The key goes to both because a dialog can press its default button on Return, whether the
    // key arrives directly or is passed up by the field.
    for (QWidget* target : {static_cast<QWidget*>(add->codeField()), static_cast<QWidget*>(fleetView.sheet())}) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
    }
    world.run();
    EXPECT_EQ(fleet->count("add"), 0u);
    EXPECT_NE(fleetView.sheet(), nullptr);

    // A failure's sentence, gone as soon as a field changes.
    fleet->voidAnswer = fail(FleetError(PairingError::invalidCode()));
    press(add->addButton());
    EXPECT_EQ(add->status()->text(), QStringLiteral("Adding computer..."));
    EXPECT_FALSE(add->addButton()->isEnabled());
    world.run();
    // Trimming serves only to decide whether the button is on; the fleet gets the spaces and the
    // line break too.
    EXPECT_EQ(fleet->addedCode, "  bw1:h:47610:i:KEY \n"); // passed on as typed
    fleet->answer(0);
    world.run();
    EXPECT_EQ(add->status()->text(), QStringLiteral("Enter a pairing code from Brimwell on your other computer."));
    // The name field is changed although the code was at fault: an edit to either field makes the
    // old sentence out of date.
    add->nameField()->setText(QStringLiteral("D"));
    EXPECT_FALSE(add->status()->isVisible());

    // Success: `added` runs while the sheet is still open, then it closes.
    fleet->voidAnswer = Result<void, FleetError>();
    press(add->addButton());
    world.run();
    bool addedBeforeClose = false;
    // Takes its reading at the moment the sheet finishes. Checking after the run would show that
    // both things happened, but not which came first.
    QObject::connect(fleetView.sheet(), &QDialog::finished, [&] {
        addedBeforeClose = fleetView.addResult() == std::optional<std::string>("Computer added.");
    });
    fleet->answer(0);
    world.run();
    EXPECT_TRUE(addedBeforeClose);
    EXPECT_EQ(fleetView.sheet(), nullptr);

    // Cancelling mid-attempt still reports the computer added.
    fleetView.addComputer();
    // Opening the sheet again clears the last result, so the sentence at the end can only come
    // from this attempt.
    EXPECT_FALSE(fleetView.addResult());
    fleetView.addView()->codeField()->setText(QStringLiteral("bw1:h:47610:i:KEY"));
    press(fleetView.addView()->addButton());
    // Cancel comes before the world runs, so the attempt is still unanswered when its sheet
    // closes. The result therefore has to be kept by the screen and not by the sheet.
    press(fleetView.addView()->cancelButton());
    world.run();
    EXPECT_EQ(fleetView.sheet(), nullptr);
    fleet->answerAll();
    world.run();
    EXPECT_EQ(fleetView.addResult(), "Computer added.");
}

// The sharing message under the switch shows whole, on as many lines as it
// needs in its column, at the usual width and at the window's minimum.
TEST_F(FleetScreen, TheSharingMessageShowsWhole) {
    model->setSharingStatus(FleetSharingStatus::waitingForTailnet());
    // The widths come to 929 and 719. Each gets a new view, so no layout carries over from the
    // other.
    for (const int width : {1110 - 181, 900 - 181}) {
        FleetView fleetView(*model, desktop);
        fleetView.resize(width, 900);
        fleetView.show();
        world.run();
        const StyledText* message = fleetView.sharingMessage();
        ASSERT_TRUE(message->text().endsWith(QStringLiteral("has a Tailscale address.")));
        EXPECT_LE(message->width(), 270);
        // Makes sure the text really wraps at this width; on a single line the height check below
        // would prove little.
        EXPECT_GT(message->heightForWidth(message->width()), message->sizeHint().height()); // two lines
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << width;
    }
}

} // namespace
} // namespace bw
