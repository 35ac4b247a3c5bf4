#pragma once
// The Clean up screen: every cleanup spot in its group, each a card with its
// size, class badge and, where its items rebuild themselves, a checkbox that
// ticks them all; an open card shows the spot's details and items with their
// own checkboxes; the bottom bar sums up the selection and asks the model
// for a review with "Move to Trash...". Eligibility, the selection and its
// size are the model's: the screen draws them and calls setSelected,
// toggleRegenerableItems and prepareTrash. Texts and rules come from the
// Reclaim presenter.
//
//     new ReclaimView(model, actions, desktop);                           // the main window
//     new ReclaimView(model, {}, DesktopActions::none(), {"icloud.conflicts"}, SpotGroup::devAndICloud);
//
// `actions` gives the scan button its commands and "Choose project folders"
// its projectSettings; `desktop` shows items in the file manager, copies and
// hands commands to a terminal (nothing is ever run). `expanded` lists the
// cards that start open; `onlyGroup` limits the screen to one group. Which
// cards are open, which lists are shown in full and which groups show their
// empty spots live as long as the view.

#include "app/AppActions.hpp"
#include "ui/ReclaimPresenter.hpp"
#include "ui/Themed.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;

namespace bw {

class ActionButton;
class AppModel;
class DesktopActions;
class ScreenPage;
class StyledText;

class ReclaimView final : public ThemedWidget {
    Q_OBJECT
public:
    ReclaimView(AppModel& model, AppActions actions, DesktopActions& desktop, std::set<std::string> expanded = {},
                std::optional<SpotGroup> onlyGroup = std::nullopt, QWidget* parent = nullptr);
    ~ReclaimView() override;

    // View state, for hosts and tests.
    const std::set<std::string>& expanded() const { return expanded_; }
    const std::set<std::string>& fullLists() const { return fullLists_; }
    const std::optional<std::string>& projectSettingsSource() const { return projectSettingsSource_; }
    // The button that opens or closes a spot's card; null for a spot not listed.
    QAbstractButton* cardButton(const std::string& spotID) const;
    ActionButton* moveButton() const { return move_; }
    const Reclaim::BottomBar& bottom() const { return bottom_; }
    ScreenPage* page() const { return page_; }

private:
    class SpotCard;
    friend class SpotCard;

    void rebuild();
    void refreshSelection();
    void refreshBottom();
    void toggleCard(const std::string& spotID);
    void settingsChanged();
    // Scrolls so the group's empty-locations button stands `viewportY` from
    // the top of the view, where the pressed one stood.
    void keepUnderPointer(SpotGroup group, int viewportY);

    AppModel& model_;
    AppActions actions_;
    DesktopActions& desktop_;
    std::set<std::string> expanded_;
    std::optional<SpotGroup> onlyGroup_;
    std::set<std::string> fullLists_;
    std::set<SpotGroup> groupsShowingEmpty_;
    std::optional<std::string> projectSettingsSource_;
    std::vector<std::string> lastRoots_;
    std::map<std::string, SpotCard*> cards_;
    std::map<SpotGroup, ActionButton*> emptyToggles_;
    ScreenPage* page_;
    QWidget* header_ = nullptr;
    bool headerProminent_ = false;
    StyledText* headline_;
    StyledText* countLine_;
    ActionButton* move_;
    Reclaim::BottomBar bottom_;
};

} // namespace bw
