/*
 * Makes one fixture model for each state to be drawn, and a list of named targets whose factories
 * create a new widget over that state each time they are called. build() prepares the models and
 * samples first and calls addTargets() last, because the factories bind to the objects that exist
 * by then. Replacing a model afterwards would leave its targets with a dangling reference, and the
 * targets can be used only while the ReviewTargets object lives. Some state is shared: several
 * targets draw the base model, so a widget that changed it would alter later pictures.
 */
#include "ui/ReviewTargets.hpp"

#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "app/AppScreen.hpp"
#include "app/PreviewFleetModel.hpp"
#include "app/Updates.hpp"
#include "preview/PreviewEngine.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/BackupCard.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/HomeFootprintView.hpp"
#include "ui/MainView.hpp"
#include "ui/MenuPopoverView.hpp"
#include "ui/OnboardingView.hpp"
#include "ui/OverviewView.hpp"
#include "ui/PairingSheets.hpp"
#include "ui/ReclaimView.hpp"
#include "ui/RenderStates.hpp"
#include "ui/RenderWorld.hpp"

#include <QVBoxLayout>

namespace bw {
namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<int>(value.size())); }

// The main window's content on one screen, as review images show it: its
// own navigation, no shell behind the actions, under a 28-pixel title bar.
class MainViewHost final : public QWidget {
public:
    MainViewHost(AppModel& model, AppScreen screen) : navigation_(screen) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MainView(model, navigation_, AppActions{}, DesktopActions::none(),
                                       {.reviewRender = true, .titleBarInset = 28}));
    }

private:
    AppNavigation navigation_;
};

// A widget padded by `margin` on every edge.
std::unique_ptr<QWidget> padded(QWidget* content, int margin) {
    auto holder = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(margin, margin, margin, margin);
    // Adding the content to the layout makes the holder its parent, so the returned pointer owns
    // both.
    layout->addWidget(content);
    return holder;
}

// A model updated through `change`, then settled.
std::unique_ptr<AppModel> changed(RenderWorld& world, const std::function<void(AppModel&)>& change) {
    // The model comes back settled, so its own first answers cannot land on top of the change. The
    // second settle handles what the change itself set off.
    auto model = world.model();
    change(*model);
    world.settle();
    return model;
}

} // namespace

// Defined here, where AppModel is a complete type, as deleting the models requires.
ReviewTargets::~ReviewTargets() = default;

std::string ReviewTargets::pairingCode() {
    // Built from constants alone, so the picture shows the same code on each run.
    return std::string("bw1:") + PreviewFleetModel::codeHost + ":47610:preview:" + std::string(52, 'A');
}

std::unique_ptr<QWidget> ReviewTargets::mainWindow(AppModel& model, AppScreen screen) {
    return std::make_unique<MainViewHost>(model, screen);
}

std::unique_ptr<QWidget> ReviewTargets::overviewScreen(AppModel& model) {
    return std::make_unique<OverviewView>(model, AppActions{}, DesktopActions::none(), [] {});
}

