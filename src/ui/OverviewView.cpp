/*
 * Rebuilds the whole page from one presentation value each time a watched model signal fires.
 * refresh() collects the model's values, has presentOverview decide what appears, keeps the answer
 * in shown_, then empties the page and fills its column from top to bottom. The card builders read
 * shown_, so it has to be current before they run; the volume card also asks the model directly
 * for its gauge figures. No card is kept in a member, because the next refresh puts new ones in
 * its place.
 */
#include "ui/OverviewView.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "ui/ActionButton.hpp"
#include "ui/BackupCard.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/FittedText.hpp"
#include "ui/FullDiskAccessButton.hpp"
#include "ui/Glyphs.hpp"
#include "ui/HomeFootprintView.hpp"
#include "ui/PageHeader.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/PlainText.hpp"
#include "ui/ScanButton.hpp"
#include "ui/ScreenPage.hpp"
#include "ui/StorageGauge.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace bw {
namespace {

constexpr double bigFigureMinimum = 0.68;
constexpr double factFigureMinimum = 0.7;

// The hairline between two facts.
class FactRule final : public ThemedWidget {
public:
    // Only the width is fixed. The row stretches the rule to its own height, so it runs as tall as
    // the tallest fact.
    explicit FactRule(QWidget* parent) : ThemedWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is looked up at each paint rather than stored, so a repaint is enough after
        // the appearance changes.
        painter.fillRect(rect(), color(Theme::line));
    }
};

// The notice's "i" in the muted colour, as tall as a callout line.
class NoticeMark final : public ThemedWidget {
public:
    explicit NoticeMark(QWidget* parent) : ThemedWidget(parent) { setFixedSize(15, 15); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyphs::circledMark(painter, QRectF(rect()), color(Theme::muted), false);
    }
};

QString text(const std::string& s) { return QString::fromStdString(s); }

