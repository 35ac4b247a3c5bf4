#pragma once
// ApprovalPanel: the floating window in which the user answers an agent's
// request. It only carries out the rules of its ApprovalGate: it tells the
// gate when it becomes or stops being the active window (the key window) and
// when it shows or hides, and hands it every key its children would get.
//
// Guards against a hasty approval: approving is offered only after the panel
// has been active for the arming delay, the approve control takes no focus
// and has no mnemonic, and Return, Enter, Escape and Space are taken before
// any child sees them (a focused button would click on Space), so no key can
// approve. Main thread only.

#include "app/ApprovalGate.hpp"
#include "app/ApprovalState.hpp"
#include "ui/Themed.hpp"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class ApprovalPanel final : public QWidget, public Themed {
    Q_OBJECT
public:
    static constexpr int width = 720;
    static constexpr int maxHeight = 850;
    static constexpr QSize minimumContentSize{660, 460};

    // The first size: the full width, and the screen's available height less
    // a margin, up to maxHeight (maxHeight without a screen).
    static QSize initialSize(std::optional<QRect> availableGeometry);

    explicit ApprovalPanel(std::unique_ptr<ArmingTimer> timer = makeQtArmingTimer());
    ~ApprovalPanel() override;

    ApprovalState& state() { return state_; }
    ApprovalGate& gate() { return gate_; }
    bool isKey() const { return gate_.isKey(); }

    // What the panel's own keys call to deny; nothing until set.
    void setDeny(std::function<void()> deny) { deny_ = std::move(deny); }
    // The view shown in the panel; the panel takes it over.
    void setContent(QWidget* view);

    // The theme's background for the appearance, handed on to the view.
    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;

    // Centres the panel on its screen, shows it and brings it to the front;
    // it becomes the active window only when the application is active.
    // With an `owner` on screen (the main window) the panel is its transient:
    // the window manager keeps it above the owner, whatever has the focus.
    void present(bool applicationActive, QWidget* owner = nullptr);
    // Shows the panel in front again (a further request arrived), the active
    // window when the application is active.
    void bringToFront(bool applicationActive);
    // Hides the panel for good; the caller forgets it.
    void dismiss();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool ownsReceiver(QObject* watched) const;

    ApprovalState state_;
    ApprovalGate gate_;
    std::function<void()> deny_ = [] {};
    QWidget* content_ = nullptr;
    bool dismissed_ = false;
    Appearance appearance_ = Appearance::light;
};

} // namespace bw
