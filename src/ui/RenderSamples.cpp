/*
 * Fills two plans from what the model already holds, one from its selection and one from its
 * scans, then writes up the first as if it had been carried out. The plans and the status share a
 * single clock reading, so their times agree.
 */
#include "ui/RenderSamples.hpp"

#include "app/AppModel.hpp"
#include "preview/PreviewEngine.hpp"

namespace bw {
namespace {

Plan samplePlan(std::string id, Date now) {
    Plan plan;
    plan.id = std::move(id);
    plan.principal = Principal::gui;
    plan.action = CleanAction::trash;
    plan.createdAt = now;
    plan.expiresAt = now.adding(600);
    plan.state = PlanState::draft;
    return plan;
}

} // namespace

RenderSamples RenderSamples::build(const AppModel& base) {
    const Date now = PreviewEngine::now();

    Plan review = samplePlan("preview-review", now);
    review.spotIDs = base.selection().spotIDs;
    review.items = base.selection().items;
    review.upTo = base.selection().upTo;
    review.storedKind = PlanKind::standard;

    Plan icloud = samplePlan("preview-icloud-review", now);
    icloud.spotIDs = {"icloud.conflicts", "icloud.devfolders"};
    for (const auto& spot : icloud.spotIDs) {
        // A spot without a scan adds nothing, so the plan can hold fewer items than its spots
        // suggest, or none.
        const auto scan = base.scans().find(spot);
        if (scan == base.scans().end()) continue;
        for (const ScanItem& item : scan->second.items)
            if (item.selectable) icloud.items.push_back(item);
    }
    // Totalled from the items just copied, since these need not be part of the model's selection.
    icloud.upTo = PreviewEngine::tally(icloud.items).allocated;
    icloud.storedKind = PlanKind::icloudShared;

    PlanStatus status;
    status.planID = review.id;
    status.state = PlanState::done;
    for (const ScanItem& item : review.items) {
        ItemOutcome outcome;
        outcome.itemID = item.id;
        outcome.result = ItemResult::moved;
        outcome.bytes = item.size.allocated;
        status.outcomes.push_back(outcome);
    }
    status.movedToTrash = review.upTo;
    status.deleted = 0;
    status.finishedAt = now;
    VolumeStatus before = PreviewEngine::volume();
    // Dates the earlier volume reading 5 s before its own sample time, so before and after are
    // told apart by time.
    before.sampledAt = before.sampledAt.adding(-5);

    return RenderSamples{PreviewEngine::approval(), review, icloud,
                         CleanupResult(review, status, before, PreviewEngine::volume())};
}

} // namespace bw
