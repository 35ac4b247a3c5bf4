/*
 * Shows a header with a check button and, below it, a body built from the model's update report:
 * cards of available updates, a card of notes and a foldable list of rows without a feed. Both
 * model signals refresh the header and then the body. A rebuild makes headings and containers at
 * once but queues one closure per row in pending_; appendRows runs them in batches, first at the
 * rebuild, then whenever scrolling or a new scroll range brings the end near. Two small painted
 * widgets, for version labels and for the fold, measure and draw with the same font.
 */
#include "ui/UpdateInventoryView.hpp"

#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/PlainText.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/ScrollingPage.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"
#include "ui/UpdatePresentation.hpp"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

TextFont versionFont() { return Theme::number(13); }

// The small allowance keeps floating-point noise from costing a pixel: 120.0000001 gives 120,
// while 120.2 gives 121.
int ceilPixels(double value) { return static_cast<int>(std::ceil(value - 1e-6)); }

constexpr double chevronSize = 10;
constexpr double chevronGap = 6;

} // namespace

// --- VersionLabels ---

VersionLabels::VersionLabels(QStringList labels, QWidget* parent) : ThemedWidget(parent), labels_(std::move(labels)) {
    // Without this flag a layout would not ask heightForWidth, and labels stacked in a column
    // would get the height of a single row.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(labels_.join(QStringLiteral(", ")));
}

// All or nothing: the labels stand in one row if all of them fit, else each gets its own line. The
// comparison uses the rounded-up hint, so a widget given exactly its size hint keeps the row.
bool VersionLabels::fitsInRow(int width) const { return sizeHint().width() <= width; }

// The one source of the label places: painting, tooltips and heightForWidth all use it and so
// agree. With labels 60 and 80 wide and a row spacing of 10, the row needs 150; at width 150 they
// start at x 0 and 70, at width 149 they are stacked, both at x 0.
QList<QRectF> VersionLabels::rectsAt(int width) const {
    const TextFont font = versionFont();
    const double line = ThemeText::size(font, QStringLiteral("0"), 0).height();
    const bool row = fitsInRow(width);
    QList<QRectF> rects;
    double x = 0, y = 0;
    for (const QString& label : labels_) {
        const double natural = ThemeText::width(font, label);
        if (row) {
            rects.append(QRectF(x, 0, natural, line));
            x += natural + rowSpacing;
        } else {
            // Only a stacked label can be wider than the widget, so only here is the place cut to
            // the width.
            rects.append(QRectF(0, y, std::min<double>(natural, width), line));
            y += line + columnSpacing;
        }
    }
    return rects;
}

QList<QRectF> VersionLabels::labelRects() const { return rectsAt(width()); }

QSize VersionLabels::sizeHint() const {
    const TextFont font = versionFont();
    double total = 0;
    for (const QString& label : labels_) total += ThemeText::width(font, label);
    // The bound at zero keeps an empty list from subtracting a spacing.
    total += rowSpacing * std::max<qsizetype>(0, labels_.size() - 1);
    return {ceilPixels(total), ceilPixels(ThemeText::size(font, QStringLiteral("0"), 0).height())};
}

// A minimum width of 0 lets a layout squeeze the widget below its row width, which is what makes
// the labels stack.
QSize VersionLabels::minimumSizeHint() const { return {0, sizeHint().height()}; }

// Three stacked labels of line height 16 with a column spacing of 4 end at 16 + 4 + 16 + 4 + 16 =
// 56. With no labels the height is 0.
int VersionLabels::heightForWidth(int width) const {
    const QList<QRectF> rects = rectsAt(width);
    double bottom = 0;
    for (const QRectF& r : rects) bottom = std::max(bottom, r.bottom());
    return ceilPixels(bottom);
}

