/*
 * Lays out a title with an optional subtitle on the left and an optional widget on the right, the
 * text column taking the spare width.
 */
#include "ui/PageHeader.hpp"

#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bw {

PageHeader::PageHeader(const QString& title, std::optional<QString> subtitle, QWidget* trailing, QWidget* parent)
    : ThemedWidget(parent), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = new HeadingText(title, titleSize, this);
    texts->addWidget(title_);
    if (subtitle) {
        subtitle_ = new StyledText(*subtitle, TextStyle::of(Theme::body(), Theme::muted), this);
        texts->addWidget(subtitle_);
    }
    row->addLayout(texts, 1);
    row->addSpacing(minimumGap);
    // Adding the widget to the row makes this header its parent, so Qt deletes them together.
    if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter | Qt::AlignRight);
}

} // namespace bw
