// Clean up with its cards open, the cleanup review, its result, the approval
// panel and History, every name and path 1,000 characters without a break,
// at the main window's smallest content width: to look at how they wrap.
#include "../ui/LongSampleNames.hpp"
#include "app/ApprovalState.hpp"
#include "gallery/ScreenGallery.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/HistoryView.hpp"
#include "ui/MainView.hpp"
#include "ui/MainWindow.hpp"
#include "ui/ReclaimView.hpp"

#include <QVBoxLayout>

namespace bw::gallery {
namespace {

// The sidebar's share is taken off because these captures draw a screen without the window around
// it; at the full content width the text would wrap later than it does in the smallest window.
constexpr int screenWidth = MainWindow::minimumContentSize.width() - MainView::sidebarWidth;

// Works on its own copy, so the sample plans that other captures draw keep their short names. Just
// the name and the displayed path of each item change; an empty plan comes back as it was.
Plan withLongNames(Plan plan) {
    for (ScanItem& item : plan.items) {
        item.name = test::unbrokenName();
        item.displayPath = test::unbrokenPath();
    }
    return plan;
}

// Holds the approval state as a member, because the view is drawn after the constructor has
// returned and a local state would be gone by then.
class LongApproval final : public QWidget {
public:
    explicit LongApproval(GalleryFixtures& f) {
        state_.setArmed(true);
        state_.updateQueue(1, 1);
        const Plan plan = withLongNames(f.samples.approvalPlan);
        // The spots are asked for with the untouched sample plan, while the view shows the
        // lengthened copy.
        auto* view = new ApprovalView(
            {plan, true, f.base.approvalSpots(f.samples.approvalPlan), f.base.backup(), f.base.now(), false}, state_,
            [] {}, [] {}, this);
        auto* layout = new QVBoxLayout(this);
        // A layout's default margins would narrow the view below the size the capture asks for.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }

private:
    ApprovalState state_;
};

// The outer function only lists the targets; each widget is built when its own function is called.
// Those functions hold the fixtures by reference, so the fixtures must outlive the list.
const GalleryRegistration longNameCaptures{
    "long-names", [](GalleryFixtures& f) {
        return std::vector<ScreenCapture::Target>{
            {QStringLiteral("long-names-reclaim"),
             {screenWidth, 1800},
             [&f](Appearance) {
                 // A model of its own takes the long names, since the base model is shared with
                 // other captures.
                 AppModel& model = f.newModel();
                 test::giveLongNames(model);
                 // The set holds the ids of the cards to show open.
                 return std::make_unique<ReclaimView>(model, AppActions{}, DesktopActions::none(),
                                                      std::set<std::string>{"xcode.deriveddata", "icloud.conflicts",
                                                                            "files.downloads.old", "brew.cleanup"});
             }},
            {QStringLiteral("long-names-review"),
             {CleanupReview::width, 0},
             [&f](Appearance) {
                 CleanupReviewInputs in{
                     withLongNames(f.samples.reviewPlan), false, true, f.base.backup(), f.base.now(), false, {}};
                 // A fixed answer keeps the picture the same on a machine where a screen reader is
                 // running. The hold's render progress stays unset here.
                 in.hold.screenReader = [] { return false; };
                 return std::make_unique<CleanupReview>(
                     std::move(in), [] {}, [] {});
             }},
            {QStringLiteral("long-names-result"),
             {CleanupResultView::width, 0},
             [&f](Appearance) {
                 // The result is copied before its plan is replaced, which leaves the shared
                 // sample as it was.
                 CleanupResult result = f.samples.cleanupResult;
                 result.plan = withLongNames(result.plan);
                 return std::make_unique<CleanupResultView>(result, true, DesktopActions::none(), [] {});
             }},
            {QStringLiteral("long-names-approval"), ApprovalView::minimumSize,
             [&f](Appearance) { return std::make_unique<LongApproval>(f); }},
            {QStringLiteral("long-names-history"),
             {screenWidth, MainWindow::minimumContentSize.height()},
             [&f](Appearance) {
                 AppModel& model = f.newModel();
                 // The entries are edited in a separate list and handed back whole; apart from the
                 // path, each entry keeps its values.
                 std::vector<JournalEntry> entries = model.history();
                 for (JournalEntry& e : entries) e.displayPath = test::unbrokenPath();
                 model.setHistory(entries);
                 return std::make_unique<HistoryView>(model);
             }},
        };
    }};

} // namespace
} // namespace bw::gallery