bool VersionLabels::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QList<QRectF> rects = labelRects();
        for (qsizetype i = 0; i < rects.size(); ++i) {
            if (rects[i].contains(help->pos())) {
                // The rectangle ties the tooltip to this label: Qt hides it once the mouse leaves
                // the area, so a neighbour can show its own text.
                QToolTip::showText(help->globalPos(), plainTooltip(labels_[i]), this, rects[i].toAlignedRect());
                return true;
            }
        }
        QToolTip::hideText();
        // Between labels the event is left unaccepted, which makes Qt offer it to the parent
        // widget for a tooltip of its own.
        event->ignore();
        return true;
    }
    return ThemedWidget::event(event);
}

void VersionLabels::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color(Theme::primary));
    const TextFont font = versionFont();
    const QList<QRectF> rects = labelRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        // Elision measures digits by their own advance, which is at most a cell, so a label that
        // has its natural width stays whole. The half pixel absorbs rounding.
        const QString shown = QFontMetricsF(font.font).elidedText(labels_[i], Qt::ElideRight, rects[i].width() + 0.5);
        // On its one line: a label cut to the width is never wrapped onto the next label's place.
        painter.save();
        painter.setClipRect(rects[i].adjusted(0, 0, 1, 0));
        // draw wraps at the rectangle's width, so it is given the measured width of the text plus
        // a pixel, even where that is more than the label's place; the clip above cuts what sticks
        // out.
        ThemeText::draw(painter, font,
                        QRectF(rects[i].topLeft(), QSizeF(ThemeText::width(font, shown) + 1, rects[i].height())),
                        Qt::AlignLeft | Qt::AlignTop, shown);
        painter.restore();
    }
}

// --- DisclosureButton ---

DisclosureButton::DisclosureButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The value read out is derived from the checked state, so assistive technologies must be told
    // when it flips; the repaint turns the chevron.
    connect(this, &QAbstractButton::toggled, this, [this] {
        QAccessibleValueChangeEvent changed(this, accessibleValue());
        QAccessible::updateAccessibility(&changed);
        update();
    });
}

void DisclosureButton::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    update();
}

QString DisclosureButton::accessibleValue() const {
    return isChecked() ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
}

QSize DisclosureButton::sizeHint() const {
    // A width of 0 turns wrapping off, so the label is measured on one line.
    const QSizeF label = ThemeText::size(versionFont(), text(), 0);
    return {ceilPixels(chevronSize + chevronGap + label.width()), ceilPixels(std::max(label.height(), chevronSize))};
}

void DisclosureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Theme::primary.in(appearance_);
    // A chevron pointing right (collapsed) or down (expanded).
    const QRectF box(0, (height() - chevronSize) / 2, chevronSize, chevronSize);
    QPainterPath chevron;
    if (isChecked()) {
        chevron.moveTo(box.left() + 1.5, box.top() + 3);
        chevron.lineTo(box.center().x(), box.bottom() - 2.5);
        chevron.lineTo(box.right() - 1.5, box.top() + 3);
    } else {
        chevron.moveTo(box.left() + 3, box.top() + 1.5);
        chevron.lineTo(box.right() - 2.5, box.center().y());
        chevron.lineTo(box.left() + 3, box.bottom() - 1.5);
    }
    QPen pen(isEnabled() ? ink : Theme::muted.in(appearance_), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(chevron);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::buttonEdge.in(appearance_), 1));
        painter.setBrush(Qt::NoBrush);
        // The inset of half a pixel centres the one-pixel pen on the pixel row, so the ring is
        // sharp and stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    // The pen still holds the chevron's or the focus ring's colour, and ThemeText::draw paints
    // with whatever pen is set.
    painter.setPen(ink);
    ThemeText::draw(painter, versionFont(), QRectF(rect()).adjusted(chevronSize + chevronGap, 0, 0, 0),
                    Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- UpdateInventoryView ---

UpdateInventoryView::UpdateInventoryView(AppModel& model, DesktopActions& desktop, QWidget* parent)
    : ThemedWidget(parent), model_(model), desktop_(desktop) {
    setObjectName(QStringLiteral("Updates"));
    page_ = scrollingPage(this, 14);
    QWidget* page = page_->parentWidget();
    // Has to follow scrollingPage: the search relies on a scroll area already being below this
    // view, and the result is used without a check.
    scroll_ = findChild<QScrollArea*>();
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* trailing = new QWidget;
    auto* stack = new QVBoxLayout(trailing);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    check_ = new ActionButton(QString(), true, trailing);
    checked_ = new StyledText(QString(), TextStyle::of(Theme::caption(), Theme::muted), trailing);
    checked_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    stack->addWidget(check_, 0, Qt::AlignRight);
    stack->addWidget(checked_, 0, Qt::AlignRight);
    page_->addWidget(new PageHeader(QString::fromUtf8(UpdateTexts::title), QString::fromUtf8(UpdateTexts::subtitle),
                                    trailing, page));
    // Takes up the spare height, so a short body stays at the top under the header.
    page_->addStretch(1);

    connect(check_, &QAbstractButton::clicked, this, [this] { model_.checkAvailableUpdates(); });
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { appendRowsNearEnd(); });
    // A new range means the content's height or the viewport changed. The check waits for the
    // event loop, so rows are not added in the middle of the layout pass that set the range. Each
    // batch that grows the range brings another check, which fills a tall window without any
    // scrolling. With `this` as context, the timer does nothing once the view is gone.
    connect(bar, &QScrollBar::rangeChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { appendRowsNearEnd(); }); });
    connect(&model_, &AppModel::checkingUpdatesChanged, this, [this] {
        refreshHeader();
        rebuildBody();
    });
    connect(&model_, &AppModel::updateReportChanged, this, [this] {
        refreshHeader();
        rebuildBody();
    });
    refreshHeader();
    rebuildBody();
}

void UpdateInventoryView::refreshHeader() {
    const auto button = UpdateTexts::checkButton(model_.checkingUpdates(), locked(model_.isPreview()));
    check_->setText(qtext(button.title));
    check_->setEnabled(button.enabled);
    check_->updateGeometry();
    // No line to show comes back as an empty optional; the label is then hidden, so it takes no
    // room under the button.
    const auto line = UpdateTexts::checkedLine(model_.updateReport(), model_.checkingUpdates());
    checked_->setText(line ? qtext(*line) : QString());
    checked_->setVisible(line.has_value());
}

