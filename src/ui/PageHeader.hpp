#pragma once
// The head of a main screen: its title (a heading for screen readers), an
// optional one-line subtitle under it, and the screen's own trailing content
// (a button, a ScanButton, or nothing) at the right edge, at least 16 away.
//
//     auto* header = new PageHeader("Clean up", "Review before moving", new ScanButton(model, actions));
//     column->addWidget(header);

#include "ui/Themed.hpp"

#include <QString>

#include <optional>

namespace bw {

class HeadingText;
class StyledText;

class PageHeader final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int titleSize = 32;
    static constexpr int minimumGap = 16;

    // `trailing` may be null; the header takes it over.
    PageHeader(const QString& title, std::optional<QString> subtitle = std::nullopt, QWidget* trailing = nullptr,
               QWidget* parent = nullptr);

    HeadingText* title() const { return title_; }
    StyledText* subtitle() const { return subtitle_; }
    QWidget* trailing() const { return trailing_; }

private:
    HeadingText* title_;
    StyledText* subtitle_ = nullptr;
    QWidget* trailing_;
};

} // namespace bw
