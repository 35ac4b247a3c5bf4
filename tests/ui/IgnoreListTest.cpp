/*
 * Drives the ignore list in the settings' watch tab through its field and buttons, and reads the
 * outcome back from the settings.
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

TEST(IgnoreList, TrimsAddsOnceAndReturnAddsNothing) {
    SettingsFixture f;
    SettingsView view(f.inputs(), SettingsTab::watch);
    auto* list = view.pane()->findChild<IgnoreList*>();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->addButton()->isEnabled());
    // Blanks alone count as no name, so the button stays off.
    list->nameField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(list->addButton()->isEnabled());
    list->nameField()->setText(QStringLiteral("  Safari \n"));
    list->addButton()->click();
    EXPECT_EQ(f.settings().processIgnoreList(), std::vector<std::string>{"Safari"});
    EXPECT_TRUE(list->nameField()->text().isEmpty());
    list->nameField()->setText(QStringLiteral("Safari"));
    // A duplicate is not stored, yet the field empties as after a real add.
    list->add();
    EXPECT_TRUE(list->nameField()->text().isEmpty());
    list->nameField()->setText(QStringLiteral("safari"));
    list->add();
    // Names are compared with their case, so "safari" is a second entry, placed after the first.
    EXPECT_EQ(f.settings().processIgnoreList(), (std::vector<std::string>{"Safari", "safari"}));
    // Return in the field adds nothing; removing leaves a half-typed name.
    list->nameField()->setText(QStringLiteral("Mail"));
    // With "Mail" in the field, a Return that triggered the add would make three entries.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(list->nameField(), &press);
    EXPECT_EQ(f.settings().processIgnoreList().size(), 2u);
    // Button 0 belongs to the oldest entry, "Safari".
    list->removeButtons()[0]->click();
    EXPECT_EQ(f.settings().processIgnoreList(), std::vector<std::string>{"safari"});
    EXPECT_EQ(list->nameField()->text(), QStringLiteral("Mail"));
}

} // namespace
} // namespace bw
