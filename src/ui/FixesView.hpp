#pragma once
// The Fixes screen: one card per fix listed on this machine (what it does,
// what it leaves alone, when it last ran and how that went, and its Run or
// Open button), then the background items that start by themselves.
//
//     auto* fixes = new FixesView(model);
//
// When first shown it reloads the fix history and, only while the model has
// none, reads the background items; that work is dropped with the widget
// (a later visit builds a new one and reloads the history again). A fix
// with a confirmation text asks first; declining records the declined run.
// Interface thread only.

#include "system/Fix.hpp"
#include "ui/FixesPresenter.hpp"
#include "ui/Themed.hpp"

#include <QMessageBox>
#include <QPointer>

#include <map>

class QAbstractButton;
class QVBoxLayout;

namespace bw {

class AppModel;
class Card;

class FixesView final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FixesView(AppModel& model, QWidget* parent = nullptr);

    const std::vector<FixRow>& rows() const { return rows_; }
    QAbstractButton* actionButton(Fix fix) const;
    QAbstractButton* refreshButton() const;
    QMessageBox* confirmation() const { return confirmation_; }
    // The fix whose confirmation is showing.
    std::optional<Fix> confirming() const { return confirming_; }
    // As the fix's button does: runs it, or asks first when it has a confirmation.
    void press(Fix fix);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    Card* fixCard(const FixRow& row);
    Card* inventoryCard();

    AppModel& model_;
    bool appeared_ = false;
    std::optional<Fix> confirming_;
    QPointer<QMessageBox> confirmation_;
    std::vector<FixRow> rows_;
    QVBoxLayout* cards_ = nullptr;
    QWidget* content_ = nullptr;
    std::map<Fix, QAbstractButton*> buttons_;
    QAbstractButton* refresh_ = nullptr;
};

} // namespace bw
