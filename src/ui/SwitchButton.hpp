#pragma once
// An on/off switch: a rounded track with a knob, yellow when on. It holds
// its state as a checkable button (toggled reports each change, clicks and
// Space turn it); its title is not drawn and names it for assistive
// technologies, which read it as a check box.

#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <QAbstractButton>

namespace bw {

class SwitchButton final : public QAbstractButton, public Themed, public AccessibleElement {
public:
    static constexpr int trackWidth = 38;
    static constexpr int trackHeight = 22;

    explicit SwitchButton(const QString& accessibleTitle, bool on = false, QWidget* parent = nullptr);

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;
    QSize sizeHint() const override { return {trackWidth, trackHeight}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void addAccessibleStates(QAccessible::State& state) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance appearance_ = Appearance::light;
};

} // namespace bw
