/*
 * Writes the review targets and settings tabs as PNG files and, as a separate job, measures
 * whether window contents fit their set sizes. A render run checks for a screen, registers the
 * fonts and makes the folder, then collects all targets in one list, writes them in order and
 * copies the icons. Each step returns its failure at once, so later steps can rely on the earlier
 * ones. Both jobs turn one RenderWorld between steps, which must outlive the models made on it.
 */
#include "ui/ReviewRenderer.hpp"

#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "app/Updates.hpp"
#include "preview/PreviewEngine.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/MainWindow.hpp"
#include "ui/RenderWorld.hpp"
#include "ui/ReviewTargets.hpp"
#include "ui/ScreenCapture.hpp"
#include "ui/SettingsWindow.hpp"
#include "ui/Theme.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <system_error>

// The icons are compiled into this static library: registered by hand.
static void initReviewIcons() { Q_INIT_RESOURCE(ReviewIcons); }

namespace bw {
namespace {

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

Failure<ReviewRenderError> failure(ReviewRenderError error) { return fail(std::move(error)); }

// ScreenCapture reports a failure as a sentence. Its one fixed bitmap sentence is recognised by
// its text; any other is taken for a file error and kept as the detail.
ReviewRenderError captureError(const QString& sentence) {
    if (sentence == QLatin1String(ScreenCapture::bitmapFailure)) return {ReviewRenderError::Kind::bitmap, {}};
    return {ReviewRenderError::Kind::file, utf8(sentence)};
}

// The settings window at each tab: its toolbar over the 780 × 474 content
// (offscreen there is no window frame to draw).
std::vector<ScreenCapture::Target> settingsTargets(AppModel& model, Updates& updates) {
    std::vector<ScreenCapture::Target> targets;
    for (const SettingsTab tab : allSettingsTabs) {
        const std::string_view stem = settingsTabStem(tab);
        targets.push_back({QStringLiteral("settings-") + QString::fromUtf8(stem.data(), static_cast<int>(stem.size())),
                           {SettingsWindow::contentSize.width(), 0},
                           [&model, &updates, tab](Appearance) {
                               return std::make_unique<SettingsWindow>(
                                   SettingsInputs{model, updates, DesktopActions::none(), true}, tab);
                           },
                           true});
    }
    return targets;
}

Result<void, ReviewRenderError> copyIcons(const QString& root, const QDir& folder) {
    initReviewIcons();
    for (const std::string_view size : ReviewRenderer::iconSizes) {
        const QString name = QStringLiteral("icon-") + QString::fromUtf8(size.data(), static_cast<int>(size.size()));
        QFile source(root + QLatin1Char('/') + name + QStringLiteral(".png"));
        // An absent icon is a resource failure naming it, such as "icon-1024"; one that exists but
        // does not open is a file failure with Qt's reason.
        if (!source.exists()) return failure({ReviewRenderError::Kind::resource, utf8(name)});
        if (!source.open(QIODevice::ReadOnly))
            return failure({ReviewRenderError::Kind::file,
                            utf8(QStringLiteral("Cannot read %1: %2.").arg(source.fileName(), source.errorString()))});
        const QByteArray bytes = source.readAll();
        if (auto failed = ScreenCapture::replaceFile(folder.filePath(name + QStringLiteral(".png")), bytes))
            return failure({ReviewRenderError::Kind::file, utf8(*failed)});
    }
    return {};
}

// Posted events and layout requests, for at most 10 ms.
void deliverLayout(RenderWorld& world) {
    // Settling comes first, since a model's answer can change widgets and so post the layout
    // requests sent next.
    world.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Ordered out on every return.
struct HiddenOnExit {
    QWidget& window;
    ~HiddenOnExit() { window.hide(); }
};

} // namespace

std::string ReviewRenderError::description() const {
    switch (kind) {
    case Kind::resource: return "Missing bundle resource " + detail + ".";
    case Kind::windowServer: return "A display server is required for offscreen rendering.";
    case Kind::fonts: return "Overpass fonts could not be registered.";
    case Kind::bitmap: return ScreenCapture::bitmapFailure;
    case Kind::file: return detail;
    }
    return detail;
}

void ReviewRenderer::printLine(std::string_view line) {
    // Written by length, because a string_view need not end in a null character.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool ReviewRenderer::hasWindowServer() {
    // The cast gives null without an application and for a plain QCoreApplication alike, and the
    // screen is then not asked for.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen();
}

Result<void, ReviewRenderError> ReviewRenderer::renderAll(const std::string& folder) {
    return renderAll(folder, ReviewRenderEnvironment{});
}

Result<void, ReviewRenderError> ReviewRenderer::renderAll(const std::string& folder,
                                                          const ReviewRenderEnvironment& environment) {
    if (!environment.hasWindowServer()) return failure({ReviewRenderError::Kind::windowServer, {}});
    if (!Theme::registerFonts()) return failure({ReviewRenderError::Kind::fonts, {}});
    std::error_code error;
    // Missing parents are made too, and a folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(
            {ReviewRenderError::Kind::file, "Cannot create the folder " + folder + ": " + error.message() + "."});
    const QString path = QFileInfo(QString::fromStdString(folder)).absoluteFilePath();

