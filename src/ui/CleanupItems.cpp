/*
 * Lists the items of a cleanup plan as rows painted by a delegate inside a rounded box, with an
 * optional hint below. Model, Delegate and the path factory all fetch their content through
 * CleanupItems::row, which presents a row afresh from the plan, result and spots. Heights are
 * measured by free functions that must mirror Delegate::paint, and are cached for one width in
 * rowHeightAt. The path in each row is a real PathText widget, made by SizedListView when the row
 * nears the view and placed by the delegate in the room the painting leaves free.
 */
#include "ui/CleanupItems.hpp"

#include "app/Display.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/Glyphs.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace bw {
namespace {

constexpr int rowPadX = 12;
constexpr int rowPadY = 8;
constexpr int columnGap = 10;
constexpr int spotWidth = 140;
constexpr int sizeWidth = 130;
constexpr double boxRadius = 10;

TextFont nameFont() { return TextFont(Theme::callout(QFont::DemiBold)); }
TextFont noteFont() { return TextFont(Theme::caption()); }
TextFont captionFont() { return TextStyle::caption().font; }
TextFont sizeFont() { return TextStyle::rowSize().font; }

double textHeight(const TextFont& font, const std::string& text, double width) {
    return ThemeText::size(font, QString::fromStdString(text), width).height();
}

// Where the three columns of a row lie at `width`.
struct RowColumns {
    double itemLeft, itemWidth, spotLeft, sizeLeft;
};

// Columns are laid from the right edge: the size and spot columns have fixed widths and the item
// column takes the rest. At width 600 with spots, sizeLeft is 458, spotLeft 308 and itemWidth 286;
// without spots itemWidth is 436. On very narrow rows the item column keeps 40 and may run into
// its neighbours.
RowColumns columnsAt(double width, bool spots) {
    RowColumns c{};
    c.sizeLeft = width - rowPadX - sizeWidth;
    c.spotLeft = spots ? c.sizeLeft - columnGap - spotWidth : c.sizeLeft;
    c.itemLeft = rowPadX;
    c.itemWidth = std::max(40.0, c.spotLeft - columnGap - c.itemLeft);
    return c;
}

// The width is cut to whole pixels just as pathRect does it, so the height is measured at the
// width the PathText really gets.
double pathHeight(const CleanupRow& row, double width) {
    return PathText::heightFor(QString::fromStdString(row.path), static_cast<int>(width));
}

// Name, path and outcome lines with 3 between them. The gaps must match those in Delegate::paint,
// or text runs out of its row.
double itemColumnHeight(const CleanupRow& row, double width) {
    double h = textHeight(nameFont(), row.name, width) + 3 + pathHeight(row, width);
    for (const auto& line : row.outcomeLines) h += 3 + textHeight(noteFont(), line, width);
    return h;
}

// A row without a spot title adds no height. Without a badge, the height of "Class unknown" is
// reserved even when paint leaves that line out.
double spotColumnHeight(const CleanupRow& row) {
    if (!row.spotTitle) return 0;
    const double badge = row.badge
                             ? std::max<double>(ClassBadge::markSize, textHeight(TextFont(ClassBadge::font()), "X", 0))
                             : textHeight(captionFont(), "Class unknown", spotWidth);
    return textHeight(noteFont(), *row.spotTitle, spotWidth) + 3 + badge;
}

double sizeColumnHeight(const CleanupRow& row) {
    double h = textHeight(sizeFont(), row.size, sizeWidth);
    if (row.outcome) h += 4 + textHeight(captionFont(), *row.outcome, sizeWidth);
    return h;
}

// Where the path of a row `width` wide lies in it.
QRect pathRect(const CleanupRow& row, double width) {
    // Whether the row has a spot title decides the item column's width, so pathRect, heightOf and
    // paint all pass the same test to columnsAt.
    const RowColumns c = columnsAt(width, row.spotTitle.has_value());
    const double top = rowPadY + textHeight(nameFont(), row.name, c.itemWidth) + 3;
    return {static_cast<int>(c.itemLeft), static_cast<int>(std::round(top)), static_cast<int>(c.itemWidth),
            static_cast<int>(pathHeight(row, c.itemWidth))};
}

int heightOf(const CleanupRow& row, double width) {
    const RowColumns c = columnsAt(width, row.spotTitle.has_value());
    // The tallest column sets the row's height.
    const double content = std::max({itemColumnHeight(row, c.itemWidth), spotColumnHeight(row), sizeColumnHeight(row)});
    // Rounded up so nothing is cut, less a tiny allowance: a sum of 50.0000001 from floating-point
    // error stays 50 rather than becoming 51.
    return static_cast<int>(std::ceil(content + 2 * rowPadY - 1e-6));
}

} // namespace

