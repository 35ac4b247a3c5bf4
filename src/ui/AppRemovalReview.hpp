#pragma once
// The review before an application bundle goes to the Trash: what moves (name,
// path, size, signer), the backup line, a local snapshot notice, related
// applications that may be running, and what stays. Shown in a Sheet by the
// Apps screen; neither button is the default, so Return confirms nothing.
//
//     new AppRemovalReview(model, review, [&] { close(); }, [&] { close(); trash(review); });
//
// The backup line and the snapshot notice follow the model while shown.

#include "engine/AppTrash.hpp"
#include "ui/Themed.hpp"

#include <functional>

class QAbstractButton;

namespace bw {

class AppModel;
class PanelLayout;
class StyledText;

class AppRemovalReview final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int width = 490;

    AppRemovalReview(AppModel& model, AppTrashReview review, std::function<void()> cancel,
                     std::function<void()> confirm, QWidget* parent = nullptr);

    PanelLayout* panel() const { return panel_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QAbstractButton* confirmButton() const { return confirm_; }
    // Every line of the content, in order.
    QStringList lines() const;

private:
    void refreshModelLines();

    AppModel& model_;
    AppTrashReview review_;
    PanelLayout* panel_ = nullptr;
    StyledText* backup_ = nullptr;
    StyledText* snapshot_ = nullptr;
    QWidget* content_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* confirm_ = nullptr;
};

} // namespace bw
