#pragma once
// The three-state check box in front of spot and item rows. It holds no
// selection of its own: the caller owns on and mixed, and changes them in the
// action, which each press calls once. Drawn in the muted colour in every
// state; its title is for assistive technologies only.

#include "ui/Glyphs.hpp"
#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <QAbstractButton>

#include <functional>

namespace bw {

class SelectionCheckbox : public QAbstractButton, public Themed, public AccessibleElement {
public:
    static constexpr int side = 20; // the whole square takes presses
    static constexpr double glyphSize = 15;
    static constexpr double disabledOpacity = 0.45;

    SelectionCheckbox(const QString& title, bool isOn, bool mixed, std::function<void()> action,
                      QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    bool mixed() const { return mixed_; }
    void setState(bool isOn, bool mixed);

    // Mixed wins over on.
    static Glyphs::Box face(bool isOn, bool mixed);
    static QString valueText(bool isOn, bool mixed);

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;
    QSize sizeHint() const override { return {side, side}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QString accessibleValue() const override { return valueText(isOn_, mixed_); }
    void addAccessibleStates(QAccessible::State& state) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isOn_;
    bool mixed_;
    Appearance appearance_ = Appearance::light;
};

} // namespace bw
