#pragma once
// The frame of every panel that asks the user to confirm something or shows
// what an action did (cleanup review and result, agent approval, application
// removal, pairing, onboarding): top to bottom, 16 apart and 24 in from every
// edge, an optional kicker (a caption above), the title (28, a heading for
// screen readers), the caller's content, a hairline, and the button row: an
// optional caption at the leading end and the buttons at the trailing end, 10
// apart. The panel paints the window background; the caller sets its width.
//
//     auto* panel = new PanelLayout({"Move to Trash"}, content, {cancel, moveToTrash});
//     panel->setFixedWidth(600);

#include "ui/Themed.hpp"

#include <QString>

#include <optional>
#include <vector>

class QHBoxLayout;

namespace bw {

class CaptionText;
class HeadingText;
class StyledText;

struct PanelText {
    QString title;
    std::optional<QString> kicker{};
    std::optional<QString> buttonCaption{};
};

// A full-width hairline in the line colour.
class Divider final : public ThemedWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PanelLayout final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int padding = 24;
    static constexpr int spacing = 16;
    static constexpr int buttonSpacing = 10;
    static constexpr int titleSize = 28;

    // The panel takes over `content` and the buttons (left to right).
    PanelLayout(PanelText text, QWidget* content, std::vector<QWidget*> buttons, QWidget* parent = nullptr);

    // The kicker and the caption may change while shown (queue place, arming).
    void setKicker(std::optional<QString> kicker);
    void setButtonCaption(std::optional<QString> caption);

    HeadingText* title() const { return title_; }
    CaptionText* kicker() const { return kicker_; }
    StyledText* buttonCaption() const { return caption_; }
    QWidget* content() const { return content_; }
    QHBoxLayout* buttonRow() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaptionText* kicker_;
    HeadingText* title_;
    QWidget* content_;
    StyledText* caption_;
    QHBoxLayout* buttons_;
};

} // namespace bw