void UpdateInventoryView::rebuildBody() {
    // The previous report stays while a new check runs: only the header changes.
    const auto kind = UpdateTexts::body(model_.updateReport(), model_.checkingUpdates());
    // Keeping the body also keeps the scroll position and the rows still queued. The guard holds
    // only while a check runs, so the signal at its end does rebuild.
    if (kind == UpdateTexts::Body::groups && body_ && model_.checkingUpdates()) return;
    // Deleting the body takes it out of the page's layout and destroys the cards, the list and the
    // button in it. The queued closures hold plain pointers to those widgets, so pending_ has to
    // be emptied before appendRows can run again.
    delete body_;
    body_ = nullptr;
    disclosure_ = nullptr;
    pending_.clear();
    nextPending_ = 0;
    if (kind == UpdateTexts::Body::nothing) return;
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (kind == UpdateTexts::Body::noResults || kind == UpdateTexts::Body::noUpdates) {
        column->addWidget(new CaptionText(
            QString::fromUtf8(kind == UpdateTexts::Body::noResults ? UpdateTexts::noResults : UpdateTexts::noUpdates),
            body_));
    } else {
        // Rows are made as they scroll into view (appendRows), in report order.
        const UpdatePresentation split(*model_.updateReport());
        if (!split.available.empty()) {
            column->addWidget(new HeadingText(QString::fromUtf8(UpdateTexts::availableHeading), 18, body_));
            auto* cards = new QVBoxLayout;
            cards->setSpacing(14);
            column->addLayout(cards);
            QWidget* parent = body_;
            for (const UpdateRow& row : split.available) {
                // The row is copied into the closure, because `split` is gone by the time later
                // batches run; `cards` and `parent` live as long as the body.
                pending_.push_back([this, cards, parent, row] {
                    auto* card = new Card(parent);
                    card->contentLayout()->setSpacing(7);
                    card->addContent(rowView(row, true, card));
                    cards->addWidget(card);
                });
            }
        }
        if (!split.notes.empty()) {
            column->addWidget(new HeadingText(QString::fromUtf8(UpdateTexts::notesHeading), 18, body_));
            auto* card = new Card(body_);
            card->contentLayout()->setSpacing(8);
            column->addWidget(card);
            for (std::size_t i = 0; i < split.notes.size(); ++i) {
                // Whether a divider belongs above a note depends on its place in `split.notes`, so
                // it is worked out now and stored with the row. The card itself is already in the
                // column and fills up later.
                pending_.push_back(
                    [this, card, row = split.notes[i], divider = UpdateTexts::dividerAbove(split.notes, i)] {
                        if (divider) card->addContent(new Divider(card));
                        card->addContent(rowView(row, true, card));
                    });
            }
        }
        if (!split.noFeed.empty()) {
            disclosure_ = new DisclosureButton(qtext(UpdateTexts::noFeedLabel(split.noFeed.size())), body_);
            // Restores the fold from before the rebuild. It is set before the handler below is
            // connected, so that handler hears only later changes.
            disclosure_->setChecked(showNoFeed_);
            column->addWidget(disclosure_, 0, Qt::AlignLeft);
            auto* list = new QWidget(body_);
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 8, 0, 8);
            rows->setSpacing(9);
            list->setVisible(showNoFeed_);
            column->addWidget(list);
            for (const UpdateRow& row : split.noFeed)
                pending_.push_back([this, rows, list, row] { rows->addWidget(rowView(row, false, list)); });
            // With the list as context the connection ends with the body, while showNoFeed_ stays
            // in the view for the next rebuild.
            connect(disclosure_, &QAbstractButton::toggled, list, [this, list](bool open) {
                showNoFeed_ = open;
                list->setVisible(open);
            });
        }
    }
    // Index 1 is the place between the header and the closing stretch.
    page_->insertWidget(1, body_);
    appendRows();
}

void UpdateInventoryView::appendRows() {
    if (!body_ || nextPending_ >= pending_.size()) return;
    // With a batch of 20 and 45 queued rows, successive calls make 20, 20 and 5; after that the
    // check above returns at once.
    const std::size_t end = std::min(pending_.size(), nextPending_ + rowBatch);
    for (; nextPending_ < end; ++nextPending_) pending_[nextPending_]();
    // New themed widgets start out light, so each batch must be given the view's appearance. Rows
    // made earlier take it again, to no effect.
    applyAppearance(body_, appearance());
}

void UpdateInventoryView::appendRowsNearEnd() {
    // Another batch once the view nears the end of what is made.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // In a viewport 600 high, rows are added once less than 1200 remains below: at maximum 3000 a
    // value of 1700 leaves 1300 and adds none, 1850 leaves 1150 and does. Content that does not
    // scroll has 0 left and so always asks for more.
    if (bar->maximum() - bar->value() < 2 * scroll_->viewport()->height()) appendRows();
}