class CleanupItems::Model final : public QAbstractListModel {
public:
    explicit Model(const CleanupItems& owner) : owner_(owner) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A flat list: a valid parent is itself an item and has no children.
        return parent.isValid() ? 0 : static_cast<int>(owner_.plan_.items.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // This text is not what gets painted; the delegate reads the row itself.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(owner_.row(static_cast<std::size_t>(index.row())).accessibleName());
        return {};
    }

private:
    const CleanupItems& owner_;
};

class CleanupItems::Delegate final : public QStyledItemDelegate {
public:
    explicit Delegate(const CleanupItems& owner) : QStyledItemDelegate(nullptr), owner_(owner) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // An option without a width, as rowsHeightAt passes for a viewport width of 0, falls back
        // to the viewport's width.
        const int width = option.rect.width() > 0 ? option.rect.width() : owner_.list_->viewport()->width();
        return {width, owner_.rowHeightAt(static_cast<std::size_t>(index.row()), width)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CleanupRow row = owner_.row(static_cast<std::size_t>(index.row()));
        const Appearance a = owner_.appearance();
        const QRectF r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        // From here on the row's top left corner is the origin, so the positions from columnsAt
        // apply unchanged.
        painter->translate(r.topLeft());
        const RowColumns c = columnsAt(r.width(), row.spotTitle.has_value());
        const QColor primary = Theme::primary.in(a);
        const QColor muted = Theme::muted.in(a);

        // Item column.
        double y = rowPadY;
        // Draws one wrapped text at y and moves y below it. y is captured by reference, so the
        // calls stack downwards, and each column starts by setting y back to rowPadY.
        auto line = [&](const TextFont& font, const std::string& text, const QColor& ink, double left, double width,
                        Qt::Alignment align, double gapAfter) {
            const QString s = QString::fromStdString(text);
            const double h = ThemeText::size(font, s, width).height();
            painter->setPen(ink);
            ThemeText::draw(*painter, font, QRectF(left, y, width, h), align | Qt::AlignTop, s);
            y += h + gapAfter;
        };
        line(nameFont(), row.name, primary, c.itemLeft, c.itemWidth, Qt::AlignLeft, 3);
        // The path is a PathText of its own, laid over the row (the user
        // selects and copies it); the row keeps its room.
        y += pathHeight(row, c.itemWidth) + 3;
        for (const auto& note : row.outcomeLines)
            line(noteFont(), note, muted, c.itemLeft, c.itemWidth, Qt::AlignLeft, 3);

        // Spot column.
        if (row.spotTitle) {
            y = rowPadY;
            line(noteFont(), *row.spotTitle, muted, c.spotLeft, spotWidth, Qt::AlignLeft, 3);
            if (row.badge) {
                const QString name = QString::fromStdString(Display::spotClass(*row.badge));
                // The badge is painted here with ClassBadge's font, mark size and gap, without a
                // widget. Mark and name are centred on the taller of the two.
                const double textH = ThemeText::size(TextFont(ClassBadge::font()), name, 0).height();
                const double h = std::max<double>(ClassBadge::markSize, textH);
                drawClassMark(
                    *painter,
                    QRectF(c.spotLeft, y + (h - ClassBadge::markSize) / 2, ClassBadge::markSize, ClassBadge::markSize),
                    *row.badge, a);
                painter->setPen(*row.badge == SpotClass::report ? muted : primary);
                // The name starts 20 into the column, after the mark of 13 and the gap of 7, which
                // leaves it 120 of the 140.
                const double left = c.spotLeft + ClassBadge::markSize + ClassBadge::gap;
                ThemeText::draw(*painter, TextFont(ClassBadge::font()),
                                QRectF(left, y, spotWidth - (left - c.spotLeft), h), Qt::AlignLeft | Qt::AlignVCenter,
                                name);
            } else if (row.classUnknown) {
                line(captionFont(), "Class unknown", muted, c.spotLeft, spotWidth, Qt::AlignLeft, 0);
            }
        }

        // Size column.
        y = rowPadY;
        line(sizeFont(), row.size, primary, c.sizeLeft, sizeWidth, Qt::AlignRight, 4);
        if (row.outcome) line(captionFont(), *row.outcome, muted, c.sizeLeft, sizeWidth, Qt::AlignRight, 0);

        // The divider takes the last pixel line of the row's own height, so it adds nothing to
        // heightOf.
        if (row.divider) painter->fillRect(QRectF(0, r.height() - 1, r.width(), 1), Theme::line.in(a));
        painter->restore();
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        // The view places index widgets through this as well as editors. That puts each PathText
        // under its row's name instead of over the whole row, and moves it along when rows are
        // laid out again.
        const CleanupRow row = owner_.row(static_cast<std::size_t>(index.row()));
        editor->setGeometry(pathRect(row, option.rect.width()).translated(option.rect.topLeft()));
    }

private:
    const CleanupItems& owner_;
};

