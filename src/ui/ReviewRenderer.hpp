#pragma once
// `Brimwell --render-ui <folder>`: review images of every screen, sheet,
// panel, card and settings tab, drawn from the preview engine's sample
// machine (ui/ReviewTargets.hpp) light and dark at 1x and 2x on Qt's
// offscreen platform, never touching a display, the live engine, the user's
// settings or the network. Also the window-size check of `--selftest`.
// Interface thread only; needs a QApplication.

#include "platform/Result.hpp"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace bw {

struct ReviewRenderError {
    enum class Kind {
        resource,     // `detail` names the missing resource
        windowServer, // Qt has no screen
        fonts,        // the theme's fonts did not register
        bitmap,       // a view had no height or could not be encoded
        file,         // `detail` is the file system's sentence
    };
    Kind kind = Kind::bitmap;
    std::string detail{};

    std::string description() const;
    friend bool operator==(const ReviewRenderError&, const ReviewRenderError&) = default;
};

struct ReviewRenderEnvironment;

struct ReviewRenderer {
    // The file names of the review icons, in copying order.
    static constexpr std::string_view iconSizes[] = {"1024", "128", "32", "16"};

    // Qt reports a screen (the offscreen platform has one).
    static bool hasWindowServer();

    // Renders every target and settings tab into `folder` (made with its
    // parents), copies the four icons and prints "Rendered 200 PNGs in "
    // and the folder's absolute path. The first failure ends the run; what
    // was written stays.
    static Result<void, ReviewRenderError> renderAll(const std::string& folder);
    static Result<void, ReviewRenderError> renderAll(const std::string& folder,
                                                     const ReviewRenderEnvironment& environment);

    // The main window's content keeps exactly 900 × 620 on each of the eight
    // screens and 983 × 683 on Updates with 500 rows; the settings window's
    // content keeps 780 × 474 on each tab. `afterShow` runs after each main
    // window screen is shown (tests use it to add an unruly screen).
    static bool checkWindowSizes(const std::function<void(QWidget& window)>& afterShow = {});

    // One line on standard output.
    static void printLine(std::string_view line);
};

// What a run reads and writes besides the folder; tests replace parts.
struct ReviewRenderEnvironment {
    std::function<bool()> hasWindowServer = &ReviewRenderer::hasWindowServer;
    QString iconRoot = QStringLiteral(":/ReviewIcons");
    std::function<void(std::string_view)> print = &ReviewRenderer::printLine;
};

} // namespace bw
