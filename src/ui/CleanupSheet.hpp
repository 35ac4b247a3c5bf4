#pragma once
// The main window's cleanup sheet: while the model holds a review plan it
// shows the review; once applied, the model's result replaces it (also the
// result of an agent's plan the user approved); Done, Escape or closing
// removes the result and the sheet goes. Cancel, Escape or closing a review
// drops it, except while the model is busy, when the sheet stays; closing the
// window also drops a result held behind the review. Each panel is built
// afresh from the model; the open review follows the busy flag, the backup
// and the snapshots.

#include "ui/Theme.hpp"

#include <QObject>
#include <QPointer>

namespace bw {

class AppModel;
class CleanupResultView;
class CleanupReview;
class DesktopActions;
class Sheet;

class CleanupSheet final : public QObject {
    Q_OBJECT
public:
    CleanupSheet(AppModel& model, QWidget* window, DesktopActions& desktop, QObject* parent = nullptr);
    ~CleanupSheet() override;

    Sheet* sheet() const;
    CleanupReview* review() const;
    CleanupResultView* result() const;
    void setAppearance(Appearance appearance);

private:
    void sync();
    Sheet* ensureSheet();
    bool closeRequested();
    void followModel();

    AppModel& model_;
    QWidget* window_;
    DesktopActions& desktop_;
    QPointer<Sheet> sheet_;
    enum class Shown { none, review, result } shown_ = Shown::none;
    Appearance appearance_ = Appearance::light;
};

} // namespace bw
