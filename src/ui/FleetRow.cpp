/*
 * Draws one computer's row out of the texts, flags and opacities that presentFleetRow works out.
 * The constructor and setInputs both end in rebuild, which throws the content widget away and lets
 * buildStandard or buildCondensed make a new one for the chosen form. The remove button and its
 * status line are made once and survive this, so rebuild has to move them out before the old
 * content dies. Between rebuilds a timer rewrites just the last-tried line, while the row is
 * visible and an attempt time exists.
 */
#include "ui/FleetRow.hpp"

#include "ui/ActionButton.hpp"
#include "ui/StorageGauge.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace bw {
namespace {

QString rowQText(const std::string& text) { return QString::fromStdString(text); }

// Scales the alpha the colour already has instead of replacing it, so a translucent colour stays
// in proportion: alpha 0.8 at opacity 0.5 becomes 0.4. Light and dark variants are both scaled, so
// a change of appearance keeps the fading.
AdaptiveColor fadedColor(AdaptiveColor color, double opacity) {
    color.light.setAlphaF(static_cast<float>(color.light.alphaF() * opacity));
    color.dark.setAlphaF(static_cast<float>(color.dark.alphaF() * opacity));
    return color;
}

TextStyle fleetRowCaption() { return TextStyle::caption(); }
TextStyle fleetMutedCaption() { return TextStyle::of(Theme::number(11), Theme::muted); }
TextStyle fleetSpaceStyle() { return TextStyle::of(TextFont(Theme::number(13).font, true), Theme::primary); }

// The layout is made without a parent. The caller must add it to another layout, which then owns
// it.
QHBoxLayout* fleetBareRow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// Makes the parts that outlive a rebuild. rebuild comes last because it reparents the remove
// column and starts or stops the ticker, so both must exist by then.
FleetRow::FleetRow(FleetRowInputs inputs, QWidget* parent)
    : ThemedWidget(parent), inputs_(std::move(inputs)), outer_(new QVBoxLayout(this)) {
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);

    removeColumn_ = new QWidget(this);
    auto* column = new QVBoxLayout(removeColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    removeButton_ = new ActionButton(QStringLiteral("Remove computer"), false, removeColumn_);
    removeStatus_ = new StyledText(QString(), fleetRowCaption(), removeColumn_);
    removeStatus_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    column->addWidget(removeButton_, 0, Qt::AlignRight);
    column->addWidget(removeStatus_);
    connect(removeButton_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.remove && !inputs_.removing) inputs_.remove();
    });

    ticker_ = new QTimer(this);
    ticker_->setInterval(tickMilliseconds);
    connect(ticker_, &QTimer::timeout, this, &FleetRow::tick);
    rebuild();
}

// Replaces the inputs as a whole, so a field left at its default is cleared too: inputs without a
// removeStatus take the line under the button away.
void FleetRow::setInputs(FleetRowInputs inputs) {
    inputs_ = std::move(inputs);
    rebuild();
}

// Fades a copy of the style before the widget is made, so the caller's style is unchanged and an
// opacity of 1 leaves the colour as it was.
StyledText* FleetRow::text(const std::string& value, const TextStyle& style, double opacity, QWidget* parent) {
    TextStyle shown = style;
    shown.color = fadedColor(style.color, opacity);
    return new StyledText(rowQText(value), shown, parent);
}

// The order matters: the new presentation is needed to choose a builder, the remove column must
// leave the old content before the delete, and refreshRemove needs the new label. On the first
// call content_ is null and the delete does nothing.
void FleetRow::rebuild() {
    shown_ = presentFleetRow(inputs_.peer, inputs_.now, inputs_.compact);
    // buildStandard may have made this column a child of the content, and deleting the content
    // would then delete the button and its status with it. setParent also hides the column, and
    // refreshRemove sets its visibility again.
    removeColumn_->setParent(this);
    delete content_;
    // These pointed into the deleted content. The builders set label_ and lastTried_ again; issue_
    // and gauge_ stay null when the new presentation has no such part.
    label_ = lastTried_ = nullptr;
    issue_ = nullptr;
    gauge_ = nullptr;

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    if (shown_.form == FleetRowForm::condensedStale) {
        buildCondensed(column);
    } else {
        buildStandard(column);
    }
    outer_->addWidget(content_);
    refreshRemove();
    applyAppearanceToChildren(this, appearance());
    // A child created after its parent was shown does not appear along with it, so it is shown
    // here at once. In a hidden row, the later show of the row brings it up.
    if (isVisible()) content_->show();
    // Without an attempt time the line reads "Not tried yet" and cannot age, so there is nothing
    // to tick. A hidden row is left for showEvent to start.
    if (!shown_.lastTried) {
        ticker_->stop();
    } else if (isVisible()) {
        ticker_->start();
    }
}

