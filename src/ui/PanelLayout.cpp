/*
 * Builds a panel as one vertical column in the constructor and afterwards changes just its kicker
 * and button caption. Both labels are created even when they have no text and are merely hidden,
 * so the setters can show them later without rebuilding the column.
 */
#include "ui/PanelLayout.hpp"

#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace bw {

Divider::Divider(QWidget* parent) : ThemedWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::line));
}

PanelLayout::PanelLayout(PanelText text, QWidget* content, std::vector<QWidget*> buttons, QWidget* parent)
    : ThemedWidget(parent), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    kicker_ = new CaptionText(text.kicker.value_or(QString()), this);
    kicker_->setVisible(text.kicker.has_value());
    column->addWidget(kicker_);
    title_ = new HeadingText(text.title, titleSize, this);
    column->addWidget(title_);
    // Without content the divider follows the title directly. The stretch of 1 gives the content
    // the spare height.
    if (content_) {
        content_->setParent(this);
        column->addWidget(content_, 1);
    }
    column->addWidget(new Divider(this));
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(buttonSpacing);
    caption_ =
        new StyledText(text.buttonCaption.value_or(QString()), TextStyle::of(Theme::caption(), Theme::muted), this);
    caption_->setVisible(text.buttonCaption.has_value());
    buttons_->addWidget(caption_, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the buttons at the trailing end even while the caption
    // is hidden.
    buttons_->addStretch(1);
    for (QWidget* button : buttons) buttons_->addWidget(button, 0, Qt::AlignVCenter);
    column->addLayout(buttons_);
}

// Visibility follows whether a value is present, not its length: an empty string still shows the
// label and keeps its place in the column.
void PanelLayout::setKicker(std::optional<QString> kicker) {
    kicker_->setText(kicker.value_or(QString()));
    kicker_->setVisible(kicker.has_value());
}

void PanelLayout::setButtonCaption(std::optional<QString> caption) {
    caption_->setText(caption.value_or(QString()));
    caption_->setVisible(caption.has_value());
}

void PanelLayout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::background));
}

} // namespace bw
