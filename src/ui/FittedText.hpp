#pragma once
// One line of a big figure: set in its font when the width allows, else in a
// smaller size found by measuring, down to `minimumScale` of the font's size,
// and only then cut at the end with "...". The widget asks for the full size
// and accepts any width. One accessibility element named by the whole text.

#include "ui/TextStyles.hpp"

namespace bw {

class FittedText final : public ThemedWidget, public AccessibleElement {
public:
    FittedText(QString text, TextFont font, double minimumScale, QWidget* parent = nullptr);

    struct Fit {
        double scale = 1; // of the font's pixel size
        QString shown;    // the text drawn
    };
    // How `text` is set in `width`.
    static Fit fit(const TextFont& font, const QString& text, double minimumScale, double width);

    const QString& text() const { return text_; }
    Fit fitted() const { return fit(font_, text_, minimumScale_, width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    TextFont font_;
    double minimumScale_;
};

} // namespace bw
