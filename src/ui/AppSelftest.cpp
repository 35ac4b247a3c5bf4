#include "ui/AppSelftest.hpp"

#include "app/AlertRule.hpp"
#include "app/Display.hpp"
#include "app/GaugeSegments.hpp"
#include "spots/SpotCatalog.hpp"
#include "ui/HomeFootprintView.hpp"
#include "ui/HomeMapLayout.hpp"
#include "ui/Theme.hpp"

#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace bw {
namespace {

HomeMapLayout layOut(const std::vector<std::int64_t>& sizes) {
    std::vector<HomeFootprint> folders;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        folders.push_back({std::to_string(i), SizeTally{sizes[i], 0, 0}, Coverage::full()});
    }
    return HomeMapLayout(folders, {620, 146});
}

bool sideTilesReadable(const HomeMapLayout& layout) {
    return std::all_of(layout.side.begin(), layout.side.end(),
                       [](const HomeMapLayout::Tile& t) { return t.length >= HomeMapLayout::minimumHeight; });
}

// The interface's checks run where the interface does: on the application's
// thread, or on the only thread there is before an application exists.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// On the running application when it draws; otherwise on an offscreen one
// of its own, made for this check and gone after it.
bool fontsRegister() {
    if (!onMainThread()) return false;
    if (auto* app = QCoreApplication::instance()) {
        return qobject_cast<QGuiApplication*>(app) && Theme::registerFonts();
    }
    static int argc = 3;
    static char name[] = "Brimwell";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    argc = 3;
    const auto app = std::make_unique<QGuiApplication>(argc, argv);
    return Theme::registerFonts();
}

bool homeMapLowerBounds() {
    if (!onMainThread()) return false;
    const std::string b = Display::bytes(719'000'000'000);
    const HomeFootprint unknown{"Unknown", SizeTally{0, 0, 0}, Coverage{false, {}}};
    return HomeFootprintView::summary(719'000'000'000, false, 0) == b + " measured" &&
           HomeFootprintView::summary(719'000'000'000, true, 3) == "At least " + b + " measured. 3 folders did not finish." &&
           HomeFootprintView::size(unknown) == "Unknown (partial)";
}

bool gaugeIndependentOfReclaimable() {
    const GaugeSegments g(1000, 100, 140);
    return g.used == 0.76 && g.occupied == 0.9;
}

bool gaugeClampsHatch() {
    const GaugeSegments g(1000, 900, 1000);
    return g.used == 0 && g.occupied == 0.1;
}

bool groupHeadersReadable() {
    for (const SpotGroup group : {SpotGroup::developer, SpotGroup::apps, SpotGroup::system, SpotGroup::files,
                                  SpotGroup::devAndICloud}) {
        const std::string name = Display::spotGroup(group);
        const bool upper = !name.empty() && std::isupper(static_cast<unsigned char>(name.front()));
        if (!upper && !name.starts_with("iCloud")) return false;
    }
    return Display::spotGroup(SpotGroup::files) == "Files";
}

bool memoryInBinaryUnits() {
    return Display::memory(34'359'738'368) == "32 GB" && Display::memory(1'073'741'824) == "1 GB";
}

bool unavailableNeverZero() { return Display::size(SizeTally{0, 0, 0}, true) == "Unknown (partial)"; }

bool iCloudBadges() {
    const SpotDefinition* conflicts = SpotCatalog::find("icloud.conflicts");
    const SpotDefinition* devFolders = SpotCatalog::find("icloud.devfolders");
    const SpotDefinition* gitEvicted = SpotCatalog::find("icloud.gitevicted");
    if (!conflicts || !devFolders || !gitEvicted) return false;
    return conflicts->info.spotClass == SpotClass::report && devFolders->info.spotClass == SpotClass::report &&
           Display::spotBadge(conflicts->info, std::nullopt) == SpotClass::review &&
           Display::spotBadge(devFolders->info, std::nullopt) == SpotClass::review &&
           Display::spotBadge(gitEvicted->info, std::nullopt) == SpotClass::report;
}

bool unknownVolumeHasNoSegments() {
    const GaugeSegments empty(0, 0, 1);
    const GaugeSegments negative(1000, -1, 1);
    return !empty.isKnown && !negative.isKnown && negative.occupied == 0;
}

bool sixHourCooldown() {
    const Date now = Date::now();
    return !AlertRule::canNotify(now.adding(-21'599), now) && AlertRule::canNotify(now.adding(-21'600), now);
}

} // namespace

bool AppSelftest::homeMapLayout() {
    const HomeMapLayout folds = layOut({42, 24, 12, 9, 5, 4, 3, 1, 0});
    std::vector<std::string> folded;
    for (const auto& f : folds.folded) folded.push_back(f.name);
    if (folds.side.size() != 2 || folded != std::vector<std::string>{"4", "5", "6", "7", "8"} ||
        !sideTilesReadable(folds) || folds.foldedHeight < HomeMapLayout::minimumHeight) {
        return false;
    }
    const HomeMapLayout narrow = layOut({93, 5, 2});
    if (narrow.main.size() != 1 || !narrow.side.empty() || narrow.sideWidth != 64 || narrow.folded.size() != 2) {
        return false;
    }
    const HomeMapLayout sorted = layOut({40, 12, 20, 18, 4, 3, 3});
    return sorted.foldedHeight >= HomeMapLayout::minimumHeight && sideTilesReadable(sorted);
}

std::vector<SelftestCheck> AppSelftest::checks() {
    return {
        {"App registers bundled Overpass fonts", fontsRegister},
        {"The home map folds small tiles and keeps its side column readable", &AppSelftest::homeMapLayout},
        {"The home map names incomplete measurements as lower bounds", homeMapLowerBounds},
        {"Gauge keeps Available independent of reclaimable", gaugeIndependentOfReclaimable},
        {"Gauge clamps the hatch to occupied space", gaugeClampsHatch},
        {"Clean up group headers use display names, not API ids", groupHeadersReadable},
        {"Memory uses binary units like Activity Monitor", memoryInBinaryUnits},
        {"Unavailable reads never render as zero", unavailableNeverZero},
        {"iCloud badges reflect selectable locations without changing their stored classes", iCloudBadges},
        {"Unknown volume has no gauge segments", unknownVolumeHasNoSegments},
        {"App alert notifications have a six-hour cooldown", sixHourCooldown},
    };
}

} // namespace bw
