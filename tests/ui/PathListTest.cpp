/*
 * Drives the path list editor through a settings view whose file chooser answers from a prepared
 * queue. Each add or remove is checked in two places, the message the list reports and the
 * settings the model holds, and the last part opens the projects tab to show that the same editor
 * there asks for folders only.
 */
#include "SettingsFixture.hpp"
#include "support/TempDir.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ListEditors.hpp"
#include "ui/NumberRow.hpp"
#include "ui/SettingsWindow.hpp"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw {
namespace {

using test::SettingsFixture;

TEST(PathList, AddsRefusesAndRemovesWithTheirMessages) {
    SettingsFixture f;
    test::ScopedEnv home{"HOME", "/home/tester"};
    SettingsView view(f.inputs(), SettingsTab::pins);
    auto* list = qobject_cast<PathList*>(view.pane());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->addButton()->text(), QStringLiteral("Add path"));
    // The same visible name in two Unicode forms: C3 A9 is one character, while e followed by CC
    // 81 is a letter with a combining accent. The bytes differ, yet the list must treat them as
    // one path.
    const std::string composed = "/home/tester/Caf\xC3\xA9";
    const std::string decomposed = "/home/tester/Cafe\xCC\x81";
    // One answer for each add() below, in order; nullopt stands for a cancelled chooser.
    f.desktop.chosen = {composed, decomposed, std::nullopt};
    list->add();
    EXPECT_EQ(list->result(), "Added ~/Caf\xC3\xA9.");
    list->add();
    EXPECT_EQ(list->result(), "~/Cafe\xCC\x81 is already in the list.");
    EXPECT_EQ(f.settings().neverTouch(), std::vector<std::string>{composed});
    list->add(); // cancelled
    EXPECT_FALSE(list->result().has_value());
    EXPECT_EQ(f.desktop.calls.back(), "choosePath files and folders");

    // A list written elsewhere with a path twice loses both at one press.
    f.model->updateSettings([&](BWSettings& s) { s.setNeverTouch({composed, "/srv/data", decomposed}); });
    ASSERT_EQ(list->removeButtons().size(), 3u);
    EXPECT_EQ(list->removeButtons()[1]->accessibleName(), QStringLiteral("Remove /srv/data"));
    list->removeButtons()[0]->click();
    EXPECT_EQ(f.settings().neverTouch(), std::vector<std::string>{"/srv/data"});
    EXPECT_EQ(list->result(), "Removed ~/Caf\xC3\xA9.");

    SettingsView projects(f.inputs(), SettingsTab::projects);
    auto* folders = projects.pane()->findChild<PathList*>();
    EXPECT_EQ(folders->addButton()->text(), QStringLiteral("Add folder"));
    folders->add();
    EXPECT_EQ(f.desktop.calls.back(), "choosePath folders");
}

} // namespace
} // namespace bw
