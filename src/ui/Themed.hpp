#pragma once
// Light or dark is handed down, never looked up: a screen sets the appearance
// on its top widget and every themed widget inside it takes it on, through
// any plain container widgets in between. A themed widget resolves its
// adaptive colours for its own appearance at every paint.

#include "ui/Theme.hpp"

#include <QWidget>

namespace bw {

class Themed {
public:
    virtual ~Themed() = default;
    virtual Appearance appearance() const = 0;
    // Takes the appearance on, repaints and hands it to the widgets inside.
    virtual void setAppearance(Appearance appearance) = 0;
};

// Sets `appearance` on `root` when it is themed (which passes it on), else on
// every themed widget inside it.
void applyAppearance(QWidget* root, Appearance appearance);
// Sets `appearance` on every themed widget inside `parent`, not on `parent`.
void applyAppearanceToChildren(QWidget* parent, Appearance appearance);

class ThemedWidget : public QWidget, public Themed {
public:
    using QWidget::QWidget;

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;

protected:
    QColor color(const AdaptiveColor& adaptive) const { return adaptive.in(appearance_); }
    // Called after the appearance changed, before the children take it on.
    virtual void appearanceChanged() {}

private:
    Appearance appearance_ = Appearance::light;
};

// A themed widget that only paints one colour of the palette over all of
// itself: a pane, a bar, a rule.
class FilledWidget : public ThemedWidget {
public:
    explicit FilledWidget(AdaptiveColor fill, QWidget* parent = nullptr) : ThemedWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AdaptiveColor fill_;
};

} // namespace bw