    // Declared before the targets, so it is destroyed after them: their models hold its executor.
    RenderWorld world;
    const auto targets = ReviewTargets::build(world);
    if (!targets) return failure({ReviewRenderError::Kind::resource, "Preview home map"});
    std::vector<ScreenCapture::Target> all = targets->targets();
    for (auto& tab : settingsTargets(targets->base(), targets->updates())) all.push_back(std::move(tab));
    for (const ScreenCapture::Target& target : all) {
        if (auto failed = ScreenCapture::write(path, target)) return fail(captureError(*failed));
        // Handles what the last view left queued before the next one is drawn.
        world.settle();
    }
    if (auto copied = copyIcons(environment.iconRoot, QDir(path)); !copied) return copied;
    // Each target gives four files, light and dark at two scales: 40 targets and 9 tabs make 49 *
    // 4 = 196, and the 4 icons bring it to 200.
    environment.print("Rendered " + std::to_string(all.size() * 4 + std::size(iconSizes)) + " PNGs in " + utf8(path));
    return {};
}

bool ReviewRenderer::checkWindowSizes(const std::function<void(QWidget&)>& afterShow) {
    RenderWorld world;
    const auto model = world.model();
    UpdateReport report;
    report.checkedAt = PreviewEngine::now();
    // A screen that grew with its rows instead of scrolling would need far more than the window's
    // height with 500 of them, and fail the check below.
    for (int i = 0; i < 500; ++i) {
        UpdateRow row("Apps", "App " + std::to_string(i), UpdateState::available);
        row.installed = "8.12.46";
        row.available = "8.12.47";
        report.rows.push_back(std::move(row));
    }
    model->setUpdateReport(std::move(report));
    Updates updates(UpdateFeedSettings{}, false, Updates::MakeBackend{});
    AppNavigation navigation(AppScreen::overview);
    MainWindow main(*model, navigation, AppActions{}, false);
    SettingsWindow settings(SettingsInputs{*model, updates, DesktopActions::none(), false}, SettingsTab::general);
    // Declared after both windows, so the guards run first and hide windows that still exist, on
    // the early returns as well.
    HiddenOnExit hideMain{main}, hideSettings{settings};

    // The content is exactly `size` and needs no more: a window given a
    // minimum size keeps it, so a screen that needs more would be cut off.
    const auto holds = [](QWidget* content, QSize size) {
        if (!content || content->size() != size) return false;
        const QSize needed = content->minimumSizeHint();
        return needed.width() <= size.width() && needed.height() <= size.height();
    };
    // Sets the content (the central area) to `size`, whatever the frame around it takes.
    const auto sizeContent = [&](QSize size) {
        main.resize(size);
        deliverLayout(world);
        // Adds what the frame took from the content. If 900 × 620 left a central widget of 900 ×
        // 592, the height asked for is now 620 + 620 - 592 = 648. The layout must be delivered
        // before this, or the central widget's size is out of date.
        main.resize(main.size() + size - main.centralWidget()->size());
        deliverLayout(world);
    };
    // Set before show(), so the window is laid out as a visible one without appearing on a
    // display.
    main.setAttribute(Qt::WA_DontShowOnScreen, true);
    main.show();
    sizeContent(MainWindow::minimumContentSize);
    const auto show = [&](AppScreen screen) {
        navigation.setScreen(screen);
        deliverLayout(world);
        // The hook finds the screen laid out, and the second delivery lays out whatever it added
        // before the size is measured.
        if (afterShow) afterShow(main);
        deliverLayout(world);
    };
    // The size is set once, before the loop, so a screen that pushes the window larger is caught
    // when it is measured.
    for (const AppScreen screen : AppScreens::allCases) {
        show(screen);
        if (!holds(main.centralWidget(), MainWindow::minimumContentSize)) return false;
    }
    const QSize wide(983, 683);
    sizeContent(wide);
    show(AppScreen::updates);
    if (!holds(main.centralWidget(), wide)) return false;

    settings.setAttribute(Qt::WA_DontShowOnScreen, true);
    // No size is set here: the settings window has to arrive at its content size by itself and
    // keep it through every tab.
    settings.show();
    for (const SettingsTab tab : allSettingsTabs) {
        settings.select(tab);
        deliverLayout(world);
        if (!holds(settings.centralWidget(), SettingsWindow::contentSize)) return false;
    }
    return true;
}

} // namespace bw