std::unique_ptr<ReviewTargets> ReviewTargets::build(RenderWorld& world) {
    // The constructor is private, which make_unique cannot reach.
    std::unique_ptr<ReviewTargets> t(new ReviewTargets);
    // Made first, since the samples below are taken from its selection and scans.
    t->base_ = world.model();
    // Never started: no updater, no feed read.
    t->updates_ = std::make_unique<Updates>(UpdateFeedSettings{}, false, Updates::MakeBackend{});
    t->samples_ = RenderSamples::build(*t->base_);

    t->emptySelection_ = changed(world, [](AppModel& m) {
        // Walks a copy of the selected ids, because setSelected() changes the selection during the
        // loop.
        for (const std::string& id : AppModel::TextSet(m.selectedIDs())) m.setSelected(id, false);
    });
    t->armed_.setArmed(true);
    // Both states get the same queue figures, so the setArmed() call above is the one thing done
    // differently to them.
    for (ApprovalState* state : {&t->armed_, &t->unarmed_}) state->updateQueue(1, 3);

    t->neverScanned_ = changed(world, &RenderStates::neverScanned);
    t->scanning_ = changed(world, &RenderStates::scanning);
    t->stale_ = changed(world, &RenderStates::stale);
    t->unknownSpace_ = changed(world, &RenderStates::unknownSpace);
    t->failedScan_ =
        changed(world, [](AppModel& m) { m.setErrorMessage("Brimwell could not finish the scan. Try again."); });
    t->sharingOff_ =
        changed(world, [](AppModel& m) { m.updateSettings([](BWSettings& s) { s.setFleetSharing(false); }); });
    t->waiting_ = changed(world, [](AppModel& m) { m.suspendSampling(); });
    t->updatesModel_ =
        changed(world, [](AppModel& m) { m.setUpdateReport(PreviewEngine::upToDateReport(PreviewEngine::now())); });

    const auto& disk = t->base_->disk();
    // The home map is a changed copy of the base model's overview. Without one the whole build is
    // given up, and everything made so far is freed with `t`.
    if (!disk || !disk->overview) return nullptr;
    DiskOverview map = *disk->overview;
    const Coverage partial{false, {SkipCount{SkipReason::tooMany, 1}}};
    // Marks every other folder among the first five as partly read. The bound skips the ones that
    // are not there: with three folders, only 0 and 2 are marked.
    for (std::size_t i : {0u, 2u, 4u})
        if (i < map.homeFolders.size()) map.homeFolders[i].coverage = partial;
    // These four are fully read, so the map shows complete and partial folders side by side.
    for (const char* name : {".cache", ".cargo", "Movies", "Public"})
        map.homeFolders.push_back({name, SizeTally{100'000'000, 0, 0}, Coverage::full()});
    // Three skips for the whole home, matching the one skip on each of the three folders marked
    // above when there are at least five.
    map.homeCoverage = Coverage{false, {SkipCount{SkipReason::tooMany, 3}}};
    t->homeMap_ = std::move(map);

    // Last, because the targets take references to the models as they stand now.
    t->addTargets();
    return t;
}

