// The review renderer's failures in process: without a screen nothing is
// written, and a missing icon stops the run after every render was written.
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

TEST(ReviewRenderer, AMissingIconStopsTheRunAfterEveryRender) {
    test::WidgetTestApp app;
    test::TempDir tmp;
    for (const char* size : {"1024", "128", "32"}) tmp.write(std::string("icons/icon-") + size + ".png", size);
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
        if (!name.starts_with("icon-")) ++renders;
    }
    EXPECT_EQ(renders, 196);
    for (const char* size : {"1024", "128", "32"})
        EXPECT_EQ(contents(tmp / (std::string("out/icon-") + size + ".png")), size);
    EXPECT_FALSE(fs::exists(tmp / "out/icon-16.png"));
    EXPECT_TRUE(printed.empty());
}

} // namespace
} // namespace bw
