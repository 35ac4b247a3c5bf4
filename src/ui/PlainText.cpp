#include "ui/PlainText.hpp"

#include <QLabel>
#include <QTextDocument>

namespace bw {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plainTooltip(const QString& text) {
    if (text.isEmpty()) return {};
    // Escaped into a paragraph of rich text that says exactly the text, line
    // breaks kept.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace bw