void ReviewTargets::addTargets() {
    using Target = ScreenCapture::Target;
    // The model is captured by reference and the screen by value, so the target depends on the
    // model alone after this function returns.
    const auto window = [](QString stem, QSize size, AppModel& model, AppScreen screen) {
        return Target{std::move(stem), size, [&model, screen](Appearance) { return mainWindow(model, screen); }};
    };
    struct Screen {
        AppScreen screen;
        int height;
    };
    const Screen screens[] = {{AppScreen::overview, 1510}, {AppScreen::reclaim, 1320}, {AppScreen::watch, 1000},
                              {AppScreen::fixes, 1030},    {AppScreen::apps, 805},     {AppScreen::updates, 870},
                              {AppScreen::fleet, 950},     {AppScreen::history, 805}};
    // The outer loop puts all full-size screens before all minimum ones. The fleet screen is drawn
    // at 1110 × 950 in the first pass and at 900 × 620, with "-min" after its name, in the second,
    // where the listed heights are not used.
    for (const bool minimum : {false, true}) {
        for (const Screen& s : screens) {
            const QString stem =
                text(AppScreens::rawValue(s.screen)).toLower() + (minimum ? QStringLiteral("-min") : QString());
            targets_.push_back(window(stem, minimum ? QSize(900, 620) : QSize(1110, s.height), *base_, s.screen));
        }
    }

    // Returns a factory that refers to the plan instead of copying it, so pass only plans kept in
    // samples_; a temporary would be gone when the factory runs. `hold` is copied.
    const auto review = [this](const Plan& plan, std::optional<double> hold) {
        return [this, &plan, hold](Appearance) -> std::unique_ptr<QWidget> {
            CleanupReviewInputs in{plan, false, true, base_->backup(), base_->now(), true, {}};
            // A number fixes the hold's progress for the picture; nullopt leaves it unset.
            in.hold.renderProgress = hold;
            // Answers no whatever the machine is running, so a screen reader in use does not
            // affect the image.
            in.hold.screenReader = [] { return false; };
            return std::make_unique<CleanupReview>(
                std::move(in), [] {}, [] {});
        };
    };
    // The state is used by reference, so it has to be a member such as armed_. The plan and the
    // spots are looked up when the factory runs.
    const auto approval = [this](ApprovalState& state) {
        return [this, &state](Appearance) -> std::unique_ptr<QWidget> {
            const Plan& plan = samples_->approvalPlan;
            return std::make_unique<ApprovalView>(
                ApprovalViewInputs{plan, true, base_->approvalSpots(plan), base_->backup(), base_->now(), true}, state,
                [] {}, [] {});
        };
    };

    targets_.push_back({QStringLiteral("home-map-partial-min"), {671, 0}, [this](Appearance) {
                            return std::make_unique<HomeFootprintView>(homeMap_);
                        }});
    targets_.push_back(window(QStringLiteral("updates-clean-min"), {900, 620}, *updatesModel_, AppScreen::updates));
    targets_.push_back(
        window(QStringLiteral("overview-never-scanned"), {1110, 865}, *neverScanned_, AppScreen::overview));
    targets_.push_back(window(QStringLiteral("overview-scanning"), {1110, 1510}, *scanning_, AppScreen::overview));
    targets_.push_back(window(QStringLiteral("overview-stale"), {1110, 1510}, *stale_, AppScreen::overview));
    targets_.push_back(window(QStringLiteral("overview-unknown"), {1110, 1510}, *unknownSpace_, AppScreen::overview));
    targets_.push_back(window(QStringLiteral("overview-error"), {1110, 1560}, *failedScan_, AppScreen::overview));
    targets_.push_back(window(QStringLiteral("fleet-sharing-off"), {1110, 805}, *sharingOff_, AppScreen::fleet));
    targets_.push_back(window(QStringLiteral("watch-waiting"), {1110, 805}, *waiting_, AppScreen::watch));
    // Takes the same model, screen and size as the full-size watch target, under a name of its
    // own.
    targets_.push_back(window(QStringLiteral("memory"), {1110, 1000}, *base_, AppScreen::watch));
    targets_.push_back({QStringLiteral("backup-card"), {640, 0}, [this](Appearance) {
                            return padded(new BackupCard(*base_, DesktopActions::none()), 20);
                        }});
    // Uses the model with nothing selected, limited to the two spots that the iCloud plan draws
    // its items from.
    targets_.push_back({QStringLiteral("dev-and-icloud"), {1000, 1240}, [this](Appearance) {
                            return std::make_unique<ReclaimView>(
                                *emptySelection_, AppActions{}, DesktopActions::none(),
                                std::set<std::string>{"icloud.conflicts", "icloud.devfolders"},
                                SpotGroup::devAndICloud);
                        }});
    // The two hold pictures share one plan and differ in the progress: 0.58 here, unset in the
    // next.
    targets_.push_back({QStringLiteral("icloud-hold"), {600, 0}, review(samples_->icloudPlan, 0.58)});
    targets_.push_back({QStringLiteral("icloud-hold-ready"), {600, 0}, review(samples_->icloudPlan, std::nullopt)});
    targets_.push_back({QStringLiteral("approval"), {720, 850}, approval(armed_)});
    targets_.push_back({QStringLiteral("approval-unarmed"), {720, 850}, approval(unarmed_)});
    targets_.push_back({QStringLiteral("popover"), {345, 0}, [this](Appearance) {
                            return std::make_unique<MenuPopoverView>(*base_, AppActions{});
                        }});
    targets_.push_back({QStringLiteral("cleanup-review"), {600, 0}, review(samples_->reviewPlan, std::nullopt)});
    targets_.push_back({QStringLiteral("cleanup-result"), {600, 0}, [this](Appearance) {
                            return std::make_unique<CleanupResultView>(samples_->cleanupResult, true,
                                                                       DesktopActions::none(), [] {});
                        }});
    targets_.push_back({QStringLiteral("fleet-add-mac"), {500, 0}, [this](Appearance) {
                            return std::make_unique<AddComputerView>(
                                *base_, nullptr, [] {}, [] {});
                        }});
    // Captures nothing: the code is made inside the factory and needs no sample state.
    targets_.push_back({QStringLiteral("fleet-pairing"), {530, 0}, [](Appearance) {
                            PairingCode code;
                            code.value = QString::fromStdString(pairingCode());
                            return std::make_unique<PairingCodeView>(code, DesktopActions::none(), [] {});
                        }});
    // Names count from 1 and steps from 0, so step 0 is "onboarding-1". The step is copied into
    // the factory, which runs after the loop has ended.
    for (int step = 0; step < 3; ++step)
        targets_.push_back({QStringLiteral("onboarding-%1").arg(step + 1), {490, 0}, [this, step](Appearance) {
                                return std::make_unique<OnboardingView>(*base_, DesktopActions::none(), step, true);
                            }});
    // Runs once the list is complete and compares whole stems, so "fleet-sharing-off" gets false
    // while "fleet" and "fleet-min" get true. A screen whose stem changes has to be changed here
    // too, or it loses the flag without an error.
    for (Target& target : targets_) {
        target.active = target.stem == QLatin1String("fleet") || target.stem == QLatin1String("reclaim") ||
                        target.stem == QLatin1String("fleet-min") || target.stem == QLatin1String("reclaim-min");
    }
}

} // namespace bw