// Builds one row from top to bottom: title, facts, version labels, then the action. The click
// handlers copy what they need, since `row` is only borrowed for this call; they end with their
// buttons when the body is deleted.
QWidget* UpdateInventoryView::rowView(const UpdateRow& row, bool showStatus, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    auto* facts = new QVBoxLayout;
    facts->setSpacing(3);
    facts->addWidget(
        new StyledText(qtext(UpdateTexts::rowTitle(row)), TextStyle::of(Theme::callout(QFont::DemiBold)), view));
    const auto f = UpdateTexts::facts(row, showStatus);
    if (f.status) {
        auto* status = new CaptionText(qtext(*f.status), view);
        status->setToolTip(plainTooltip(qtext(f.statusHelp)));
        facts->addWidget(status);
    }
    if (f.checkedPrefix) {
        auto* line = new QHBoxLayout;
        line->addWidget(new CaptionText(QStringLiteral("Checked"), view), 0, Qt::AlignVCenter);
        auto* prefix = new PathText(qtext(*f.checkedPrefix), view);
        // An explicit minimum overrides the widget's own minimum size hint, so a long path cannot
        // push the row wider than the page, which has no horizontal scroll bar.
        prefix->setMinimumWidth(1);
        line->addWidget(prefix, 1, Qt::AlignVCenter);
        facts->addLayout(line);
    }
    if (f.help) facts->addWidget(new CaptionText(qtext(*f.help), view));
    if (f.reason) facts->addWidget(new CaptionText(qtext(*f.reason), view));
    column->addLayout(facts);

    const auto labels = UpdateTexts::versionLabels(row);
    if (!labels.empty()) {
        QStringList texts;
        for (const std::string& label : labels) texts.append(qtext(label));
        column->addWidget(new VersionLabels(texts, view));
    }

    const auto act = UpdateTexts::action(row, locked(model_.isPreview()));
    switch (act.kind) {
    case UpdateTexts::RowAction::openUpdater: {
        auto* button = new ActionButton(QString::fromUtf8(UpdateTexts::openUpdater), false, view);
        button->setEnabled(act.enabled);
        connect(button, &QAbstractButton::clicked, this, [this] { desktop_.openSoftwareUpdates(); });
        column->addWidget(button, 0, Qt::AlignLeft);
        break;
    }
    case UpdateTexts::RowAction::openApp: {
        auto* button = new ActionButton(QString::fromUtf8(UpdateTexts::openApp), false, view);
        button->setEnabled(act.enabled);
        // The path is read here, when the button is made, and not at the click, so this action may
        // only be chosen for a row that has an appPath. A row without a key still gets the button,
        // but a click then does nothing.
        connect(button, &QAbstractButton::clicked, this, [this, key = row.appKey, path = *row.appPath] {
            if (!key) return;
            // The callback holds the DesktopActions pointer and not the view, so it needs only
            // that object to be alive when the model runs it.
            DesktopActions* desktop = &desktop_;
            model_.withCurrentApp(*key, [desktop, path] { desktop->open(path); });
        });
        column->addWidget(button, 0, Qt::AlignLeft);
        break;
    }
    case UpdateTexts::RowAction::command: {
        auto* line = new QHBoxLayout;
        // As with the path above, choosing this action requires the row to have a command. The
        // text takes the spare width, and the two buttons keep their own size.
        auto* command = new PathText(qtext(*row.command), view);
        command->setMinimumWidth(1);
        auto* copy = new ActionButton(QString::fromUtf8(UpdateTexts::copy), false, view);
        auto* terminal = new ActionButton(QString::fromUtf8(UpdateTexts::copyAndOpenTerminal), false, view);
        terminal->setToolTip(QString::fromUtf8(UpdateTexts::terminalHelp));
        line->addWidget(command, 1, Qt::AlignVCenter);
        line->addWidget(copy, 0, Qt::AlignVCenter);
        line->addWidget(terminal, 0, Qt::AlignVCenter);
        connect(copy, &QAbstractButton::clicked, this, [this, text = *row.command] { desktop_.copy(text, false); });
        connect(terminal, &QAbstractButton::clicked, this,
                [this, text = *row.command] { desktop_.openTerminal(text); });
        column->addLayout(line);
        break;
    }
    case UpdateTexts::RowAction::none: break;
    }
    return view;
}

void UpdateInventoryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::background));
}

} // namespace bw
