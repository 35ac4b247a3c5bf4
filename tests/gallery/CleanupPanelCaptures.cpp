// The cleanup review (plain and iCloud Drive, held at 0.58 and ready), its
// result and the agent approval panel (armed and not), from the sample state.
#include "app/ApprovalState.hpp"
#include "gallery/ScreenGallery.hpp"
#include "ui/ApprovalView.hpp"
#include "ui/CleanupResultView.hpp"
#include "ui/CleanupReview.hpp"
#include "ui/DesktopActions.hpp"

#include <QVBoxLayout>

namespace bw::gallery {
namespace {

// A review of `plan` as the renderer draws it: preview data, the base
// model's backup and clock, a local snapshot listed.
std::unique_ptr<QWidget> review(GalleryFixtures& f, const Plan& plan, std::optional<double> hold) {
    CleanupReviewInputs in{plan, false, true, f.base.backup(), f.base.now(), true, {}};
    in.hold.renderProgress = hold;
    in.hold.screenReader = [] { return false; };
    return std::make_unique<CleanupReview>(
        std::move(in), [] {}, [] {});
}

// An approval view that owns its state (armed or not, 1 of 3).
class ApprovalCapture final : public QWidget {
public:
    ApprovalCapture(GalleryFixtures& f, bool armed) {
        state_.setArmed(armed);
        state_.updateQueue(1, 3);
        const Plan& plan = f.samples.approvalPlan;
        auto* view = new ApprovalView(
            {plan, true, f.base.approvalSpots(plan), f.base.backup(), f.base.now(), true}, state_, [] {}, [] {}, this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }

private:
    ApprovalState state_;
};

const GalleryRegistration cleanupPanels{
    "cleanup-panels", [](GalleryFixtures& f) {
        return std::vector<ScreenCapture::Target>{
            {QStringLiteral("icloud-hold"),
             {600, 0},
             [&f](Appearance) { return review(f, f.samples.icloudPlan, 0.58); }},
            {QStringLiteral("icloud-hold-ready"),
             {600, 0},
             [&f](Appearance) { return review(f, f.samples.icloudPlan, std::nullopt); }},
            {QStringLiteral("approval"),
             {720, 850},
             [&f](Appearance) { return std::make_unique<ApprovalCapture>(f, true); }},
            {QStringLiteral("approval-unarmed"),
             {720, 850},
             [&f](Appearance) { return std::make_unique<ApprovalCapture>(f, false); }},
            {QStringLiteral("cleanup-review"),
             {600, 0},
             [&f](Appearance) { return review(f, f.samples.reviewPlan, std::nullopt); }},
            {QStringLiteral("cleanup-result"),
             {600, 0},
             [&f](Appearance) {
                 return std::make_unique<CleanupResultView>(f.samples.cleanupResult, true, DesktopActions::none(),
                                                            [] {});
             }},
        };
    }};

} // namespace
} // namespace bw::gallery
