/*
 * Checks which site texts the About panel accepts as a link, and that opening the link goes
 * through the callback given to the panel.
 */
#include "ui/AboutPanel.hpp"

#include "ShownTexts.hpp"
#include "WidgetTestApp.hpp"
#include "model/AppInfo.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bw {
namespace {

using test::textsIn;

TEST(AboutPanel, VersionAndOnlyWebLinks) {
    test::WidgetTestApp app;
    for (const char* bad :
         {"", "not a url", "example.org", "ftp://example.org", "file:///etc/passwd", "javascript:alert(1)", "https://"})
        EXPECT_FALSE(AboutPanel::siteLink(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(AboutPanel::siteLink(QStringLiteral("https://example.org/brimwell")));
    // Declared before the panel because the callback keeps a reference to it.
    std::vector<QUrl> opened;
    AboutPanel panel({QStringLiteral("Notice"), QStringLiteral("Site"), QStringLiteral("http://example.org")},
                     [&](const QUrl& url) { opened.push_back(url); });
    EXPECT_TRUE(textsIn(&panel).contains(QStringLiteral("Version ") + QString::fromStdString(AppInfo::version())));
    ASSERT_NE(panel.link(), nullptr);
    panel.openLink();
    ASSERT_EQ(opened.size(), 1u);
    // With no scheme in the site text no link is made, so the empty callback is enough here.
    AboutPanel without({QStringLiteral("Notice"), QStringLiteral("Site"), QStringLiteral("example.org")}, {});
    EXPECT_EQ(without.link(), nullptr);
}

} // namespace
} // namespace bw