// Serves the full and the compact form. The header is drawn at full strength and bodyOpacity dims
// just what stands below it, unlike the condensed form, where the label fades too.
void FleetRow::buildStandard(QVBoxLayout* column) {
    const bool full = shown_.form == FleetRowForm::full;
    column->setSpacing(full ? 8 : 5);

    auto* header = fleetBareRow(8);
    const TextStyle labelStyle =
        full ? TextStyle::of(Theme::heading(17)) : TextStyle::of(Theme::callout(QFont::DemiBold));
    label_ = text(shown_.label, labelStyle, 1, content_);
    header->addWidget(label_, 1, Qt::AlignVCenter);
    if (inputs_.remove) {
        // The column becomes part of the content while it sits in this header; the next rebuild
        // takes it out again.
        removeColumn_->setParent(content_);
        header->addWidget(removeColumn_, 0, Qt::AlignVCenter);
    } else {
        TextStyle space = fleetSpaceStyle();
        space.font.font.setWeight(QFont::DemiBold);
        auto* available = text(shown_.available, space, 1, content_);
        available->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        header->addWidget(available, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    const double body = shown_.bodyOpacity;
    auto* bodyColumn = new QVBoxLayout;
    bodyColumn->setSpacing(6);
    if (full) {
        auto* line = fleetBareRow(8);
        TextStyle space = fleetSpaceStyle();
        space.font.font.setWeight(QFont::DemiBold);
        line->addWidget(text(shown_.available, space, body, content_), 1);
        auto* seen = text(shown_.lastSeen, fleetRowCaption(), body, content_);
        seen->setAlignment(Qt::AlignRight | Qt::AlignTop);
        line->addWidget(seen);
        bodyColumn->addLayout(line);
    }
    if (shown_.details) {
        const FleetRowDetails& d = *shown_.details;
        // The presenter lowers at most one of the two factors, so figures are not faded twice.
        // With a stale opacity of 0.5, a stale peer gives 0.5 * 1 and a fresh peer with a dated
        // summary gives 1 * 0.5, not 0.25.
        const double alpha = body * d.opacity;
        auto* details = new QVBoxLayout;
        details->setSpacing(6);
        StorageGauge::Inputs gauge;
        gauge.volume = d.gauge.volume;
        gauge.reclaimable = d.gauge.reclaimable;
        gauge.reviewBytes = d.gauge.reviewBytes;
        gauge.partial = d.gauge.partial;
        gauge.stale = d.gauge.stale;
        gauge.compact = d.gauge.compact;
        gauge.opacity = alpha;
        gauge.otherComputer = true;
        gauge_ = new StorageGauge(gauge, content_);
        details->addWidget(gauge_);
        if (d.asOf) details->addWidget(text(*d.asOf, fleetMutedCaption(), alpha, content_));
        if (d.lastBackup) details->addWidget(text(*d.lastBackup, fleetMutedCaption(), alpha, content_));
        if (d.topProcess) {
            auto* top = fleetBareRow(8);
            top->addWidget(text(*d.topProcess, TextStyle::of(Theme::callout(), Theme::muted), alpha, content_), 0,
                           Qt::AlignVCenter);
            if (d.topCPU) top->addWidget(text(*d.topCPU, fleetMutedCaption(), alpha, content_), 0, Qt::AlignVCenter);
            top->addStretch(1);
            details->addLayout(top);
        }
        if (!d.alerts.empty()) {
            auto* alerts = fleetBareRow(8);
            for (const std::string& alert : d.alerts)
                alerts->addWidget(text(alert, fleetMutedCaption(), alpha, content_), 0, Qt::AlignVCenter);
            alerts->addStretch(1);
            details->addLayout(alerts);
        }
        bodyColumn->addLayout(details);
    }
    if (shown_.issue) {
        issue_ = new IssueLabel(rowQText(*shown_.issue), shown_.issueIsError, content_);
        issue_->setOpacity(body);
        bodyColumn->addWidget(issue_);
    }
    // Made even when there was no attempt, so tick has a label to write to in both layouts.
    lastTried_ = text(lastTriedText(shown_.lastTried, inputs_.clock()), fleetRowCaption(), body, content_);
    bodyColumn->addWidget(lastTried_);
    column->addLayout(bodyColumn);
}

void FleetRow::buildCondensed(QVBoxLayout* column) {
    column->setSpacing(3);
    const double alpha = shown_.bodyOpacity;
    auto* header = fleetBareRow(8);
    // One line each: the label gives way, cut in the middle, before the
    // space and the last-seen texts.
    label_ = text(shown_.label, TextStyle::of(Theme::callout(QFont::DemiBold)), alpha, content_);
    label_->setMaximumLines(1);
    // Ignored drops the label's own width from the calculation, so it can shrink below its text
    // and, with stretch 1, takes whatever width the facts leave over.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(label_, 1, Qt::AlignVCenter);
    // The space comes first and is left out when unknown. The last-seen text is present in either
    // case, so the list is not empty.
    std::vector<std::string> facts;
    if (shown_.spaceAtLastContact) facts.push_back(*shown_.spaceAtLastContact);
    facts.push_back(shown_.lastSeen);
    for (const std::string& fact : facts) {
        StyledText* line = text(fact, fleetRowCaption(), alpha, content_);
        line->setMaximumLines(1);
        header->addWidget(line);
    }
    column->addLayout(header);
    auto* attempt = new QVBoxLayout;
    attempt->setSpacing(3);
    if (shown_.issue) {
        // Drawn as an error without asking issueIsError, because the presenter sets an issue in
        // this form just when the peer has an error.
        issue_ = new IssueLabel(rowQText(*shown_.issue), true, content_);
        issue_->setOpacity(alpha);
        attempt->addWidget(issue_);
    }
    lastTried_ = text(lastTriedText(shown_.lastTried, inputs_.clock()), fleetRowCaption(), alpha, content_);
    attempt->addWidget(lastTried_);
    column->addLayout(attempt);
    if (shown_.condensedBackup) column->addWidget(text(*shown_.condensedBackup, fleetRowCaption(), alpha, content_));
}

// Brings the surviving remove column in line with the current inputs. An empty remove function
// hides the column, and a removal in progress, even of another computer, disables the button.
void FleetRow::refreshRemove() {
    const bool offered = static_cast<bool>(inputs_.remove);
    removeColumn_->setVisible(offered);
    removeButton_->setEnabled(offered && !inputs_.removing);
    // Buttons of several rows carry the same visible text, so the label is added for screen
    // readers: "Remove Studio" for a computer labelled Studio.
    removeButton_->setAccessibleName(QStringLiteral("Remove ") + rowQText(shown_.label));
    removeStatus_->setText(inputs_.removeStatus ? rowQText(*inputs_.removeStatus) : QString());
    removeStatus_->setVisible(inputs_.removeStatus.has_value());
}

QStringList FleetRow::texts() const {
    QStringList all;
    for (const QWidget* widget : content_->findChildren<QWidget*>()) {
        const auto* piece = dynamic_cast<const StyledText*>(widget);
        // Visibility is judged relative to this row, so a row that is not on screen itself still
        // reports its texts, while a hidden status line is left out.
        if (piece && piece->isVisibleTo(this)) all << piece->text();
    }
    if (issue_) all << issue_->message();
    return all;
}

// Changes one label and rebuilds nothing, so the ages measured from inputs_.now stay as they were
// until the next setInputs.
void FleetRow::tick() {
    if (lastTried_) lastTried_->setText(rowQText(lastTriedText(shown_.lastTried, inputs_.clock())));
}

void FleetRow::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // The ticker was off while the row was hidden, so the age may be old. It is redrawn now
    // instead of after the first interval.
    tick();
    if (shown_.lastTried) ticker_->start();
}

void FleetRow::hideEvent(QHideEvent* event) {
    ticker_->stop();
    ThemedWidget::hideEvent(event);
}

} // namespace bw
