#pragma once
// One paired computer: its name, free space, when it was last seen and last
// tried, the storage gauge, alerts and top process of its shared status, and
// why no fresh status is available. Full form on the Fleet screen (with
// "Remove computer" when a remove action is given), compact in the popover:
//
//     auto* row = new FleetRow({peer, model.now(), /*compact*/ true});
//     auto* full = new FleetRow({peer, model.now(), false, removing, status, [this, peer] { askToRemove(peer); }});
//
// What shows is presentFleetRow (FleetRowPresenter.hpp). Old figures are
// drawn in colours at the stale alpha, never through an opacity effect. The
// "Last tried" line is redrawn every second from `clock` while the row is
// visible; every other age is measured from `now`. setInputs renews the row
// in place (the Fleet screen keeps a row per computer across updates).

#include "model/FleetSummary.hpp"
#include "platform/Date.hpp"
#include "ui/FleetRowPresenter.hpp"
#include "ui/Themed.hpp"

#include <functional>
#include <optional>
#include <string>

class QTimer;
class QVBoxLayout;

namespace bw {

class ActionButton;
class IssueLabel;
class StorageGauge;
class StyledText;
struct TextStyle;

struct FleetRowInputs {
    FleetPeerStatus peer{};
    Date now{};
    bool compact = false;
    bool removing = false;                     // some removal runs: the button is off
    std::optional<std::string> removeStatus{}; // under the button
    std::function<void()> remove{};            // no button without it
    WallClock clock = systemWallClock();       // for the "Last tried" line
};

class FleetRow final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int tickMilliseconds = 1000;

    explicit FleetRow(FleetRowInputs inputs, QWidget* parent = nullptr);

    void setInputs(FleetRowInputs inputs);
    const FleetRowInputs& inputs() const { return inputs_; }
    const FleetRowPresentation& presentation() const { return shown_; }

    // What tests and screen readers reach (null when not shown).
    StyledText* label() const { return label_; }
    ActionButton* removeButton() const { return removeButton_; }
    StyledText* removeStatus() const { return removeStatus_; }
    StyledText* lastTried() const { return lastTried_; }
    IssueLabel* issue() const { return issue_; }
    StorageGauge* gauge() const { return gauge_; }
    QTimer* ticker() const { return ticker_; }
    // Every text the row shows, top to bottom.
    QStringList texts() const;

    // Redraws the "Last tried" line at the clock's time (the ticker's step).
    void tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void buildStandard(QVBoxLayout* column);
    void buildCondensed(QVBoxLayout* column);
    void refreshRemove();
    StyledText* text(const std::string& value, const TextStyle& style, double opacity, QWidget* parent);

    FleetRowInputs inputs_;
    FleetRowPresentation shown_;
    QVBoxLayout* outer_;
    QWidget* content_ = nullptr;
    QWidget* removeColumn_;
    ActionButton* removeButton_;
    StyledText* removeStatus_;
    StyledText* label_ = nullptr;
    StyledText* lastTried_ = nullptr;
    IssueLabel* issue_ = nullptr;
    StorageGauge* gauge_ = nullptr;
    QTimer* ticker_;
};

} // namespace bw
