// The review renderer's failures in process: without a screen nothing is
// written, and a missing icon stops the run after every render was written.
// Files are replaced through a new temporary each: a symbolic link in the
// folder is replaced, its target left alone.
// The whole file set of a successful run is checked on the executable
// (tests/helpers/render_ui_file_set.sh).

#include "ui/ReviewRenderer.hpp"

#include "support/TempDir.hpp"
#include "ui/WidgetTestApp.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace bw {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReviewRenderer, WithoutAScreenNothingIsWritten) {
    test::WidgetTestApp app;
    test::TempDir tmp;
    std::vector<std::string> printed;
    ReviewRenderEnvironment environment;
    environment.hasWindowServer = [] { return false; };
    environment.print = [&](std::string_view line) { printed.emplace_back(line); };
    const auto rendered = ReviewRenderer::renderAll(tmp / "out", environment);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().description(), "A display server is required for offscreen rendering.");
    EXPECT_FALSE(fs::exists(tmp / "out"));
    EXPECT_TRUE(printed.empty());
}

// One full run (it takes a while) shows both: links among the names it
// writes, and an icon missing at the end.
TEST(ReviewRenderer, LinksInTheFolderAreReplacedAndAMissingIconStopsTheRunAfterEveryRender) {
    test::WidgetTestApp app;
    test::TempDir tmp;
    for (const char* size : {"1024", "128", "32"}) tmp.write(std::string("icons/icon-") + size + ".png", size);
    const std::string renderTarget = tmp.write("elsewhere/render", "not a picture");
    const std::string iconTarget = tmp.write("elsewhere/icon", "not an icon");
    tmp.mkdir("out");
    fs::create_symlink(renderTarget, tmp / "out/approval-dark@1x.png");
    fs::create_symlink(iconTarget, tmp / "out/icon-128.png");
    std::vector<std::string> printed;
    ReviewRenderEnvironment environment;
    environment.iconRoot = QString::fromStdString(tmp / "icons");
    environment.print = [&](std::string_view line) { printed.emplace_back(line); };
    const auto rendered = ReviewRenderer::renderAll(tmp / "out", environment);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().description(), "Missing bundle resource icon-16.");
    int renders = 0;
    for (const auto& entry : fs::directory_iterator(tmp / "out")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.ends_with(".png")) << name << " was left behind";
        EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << name;
        if (!name.starts_with("icon-")) ++renders;
    }
    EXPECT_EQ(renders, 196);
    EXPECT_TRUE(contents(renderTarget) == "not a picture") << "a render was written through a link";
    EXPECT_TRUE(contents(iconTarget) == "not an icon") << "an icon was written through a link";
    EXPECT_EQ(contents(tmp / "out/approval-dark@1x.png").substr(1, 3), "PNG");
    for (const char* size : {"1024", "128", "32"})
        EXPECT_EQ(contents(tmp / (std::string("out/icon-") + size + ".png")), size);
    EXPECT_FALSE(fs::exists(tmp / "out/icon-16.png"));
    EXPECT_TRUE(printed.empty());
}

} // namespace
} // namespace bw
