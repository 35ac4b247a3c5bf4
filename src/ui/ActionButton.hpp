#pragma once
// The action button of every screen: a prominent one is yellow with dark ink
// while it can be pressed, and plain with muted text while it cannot; a plain
// one has the raised fill, a hairline edge and primary text, at half opacity
// while it cannot be pressed. Pressing changes only the opacity, never the
// colours.

#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <QAbstractButton>

#include <string>

namespace bw {

struct ButtonLook {
    AdaptiveColor fill;
    AdaptiveColor edge;
    AdaptiveColor text;
    QFont::Weight weight = QFont::Medium;
    double opacity = 1;

    static ButtonLook of(bool prominent, bool enabled, bool pressed);
};

class ActionButton : public QAbstractButton, public Themed {
public:
    static constexpr int fontSize = 13;
    static constexpr int paddingX = 12;
    static constexpr int paddingY = 7;
    static constexpr double radius = 6;

    explicit ActionButton(const QString& title, bool prominent = false, QWidget* parent = nullptr);

    // One of our own symbols before the title (Glyphs::symbol); empty for none.
    void setSymbol(std::string symbol);
    const std::string& symbol() const { return symbol_; }

    bool prominent() const { return prominent_; }
    void setProminent(bool prominent);
    ButtonLook look() const { return ButtonLook::of(prominent_, isEnabled(), isDown()); }

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;
    QSize sizeHint() const override;
    // Never squeezed below its text: a crowded column scrolls instead.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool prominent_;
    std::string symbol_;
    Appearance appearance_ = Appearance::light;
};

} // namespace bw
