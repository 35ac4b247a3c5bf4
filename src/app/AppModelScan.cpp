// Scanning, the review of the selection, applying a plan, denying an agent's
// plan and putting an item back.

#include "app/AppModel.hpp"

namespace bw {

void AppModel::dismissReview() {
    if (!review_) return;
    std::string planID = review_->id;
    setReview(std::nullopt);
    auto keep = engine_;
    auto release = [keep, planID]() -> asio::awaitable<void> { co_await keep->releaseReviewPlan(planID); };
    onEngine<std::monostate>(
        [release = std::move(release)]() mutable -> asio::awaitable<std::monostate> {
            co_await release();
            co_return std::monostate{};
        },
        Answer<std::monostate>{});
}

} // namespace bw