// At full opacity the widget gets no effect at all, which spares it the detour through an
// offscreen image. Otherwise the widget owns the effect and deletes it with itself.
void dim(QWidget* widget, double opacity) {
    if (opacity >= 1) return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

// The row comes back without an owner, so the caller must give it to a widget or another layout.
// Margins are zeroed because a layout set on a widget would otherwise take the style's default
// ones.
QHBoxLayout* bareRow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

OverviewView::OverviewView(AppModel& model, AppActions actions, DesktopActions& desktop,
                           std::function<void()> openReclaim, QWidget* parent)
    : ThemedWidget(parent), model_(model), actions_(std::move(actions)), desktop_(desktop),
      openReclaim_(std::move(openReclaim)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new ScreenPage(this);
    layout->addWidget(page_);
    // A braced list holds a single type, so these signals must share one signature. A signal with
    // other parameters needs its own connect.
    for (auto signal : {&AppModel::diskChanged, &AppModel::scansChanged, &AppModel::spotsChanged,
                        &AppModel::scanningChanged, &AppModel::sampleStaleChanged, &AppModel::activeAlertsChanged,
                        &AppModel::backupChanged, &AppModel::settingsChanged, &AppModel::facilitiesChanged})
        connect(&model_, signal, this, &OverviewView::refresh);
    // The signals report later changes only, so the first fill is done by hand, once page_ exists.
    refresh();
}

// Static and free of widget state, so the presenter's inputs can be built from a model without a
// view. Only the number of scans is passed on, not the scans themselves.
OverviewInputs OverviewView::inputs(const AppModel& model) {
    OverviewInputs in;
    in.disk = model.disk();
    in.hasScan = model.hasScan();
    in.scanning = model.scanning();
    in.stale = model.stale();
    in.partial = model.partial();
    in.skips = model.skips();
    in.scanCount = model.scans().size();
    in.spots = model.spots();
    in.lowSpace = model.lowSpace();
    in.shown = shownFacilities(model.isPreview(), model.facilities());
    return in;
}

void OverviewView::refresh() {
    shown_ = presentOverview(inputs(model_));
    // Cards are built anew rather than updated, so anything a card holds by itself, such as
    // keyboard focus, does not carry over a model change.
    page_->clear();
    QVBoxLayout* column = page_->column();
    column->addWidget(new PageHeader(QStringLiteral("Overview"), QString::fromUtf8(overviewSubtitle),
                                     shown_.headerScanButton ? new ScanButton(model_, actions_, false) : nullptr));
    // Without a disk status only the parts that need none are shown: the backup card and the
    // coverage section, in the same order as on the full page.
    if (shown_.waiting) {
        auto* waiting = new Card;
        waiting->addContent(new StyledText(QString::fromUtf8(waitingText), TextStyle::of(Theme::body(), Theme::muted)));
        column->addWidget(waiting);
        if (shown_.backupCard) column->addWidget(new BackupCard(model_, desktop_));
        if (QWidget* coverage = coverageSection()) column->addWidget(coverage);
    } else {
        // Relies on the presenter setting `waiting` whenever the model has no disk status, since
        // the optional is not tested again here.
        const DiskStatus& disk = *model_.disk();
        QWidget* volume = volumeCard(disk);
        // Dimming is applied card by card, not to the page, so the backup, coverage and snapshot
        // cards stay at full opacity.
        dim(volume, shown_.dimming);
        column->addWidget(volume);
        QWidget* facts = factsCard();
        dim(facts, shown_.dimming);
        column->addWidget(facts);
        if (shown_.backupCard) column->addWidget(new BackupCard(model_, desktop_));
        if (QWidget* coverage = coverageSection()) column->addWidget(coverage);
        if (shown_.largestCard) {
            QWidget* largest = largestCard();
            dim(largest, shown_.dimming);
            column->addWidget(largest);
        }
        if (shown_.homeMap) {
            // homeMap must imply that disk.overview holds a value, because it is dereferenced
            // without a test.
            auto* home = new HomeFootprintView(*disk.overview);
            dim(home, shown_.dimming);
            column->addWidget(home);
        }
        if (shown_.snapshotCard) column->addWidget(snapshotsCard());
    }
    // Comes after the last addWidget so that the view's appearance reaches all the cards just
    // built.
    applyAppearanceToChildren(page_->columnWidget(), appearance());
}

QWidget* OverviewView::volumeCard(const DiskStatus& disk) {
    auto* card = new Card;
    auto* top = new QWidget;
    auto* row = bareRow(8);
    top->setLayout(row);

    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(new CaptionText(text(Display::visible(disk.volume.name))));
    auto* figure = bareRow(7);
    auto* big = new FittedText(text(shown_.available), TextFont(Theme::heading(55), true), bigFigureMinimum);
    figure->addWidget(big, 0, Qt::AlignBottom);
    if (shown_.availableWord) {
        auto* word = new StyledText(QStringLiteral("available"), TextStyle::of(Theme::heading(22)));
        // On the figure's baseline: the word's descent below the figure's.
        const int lift = QFontMetrics(Theme::heading(55)).descent() - QFontMetrics(Theme::heading(22)).descent();
        // Both texts are aligned by their bottom edges, so the margin makes up the difference in
        // descent: with descents of 12 and 5 the word is raised by 7. A negative difference adds
        // no margin.
        word->setContentsMargins(0, 0, 0, std::max(0, lift));
        figure->addWidget(word, 0, Qt::AlignBottom);
    }
    figure->addStretch(1);
    left->addLayout(figure);
    auto* small = bareRow(12);
    const TextStyle smallStyle = TextStyle::of(Theme::number(12), Theme::muted);
    // An absent text creates no widget, so the other one moves to the left edge without a gap.
    if (shown_.capacity) small->addWidget(new StyledText(text(*shown_.capacity), smallStyle));
    if (shown_.asOf) small->addWidget(new StyledText(text(*shown_.asOf), smallStyle));
    small->addStretch(1);
    left->addLayout(small);
    row->addLayout(left, 1);
    if (shown_.lastScan) {
        auto* scanned = new QVBoxLayout;
        scanned->setContentsMargins(0, 2, 0, 0);
        scanned->setSpacing(4);
        scanned->addWidget(new LabelText(QStringLiteral("Last scan")), 0, Qt::AlignRight);
        auto* when = new CaptionText(text(*shown_.lastScan));
        when->setAlignment(Qt::AlignRight | Qt::AlignTop);
        scanned->addWidget(when, 0, Qt::AlignRight);
        scanned->addStretch(1);
        row->addLayout(scanned);
    }
    card->addContent(top);
    // The gauge needs amounts and flags, while shown_ mostly holds finished text, so these come
    // from the model. They change on screen only when a refresh builds a new gauge.
    card->addContent(new StorageGauge({disk.volume, model_.reclaimable(), model_.reviewBytes(), model_.partial(),
                                       model_.stale(), model_.alertLine(), false}));
    if (shown_.lowSpaceLine)
        card->addContent(new StyledText(QStringLiteral("Available below your alert line"),
                                        TextStyle::of(Theme::caption(), {Theme::alertRed, Theme::alertRed})));
    return card;
}

QWidget* OverviewView::factsCard() {
    auto* card = new Card;
    auto* facts = new QWidget;
    auto* row = bareRow(0);
    facts->setLayout(row);
    for (std::size_t i = 0; i < shown_.facts.size(); ++i) {
        const OverviewFact& fact = shown_.facts[i];
        // Rules go between facts only: three facts get two rules. Each takes 37 pixels, 18 on
        // either side of the 1 pixel line.
        if (i > 0) {
            row->addSpacing(18);
            row->addWidget(new FactRule(facts));
            row->addSpacing(18);
        }
        auto* one = new QWidget(facts);
        auto* stack = new QVBoxLayout(one);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(new CaptionText(text(fact.title)));
        stack->addWidget(new FittedText(text(fact.value), TextFont(Theme::heading(25), true), factFigureMinimum));
        stack->addWidget(new StyledText(text(fact.note), TextStyle::of(Theme::caption(), Theme::muted)));
        // Takes up the spare height below the note, so titles and figures line up across facts
        // whose notes differ in length.
        stack->addStretch(1);
        one->setToolTip(plainTooltip(text(fact.help)));
        // Joins the three texts into one name, so assistive technology can announce a figure
        // together with its title and note.
        one->setAccessibleName(text(fact.title + ", " + fact.value + ", " + fact.note));
        // Equal stretch shares the width evenly between the facts, as far as their minimum widths
        // allow.
        row->addWidget(one, 1);
    }
    card->addContent(facts);
    return card;
}

// Returns null when there is nothing to report, so callers test the result before adding it. A
// computer without a scan gets the introductory card; the remaining case is the notice about what
// was not measured.
QWidget* OverviewView::coverageSection() {
    using Coverage = OverviewPresentation::Coverage;
    if (shown_.coverage == Coverage::none) return nullptr;
    if (shown_.coverage == Coverage::noScan) {
        auto* card = new Card;
        card->addContent(new StyledText(QString::fromUtf8(noScanText), TextStyle::of(Theme::body())));
        if (shown_.noScanButton) {
            auto* scan = new ScanButton(model_, actions_, true);
            card->addContent(scan);
            // Has to follow addContent, because a layout can align only a widget it already holds.
            // Left alignment keeps the button at its natural width instead of filling the card.
            card->contentLayout()->setAlignment(scan, Qt::AlignLeft);
        }
        return card;
    }
    auto* box = new Card;
    box->contentLayout()->setContentsMargins(12, 12, 12, 12);
    auto* content = new QWidget;
    auto* row = bareRow(12);
    content->setLayout(row);
    row->addWidget(new NoticeMark(content), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new StyledText(text(shown_.noticeHeadline), TextStyle::of(Theme::callout(QFont::Medium))));
    for (const std::string& line : shown_.noticeLines) texts->addWidget(new CaptionText(text(line)));
    if (shown_.remainingLine)
        texts->addWidget(new StyledText(QStringLiteral("Scan to measure the remaining locations."),
                                        TextStyle::of(Theme::caption())));
    row->addLayout(texts, 1);
    if (shown_.fullDiskAccessButton)
        row->addWidget(new FullDiskAccessButton(desktop_, model_.isPreview(), false), 0, Qt::AlignVCenter);
    box->addContent(content);
    return box;
}

QWidget* OverviewView::largestCard() {
    auto* card = new Card;
    auto* head = new QWidget;
    auto* headRow = bareRow(8);
    head->setLayout(headRow);
    headRow->addWidget(new HeadingText(QStringLiteral("What takes the most space"), 20), 0, Qt::AlignVCenter);
    headRow->addStretch(1);
    auto* choose = new ActionButton(QStringLiteral("Choose what to clean up"), true);
    connect(choose, &ActionButton::clicked, this, [this] {
        // An empty callback is allowed; the click then does nothing.
        if (openReclaim_) openReclaim_();
    });
    headRow->addWidget(choose, 0, Qt::AlignVCenter);
    card->addContent(head);
    if (shown_.largestEmpty)
        card->addContent(new StyledText(QStringLiteral("Scan to measure these locations."),
                                        TextStyle::of(Theme::body(), Theme::muted)));
    for (const OverviewSpotRow& spot : shown_.largest) {
        // The divider goes above each row, the first included, so it also parts the list from the
        // heading.
        card->addContent(new Divider);
        auto* line = new QWidget;
        auto* row = bareRow(7);
        line->setLayout(row);
        row->addWidget(new StyledText(text(spot.title), TextStyle::of(Theme::callout(QFont::Medium))), 0,
                       Qt::AlignVCenter);
        row->addStretch(1);
        // The stretch can shrink to nothing when the title is long; this fixed space cannot, so
        // title and badge stay apart.
        row->addSpacing(4);
        auto* badge = new ClassBadge(spot.badge);
        // One width for all badges makes them and the sizes after them line up as columns from row
        // to row.
        badge->setFixedWidth(static_cast<int>(Theme::badgeWidth));
        row->addWidget(badge, 0, Qt::AlignVCenter);
        row->addWidget(new RowSize(text(spot.size)), 0, Qt::AlignVCenter);
        line->setAccessibleName(text(spot.title + ", " + spot.size));
        card->addContent(line);
    }
    return card;
}

QWidget* OverviewView::snapshotsCard() {
    auto* card = new Card;
    card->addContent(new HeadingText(QStringLiteral("Local snapshots"), 20));
    // An unread state wins over a counted one: the line is then muted body text whatever
    // snapshotsCounted says.
    card->addContent(new StyledText(text(shown_.snapshotLine),
                                    shown_.snapshotUnread
                                        ? TextStyle::of(Theme::body(), Theme::muted)
                                        : TextStyle::of(shown_.snapshotsCounted ? Theme::callout() : Theme::body())));
    card->addContent(new StyledText(QString::fromUtf8(snapshotsNote), TextStyle::of(Theme::callout(), Theme::muted)));
    return card;
}

} // namespace bw