// The rounded box the rows lie in.
class CleanupItems::Box final : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Card::paintRaised(painter, rect(), appearance(), boxRadius);
    }
};

namespace {

// The list view at the height its sizing asks for. Each row's path is a
// PathText made when the row first comes into view.
class SizedListView final : public QListView {
public:
    SizedListView(const CleanupListSizing& sizing, std::function<QWidget*(int)> makePath, QWidget* parent)
        : QListView(parent), sizing_(sizing), makePath_(std::move(makePath)) {}
    QSize sizeHint() const override {
        // A scrolling list asks for the height its sizing gives; any other list asks for all its
        // rows at the current width.
        return {QListView::sizeHint().width(), sizing_.scrolls ? sizing_.shownHeight() : naturalHeight()};
    }
    QSize minimumSizeHint() const override { return {0, sizing_.scrolls ? sizing_.minHeight : naturalHeight()}; }
    // A list that does not scroll is as tall as its rows at the width it is
    // given, which a layout (or a sheet measuring itself before it is first
    // shown) asks before the list has that width.
    bool hasHeightForWidth() const override { return !sizing_.scrolls; }
    int heightForWidth(int width) const override {
        if (sizing_.scrolls) return QListView::heightForWidth(width);
        // The rows wrap at the viewport's width, which is the list's width less the frame on both
        // sides.
        return rowsHeightAt(width - 2 * frameWidth());
    }
    int naturalHeight() const { return rowsHeightAt(viewport()->width()); }
    // The rows' heights summed, wrapped at `width` of the viewport.
    int rowsHeightAt(int width) const {
        // Layouts may ask for a size before the model is set.
        if (!model()) return 0;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, 0, width, 0); // 0: the delegate takes the viewport's
        int total = 0;
        const int rows = model()->rowCount();
        // Going through the delegate gives the same cached heights that the view lays the rows out
        // with.
        for (int i = 0; i < rows; ++i) total += itemDelegate()->sizeHint(option, model()->index(i, 0)).height();
        return total;
    }

