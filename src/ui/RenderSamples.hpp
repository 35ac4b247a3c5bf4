#pragma once
// The sample state of offscreen captures, built from a model made by
// AppModel::forRender() over the preview engine's sample machine: the
// agent's pending plan, a review plan of the model's selection, an iCloud
// Drive plan of the selectable iCloud items, and the result of applying the
// review plan. The screen gallery and the review renderer take their panels'
// inputs from here, so both draw the same state. Values only; nothing here
// changes the model.

#include "app/CleanupResult.hpp"
#include "model/Plan.hpp"

namespace bw {

class AppModel;

struct RenderSamples {
    Plan approvalPlan;           // the sample pending plan
    Plan reviewPlan;             // "preview-review": the model's selection
    Plan icloudPlan;             // "preview-icloud-review": kind icloudShared
    CleanupResult cleanupResult; // the review plan, every item moved

    static RenderSamples build(const AppModel& base);
};

} // namespace bw
