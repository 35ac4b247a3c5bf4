/*
 * Keeps a text field and a stored number in step through two callbacks. Committed text is parsed,
 * limited and written, then read back by refresh(), so the field shows what the store holds rather
 * than what was typed. refresh() also takes in changes made elsewhere, and both paths compare
 * against shown_ to tell a new value from the one on display.
 */
#include "ui/NumberRow.hpp"

#include "ui/SettingsRules.hpp"
#include "ui/TextStyles.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>

#include <cmath>

namespace bw {
namespace {

QLocale numberLocale() {
    QLocale locale;
    // If separators were not omitted, 1440 could be shown as "1,440", which parse() would then
    // refuse.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

NumberRow::NumberRow(Shape shape, std::function<double()> read, std::function<void(double)> write, QWidget* parent)
    : ThemedWidget(parent), shape_(std::move(shape)), read_(std::move(read)), write_(std::move(write)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_ = new StyledText(shape_.title, TextStyle::of(Theme::body()), this);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    field_ = new QLineEdit(this);
    field_->setFixedWidth(fieldWidth);
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFont(Theme::number(13).font);
    field_->setAccessibleName(shape_.title);
    row->addWidget(field_, 0, Qt::AlignVCenter);
    // A decimal row keeps the unit column even when its unit is empty.
    if (shape_.kind == Kind::decimal || !shape_.unit.isEmpty()) {
        unit_ = new StyledText(shape_.unit, TextStyle::of(Theme::body(), Theme::muted), this);
        unit_->setMinimumWidth(unitWidth); // a longer unit ("minutes") widens it rather than wrapping
        row->addWidget(unit_, 0, Qt::AlignVCenter);
    }
    connect(field_, &QLineEdit::editingFinished, this, [this] { commit(field_->text()); });
    // This first call sets shown_, which shown() and the fallback in commit() dereference without
    // a check.
    refresh();
}

std::optional<double> NumberRow::parse(const QString& text) const {
    const QLocale locale = numberLocale();
    bool ok = false;
    const QString trimmed = text.trimmed();
    if (shape_.kind == Kind::integer) {
        const qlonglong value = locale.toLongLong(trimmed, &ok);
        if (ok) return static_cast<double>(value);
        return std::nullopt;
    }
    const double value = locale.toDouble(trimmed, &ok);
    if (ok) return value;
    return std::nullopt;
}

QString NumberRow::format(double value) const {
    const QLocale locale = numberLocale();
    if (shape_.kind == Kind::integer) return locale.toString(static_cast<qlonglong>(std::llround(value)));
    if (!std::isfinite(value)) return locale.toString(value);
    // Fixed notation with the fewest digits that read back as the same number: 0.1 stays "0.1",
    // and no exponent appears.
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

void NumberRow::show(double value) {
    shown_ = value;
    const QString text = format(value);
    // setText() moves the cursor and clears the undo history, so equal text is left alone.
    if (field_->text() != text) field_->setText(text);
}

void NumberRow::commit(const QString& text) {
    const std::optional<double> value = parse(text);
    if (value && (!shown_ || *value != *shown_)) {
        // With 1440 shown as the upper bound, typing 2000 writes 1440 again; refresh() then finds
        // the value unchanged but still replaces the typed text.
        write_(SettingsRules::clamped(*value, shape_.lower, shape_.upper));
        refresh();
        return;
    }
    show(*shown_); // no number, or the same one: the shown value stays
}

void NumberRow::refresh() {
    const double value = read_();
    if (!shown_) { // first display: shown as stored
        show(value);
        return;
    }
    if (value == *shown_) {
        show(value);
        return;
    }
    const double limited = SettingsRules::clamped(value, shape_.lower, shape_.upper);
    if (limited != value) write_(limited);
    show(limited);
}

void NumberRow::changeEvent(QEvent* event) {
    ThemedWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && shown_) show(*shown_);
}

void NumberRow::appearanceChanged() {
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, color(Theme::primary));
    field_->setPalette(palette);
}

} // namespace bw