    // Makes the paths of the rows in view (and one beyond each end).
    void makeShownPaths() {
        if (!model() || model()->rowCount() == 0) return;
        const QRect shown = viewport()->rect();
        // indexAt gives an invalid index where no row lies, as below a short list. The range then
        // falls back to the first or last row. With rows 5 to 9 of 20 in view, paths are made for
        // rows 4 to 10.
        const QModelIndex first = indexAt(shown.topLeft());
        const QModelIndex last = indexAt(QPoint(0, shown.bottom()));
        const int rows = model()->rowCount();
        const int from = std::max(0, (first.isValid() ? first.row() : 0) - 1);
        const int to = std::min(rows - 1, (last.isValid() ? last.row() : rows - 1) + 1);
        for (int i = from; i <= to; ++i) {
            const QModelIndex index = model()->index(i, 0);
            // A row that already has its path keeps it, so the calls from resizing, layout and
            // scrolling can overlap without making a widget twice. The view takes ownership of the
            // widget.
            if (!indexWidget(index)) setIndexWidget(index, makePath_(i));
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Rows wrap at the width: at a new one they are laid out again, with
        // each path under its name as it now wraps (the list itself does so
        // only when its height changes), and a list without scrolling is as
        // tall as they are.
        QListView::resizeEvent(event);
        // A scrolling list whose height alone changed keeps its layout, since the wrapping is the
        // same.
        if (!sizing_.scrolls || event->size().width() != event->oldSize().width()) doItemsLayout();
        // Tells the parent layout that the height hints, which depend on the width, may have
        // changed.
        if (!sizing_.scrolls) updateGeometry();
        // Comes after the new layout, because it finds the rows in view by their positions.
        makeShownPaths();
    }
    void updateGeometries() override {
        QListView::updateGeometries();
        makeShownPaths();
    }
    void scrollContentsBy(int dx, int dy) override {
        // The base class moves the rows first, so that the search below sees the ones just
        // scrolled in.
        QListView::scrollContentsBy(dx, dy);
        makeShownPaths();
    }

private:
    const CleanupListSizing& sizing_;
    std::function<QWidget*(int)> makePath_;
};

// The hint below a list: a downward arrow and the text, caption font, muted.
class ScrollHint final : public ThemedWidget {
public:
    ScrollHint(const QString& text, QWidget* parent) : ThemedWidget(parent), text_(text) {
        // The text is painted rather than held by a label, so a screen reader needs it as the
        // name.
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QSizeF s = ThemeText::size(noteFont(), text_, 0);
        // The arrow is given a full line height of room though it is painted at 0.8 of it. At a
        // height of 15 the arrow is 12 wide and the text starts at 16.
        return {static_cast<int>(std::ceil(s.height() + 4 + s.width())), static_cast<int>(std::ceil(s.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double h = height();
        Glyphs::arrowDown(painter, QRectF(0, (h - h * 0.8) / 2, h * 0.8, h * 0.8), color(Theme::muted));
        painter.setPen(color(Theme::muted));
        ThemeText::draw(painter, noteFont(), QRectF(h * 0.8 + 4, 0, width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                        text_);
    }

private:
    QString text_;
};

} // namespace

// The sizing is computed from the member plan_, not from the parameter, which has been moved from
// by then. This relies on plan_ being declared before sizing_ in the class.
CleanupItems::CleanupItems(Plan plan, std::optional<CleanupResult> result, std::optional<SpotsByItem> spots,
                           int rowLimit, bool resizable, QWidget* parent)
    : ThemedWidget(parent), plan_(std::move(plan)), result_(std::move(result)), spots_(std::move(spots)),
      sizing_(cleanupListSizing(plan_.items.size(), rowLimit, resizable)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    box_ = new Box(this);
    auto* inBox = new QVBoxLayout(box_);
    // One pixel on each side keeps the rows off the box's painted border.
    inBox->setContentsMargins(1, 1, 1, 1);
    auto* list = new SizedListView(
        sizing_,
        [this](int index) {
            // Runs as rows come into view, possibly long after construction, so it takes the
            // appearance of that moment.
            auto* path = new PathText(QString::fromStdString(row(static_cast<std::size_t>(index)).path));
            path->setAppearance(appearance());
            return path;
        },
        box_);
    // Set before the delegate is installed, because the delegate's sizeHint may ask list_ for its
    // viewport.
    list_ = list;
    model_ = new Model(*this);
    // The view does not take ownership of its model or delegate, so both are made children of this
    // widget.
    model_->setParent(this);
    delegate_ = new Delegate(*this);
    delegate_->setParent(this);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows cannot be selected or edited; selecting text is left to the PathText in each row.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows differ in height and can be tall, so scrolling by whole rows would jump.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows wrap to the viewport's width, so there is nothing to scroll to sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(sizing_.scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    // List and viewport paint no background of their own, which lets the box's raised fill show
    // between the texts.
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAccessibleName(QStringLiteral("Items"));
    inBox->addWidget(list_);
    if (sizing_.scrolls) {
        // The scroll bar stands clear of the box's round corners.
        inBox->setContentsMargins(1, 4, 4, 4);
        list_->setMinimumHeight(sizing_.minHeight);
        if (sizing_.maxHeight) list_->setMaximumHeight(*sizing_.maxHeight);
        list_->setSizePolicy(QSizePolicy::Expanding, resizable ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    } else {
        // Fixed at the height of all rows: with the scroll bar off, a smaller height would leave
        // the last rows out of reach.
        list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // When resizable, the box takes the extra height and the hint stays directly below it.
    column->addWidget(box_, resizable ? 1 : 0);
    if (sizing_.hint) {
        hint_ = new ScrollHint(QString::fromStdString(*sizing_.hint), this);
        column->addWidget(hint_);
    }
}

CleanupItems::~CleanupItems() = default;

CleanupRow CleanupItems::row(std::size_t index) const {
    // The optional result and spots are passed as pointers, null when the panel has none. Nothing
    // is kept here, so each call presents the row again.
    return presentCleanupRow(plan_, index, result_ ? &*result_ : nullptr, spots_ ? &*spots_ : nullptr);
}

int CleanupItems::rowHeight(std::size_t index) const { return rowHeightAt(index, list_->viewport()->width()); }

int CleanupItems::rowHeightAt(std::size_t index, int width) const {
    // The list asks for every row at each layout; the rows change only with
    // the width.
    if (width != heightsWidth_) {
        heightsWidth_ = width;
        heights_.assign(plan_.items.size(), -1);
    }
    // An index outside the cache is measured without being stored.
    if (index >= heights_.size()) return heightOf(row(index), width);
    // Measured at first request. Whatever else comes to change a row's height, such as a new font
    // or outcome, must also reset this cache.
    if (heights_[index] < 0) heights_[index] = heightOf(row(index), width);
    return heights_[index];
}

// The rows are painted on the viewport and the delegate reads the appearance as it paints, so a
// repaint is enough; the heights stay valid.
void CleanupItems::appearanceChanged() { list_->viewport()->update(); }

} // namespace bw
