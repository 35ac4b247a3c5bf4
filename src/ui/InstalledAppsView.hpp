#pragma once
// The Apps screen: the installed applications with version, last opened date
// and size; for the selected one its path, signer, the folders it may leave
// behind, and "Move app to Trash", which opens the removal review in a sheet.
//
//     auto* apps = new InstalledAppsView(model, desktop);
//
// When first shown it loads the inventory if the model has none and selects
// the first application. Leftovers are asked of the model for each selection;
// an answer for an earlier selection is dropped. A dropped application
// bundle selects it. Built afresh each time the screen is shown; selection,
// leftovers and the open review die with it. Interface thread only.

#include "app/AppModel.hpp"
#include "ui/InstalledAppsPresenter.hpp"
#include "ui/Sheet.hpp"
#include "ui/Themed.hpp"

#include <QPointer>

#include <cstdint>
#include <optional>

class QAbstractButton;
class QBoxLayout;
class QVBoxLayout;

namespace bw {

class Card;
class DesktopActions;
class Spinner;
class StyledText;

class InstalledAppsView final : public ThemedWidget {
    Q_OBJECT
public:
    InstalledAppsView(AppModel& model, DesktopActions& desktop, QWidget* parent = nullptr);

    const AppSelection& selection() const { return selection_; }
    void select(AppSelection key);
    const std::optional<LeftoversAnswer>& leftovers() const { return leftovers_; }
    // What the screen shows now (for tests and screen readers).
    const AppsHeader& header() const { return header_; }
    const std::optional<AppDetails>& details() const { return details_; }
    bool sideBySide() const { return sideBySide_; }
    QAbstractButton* refreshButton() const { return refresh_; }
    QAbstractButton* openTrashButton() const { return openTrash_; }
    QAbstractButton* moveButton() const { return move_; }
    QAbstractButton* rowButton(int index) const;
    QAbstractButton* revealButton(int index) const;
    Sheet* reviewSheet() const { return sheet_; }
    const std::optional<AppTrashReview>& review() const { return review_; }

    // Shows the removal review in a sheet, as the model's answer to "Move app
    // to Trash" does.
    void openReview(AppTrashReview review);
    // As the removal review's buttons do.
    void cancelReview();
    void confirmReview();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AppsInputs inputs() const;
    void appeared();
    void startLeftovers();
    void inventoryChanged();
    void rebuild();
    void arrange(bool force);
    Card* listCard();
    Card* detailsCard(const InstalledApp& app);
    void moveToTrash(const InstalledApp& app);

    AppModel& model_;
    DesktopActions& desktop_;
    AppSelection selection_;
    std::optional<LeftoversAnswer> leftovers_;
    std::uint64_t leftoversGeneration_ = 0;
    std::optional<AppTrashReview> review_;
    bool appeared_ = false;

    AppsHeader header_;
    std::optional<AppDetails> details_;
    bool sideBySide_ = true;
    QAbstractButton* refresh_ = nullptr;
    QAbstractButton* openTrash_ = nullptr;
    QAbstractButton* move_ = nullptr;
    Spinner* loading_ = nullptr;
    StyledText* partial_ = nullptr;
    StyledText* empty_ = nullptr;
    QWidget* columns_ = nullptr;
    QBoxLayout* columnsLayout_ = nullptr;
    Card* list_ = nullptr;
    Card* detailsCard_ = nullptr;
    std::vector<QAbstractButton*> rows_;
    std::vector<QAbstractButton*> reveals_;
    QPointer<Sheet> sheet_;
};

} // namespace bw
