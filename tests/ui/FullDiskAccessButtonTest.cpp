// The Full Disk Access button: what a press, the first display and the
// application becoming active write under it, and that preview mode never
// reads the permission.

#include "ui/FullDiskAccessButton.hpp"

#include "RecordingDesktopActions.hpp"
#include "WidgetTestApp.hpp"
#include "ui/ActionButton.hpp"
#include "ui/TextStyles.hpp"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace bw {
namespace {

void becomeActive() { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive); }

std::string lineOf(const FullDiskAccessButton& button) {
    return button.statusLine()->isVisibleTo(&button) ? button.statusLine()->text().toStdString() : "(none)";
}

TEST(FullDiskAccessButton, PressActivationAndFirstDisplay) {
    test::WidgetTestApp app;
    struct Case {
        const char* name;
        bool preview;
        bool initial;
        bool opens;
        std::string afterShow, afterEarlyActivation, afterPress, afterActivation;
    };
    const Case cases[] = {
        // The Overview's button: nothing until pressed; then each activation reads again.
        {"overview", false, false, true, "(none)", "(none)", "Waiting for permission...", "Turned on"},
        {"overview, settings fail", false, false, false, "(none)", "(none)", "Could not open Full Disk Access.",
         "Turned on"},
        // Onboarding: read at first display.
        {"onboarding", false, true, true, "Turned on", "Turned on", "Waiting for permission...", "Turned on"},
        // Preview: never reads the real permission.
        {"preview onboarding", true, true, true, "Not turned on", "Not turned on", "Waiting for permission...",
         "Not turned on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingDesktopActions desktop;
        desktop.opensFullDiskAccess = c.opens;
        FullDiskAccessButton button(desktop, c.preview, c.initial);
        button.setAttribute(Qt::WA_DontShowOnScreen);
        EXPECT_EQ(lineOf(button), "(none)");
        button.show();
        EXPECT_EQ(lineOf(button), c.afterShow);
        becomeActive();
        EXPECT_EQ(lineOf(button), c.afterEarlyActivation);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        button.button()->click();
        EXPECT_EQ(lineOf(button), c.afterPress);
        becomeActive();
        EXPECT_EQ(lineOf(button), c.afterActivation);
        // A second showing is not a first display.
        button.hide();
        button.show();
        EXPECT_EQ(lineOf(button), c.afterActivation);
        if (c.preview) {
            for (const std::string& call : desktop.calls) EXPECT_NE(call, "fullDiskAccess");
        }
    }
}

} // namespace
} // namespace bw
