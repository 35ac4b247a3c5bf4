/*
 * Builds the result panel once, in the constructor, from the values presentResult returns. Texts,
 * optional reading cards and the item list go into one column, which is handed with the buttons to
 * a PanelLayout. Nothing updates afterwards, so a different result needs a new view. Clicks leave
 * through the desktop object and the done callback; the view doesn't close itself.
 */
#include "ui/CleanupResultView.hpp"

#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/CleanupItems.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bw {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The parent owns the card, and the card is the parent of its texts, so Qt deletes them together.
Card* readingCard(const ResultReading& reading, QWidget* parent) {
    auto* card = new Card(parent);
    card->addContent(new LabelText(qs(reading.label), card));
    TextFont figure(Theme::heading(22), true);
    card->addContent(new StyledText(qs(reading.figure), TextStyle::of(figure), card));
    card->addContent(new CaptionText(qs(reading.time), card));
    return card;
}

} // namespace

CleanupResultView::CleanupResultView(CleanupResult result, bool preview, DesktopActions& desktop,
                                     std::function<void()> done, QWidget* parent)
    : ThemedWidget(parent) {
    // Comes first because everything below reads shown_. The result isn't moved from here, as the
    // item list still needs it and its plan.
    shown_ = presentResult(result, locked(preview));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* summary = new QVBoxLayout;
    summary->setSpacing(5);
    TextFont semibold = Theme::number(13);
    semibold.font.setWeight(QFont::DemiBold);
    summary->addWidget(new StyledText(qs(shown_.headline), TextStyle::of(semibold), content));
    for (const auto& line : shown_.lines)
        summary->addWidget(new StyledText(qs(line), TextStyle::of(Theme::number(13)), content));
    if (shown_.status) summary->addWidget(new StyledText(qs(*shown_.status), TextStyle::of(Theme::callout()), content));
    column->addLayout(summary);
    // Without cards readings_ keeps its null default, which is how readings() reports that they
    // were left out.
    if (shown_.cards) {
        readings_ = new QWidget(content);
        auto* row = new QHBoxLayout(readings_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        // Equal stretch factors share the row's width between the two cards, and top alignment
        // keeps them level if their heights differ.
        row->addWidget(readingCard(shown_.before, readings_), 1, Qt::AlignTop);
        row->addWidget(readingCard(shown_.after, readings_), 1, Qt::AlignTop);
        column->addWidget(readings_);
    }
    if (shown_.previewCaption) column->addWidget(new CaptionText(qs(std::string(previewCaption)), content));
    // The list gets the full result to show outcomes, but no spots, and scrolls past 4 rows.
    column->addWidget(new CleanupItems(result.plan, result, std::nullopt, rowLimit, false, content));

    std::vector<QWidget*> buttons;
    if (shown_.openTrash) {
        openTrash_ = new ActionButton(QStringLiteral("Open Trash"), false);
        openTrash_->setEnabled(shown_.openTrashEnabled);
        // The desktop object is captured by reference, so it must outlive this view. Using this as
        // the context drops the connection when the view is destroyed.
        connect(openTrash_, &ActionButton::clicked, this, [&desktop] { desktop.openTrash(); });
        buttons.push_back(openTrash_);
    }
    done_ = new ActionButton(QStringLiteral("Done"), true);
    // The callback is moved into the connection, so the constructor must not use done after this
    // line. It has to hold a callable, because a click calls it without a check.
    connect(done_, &ActionButton::clicked, this, [done = std::move(done)] { done(); });
    buttons.push_back(done_);
    panel_ = new PanelLayout({qs(shown_.title)}, content, buttons, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    setFixedWidth(width);
}

} // namespace bw
