/*
 * Draws the home folder's folders as a map of tinted child widgets and lists the ones without a
 * tile in a popup. Each resize or new set of folders runs rebuild, which deletes the old parts,
 * computes a new HomeMapLayout and places tiles and strip from it. A click on the strip reaches
 * toggleFolded, which opens the popup or closes it. The popup is a child of the map but outlives a
 * rebuild as long as a strip remains; popup_ says whether it is open and is cleared as soon as it
 * hides.
 */
#include "ui/HomeMapView.hpp"

#include "app/Display.hpp"
#include "ui/Glyphs.hpp"
#include "ui/PlainText.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

constexpr double tilePadding = 4;
constexpr double tileGap = 4;
// With the spacing below, a row takes 18 + 6 = 24 pixels, the step popupHeight counts in; change
// them together.
constexpr int rowHeight = 18;
constexpr int foldedRowSpacing = 6;
constexpr double minimumSizeScale = 0.75;

QFont nameFont() { return Theme::systemFont(10, QFont::Medium); }
QFont symbolFont() { return Theme::systemFont(9); }

// A tile narrower than its padding or a row shorter than its size label gives a negative width,
// which is raised to 0 before Qt shortens the text.
QString elided(const QFont& font, const QString& text, double width) {
    return QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, std::max(0.0, width));
}

// Fills a part of the map with the tint at `opacity`, clipped to the map's
// rounded outline; the clip stays set for what the part draws on top.
void fillTint(QPainter& painter, const QWidget* part, double opacity, Appearance appearance) {
    QPainterPath outline;
    const QWidget* map = part->parentWidget();
    outline.addRoundedRect(QRectF(map->rect()), HomeMapView::radius, HomeMapView::radius);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is in the map's coordinates but the painter works in the part's, so it is moved
    // back by the part's position: a part at x 200 sees the outline begin at -200. This holds only
    // for direct children of the map.
    painter.setClipPath(outline.translated(-QPointF(part->pos())));
    painter.setOpacity(opacity);
    painter.fillRect(part->rect(), HomeMapView::tint(appearance));
    // Back to full opacity, or the text drawn next would be as faint as the tint.
    painter.setOpacity(1);
}

class Tile : public ThemedWidget, public AccessibleElement {
public:
    Tile(HomeFootprint folder, double opacity, QWidget* parent)
        : ThemedWidget(parent), folder_(std::move(folder)), opacity_(opacity) {
        const QString size = QStringLiteral(", ") + QString::fromStdString(HomeMapView::sizeLabel(folder_));
        setAccessibleName(QString::fromStdString(folder_.name) + size);
        setToolTip(plainTooltip(QString::fromStdString(Display::visible(folder_.name)) + size));
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        fillTint(painter, this, opacity_, appearance());
        // Intersecting keeps the rounded outline set by fillTint; replacing the clip would let
        // text run over the map's corners.
        painter.setClipRect(rect(), Qt::IntersectClip);
        painter.setPen(color(Theme::primary));
        drawContent(painter);
    }

private:
    // One line (name, symbol, size) when it fits, else the name over the
    // size, shortened when even that does not fit.
    void drawContent(QPainter& painter) {
        const QString name = QString::fromStdString(Display::visible(folder_.name));
        const QString size = QString::fromStdString(HomeMapView::sizeLabel(folder_));
        const bool incomplete = !folder_.coverage.complete;
        const QRectF inner = QRectF(rect()).adjusted(tilePadding, 0, -tilePadding, 0);
        const QFontMetricsF nameMetrics(nameFont());
        const TextFont sizeFont = Theme::number(10);
        const double nameWidth = nameMetrics.horizontalAdvance(name);
        const double sizeWidth = ThemeText::width(sizeFont, size);
        const double symbol = incomplete ? QFontMetricsF(symbolFont()).height() * 0.9 : 0;
        // With a name of 50, a symbol of 10 and a size of 40, an incomplete folder needs 50 + 4 +
        // 10 + 4 + 40 = 108, so the tile must be at least 116 wide with its padding. The two-line
        // form has no symbol; there the size label alone tells that the folder is incomplete.
        const double oneLine = nameWidth + tileGap + (incomplete ? symbol + tileGap : 0) + sizeWidth;
        const double lineHeight = std::max(nameMetrics.height(), QFontMetricsF(sizeFont.font).height());
        if (oneLine <= inner.width() && lineHeight <= inner.height()) {
            double x = inner.left();
            const QRectF line(x, inner.center().y() - lineHeight / 2, inner.width(), lineHeight);
            ThemeText::draw(painter, nameFont(), QRectF(x, line.top(), nameWidth + 1, lineHeight),
                            Qt::AlignLeft | Qt::AlignVCenter, name);
            x += nameWidth + tileGap;
            if (incomplete) {
                Glyphs::circledMark(painter, QRectF(x, line.center().y() - symbol / 2, symbol, symbol),
                                    painter.pen().color(), true);
                x += symbol + tileGap;
            }
            ThemeText::draw(painter, sizeFont, QRectF(x, line.top(), sizeWidth + 1, lineHeight),
                            Qt::AlignLeft | Qt::AlignVCenter, size);
            return;
        }
        // Two lines, centred: the size scaled down to no less than 0.75 of
        // its size before it is cut.
        TextFont fitted = sizeFont;
        // Tries scales from 1 down to 0.75 and stops at the first that fits. Repeated subtraction
        // of 0.05 is inexact, so the small tolerance keeps the last step from being missed. Pixel
        // sizes are rounded down: 0.95 gives 9 and 0.75 gives 7.
        for (double scale = 1; scale >= minimumSizeScale - 1e-9; scale -= 0.05) {
            fitted.font.setPointSizeF(-1);
            fitted.font.setPixelSize(std::max(1, static_cast<int>(std::floor(10 * scale))));
            if (ThemeText::width(fitted, size) <= inner.width()) break;
        }
        const QString shownName = elided(nameFont(), name, inner.width());
        const double nameHeight = nameMetrics.height();
        const double sizeHeight = QFontMetricsF(fitted.font).height();
        // When both lines together are taller than the tile, this lies above its top edge and the
        // clip cuts the same amount at top and bottom.
        const double top = inner.center().y() - (nameHeight + sizeHeight) / 2;
        ThemeText::draw(painter, nameFont(), QRectF(inner.left(), top, inner.width(), nameHeight), Qt::AlignHCenter,
                        shownName);
        // Measured again because the loop may also end with the smallest size still too wide.
        const QString shownSize =
            ThemeText::width(fitted, size) <= inner.width() ? size : elided(fitted.font, size, inner.width());
        ThemeText::draw(painter, fitted, QRectF(inner.left(), top + nameHeight, inner.width(), sizeHeight),
                        Qt::AlignHCenter, shownSize);
    }

    HomeFootprint folder_;
    double opacity_;
};

// QAbstractButton supplies the click handling and is a widget itself, so the strip implements
// Themed directly and keeps its own appearance instead of deriving from ThemedWidget.
class FoldedStrip : public QAbstractButton, public Themed, public AccessibleElement {
public:
    FoldedStrip(std::size_t count, HomeMapView* map) : QAbstractButton(map), map_(map) {
        setText(HomeMapView::foldedTitle(count));
        setAccessibleName(text());
        setToolTip(text());
        QObject::connect(this, &QAbstractButton::clicked, map, [map] { map->toggleFolded(); });
    }
    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override {
        appearance_ = appearance;
        update();
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    // Asked from the map on each call, so the strip holds no open state that could differ from
    // popup_.
    QString accessibleValue() const override {
        return map_->showsFolded() ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
    }
    static TextFont font() {
        TextFont f = Theme::number();
        f.font.setWeight(QFont::DemiBold);
        return f;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        fillTint(painter, this, HomeMapView::stripOpacity, appearance_);
        painter.setPen(Theme::primary.in(appearance_));
        // At most two lines, centred.
        const TextFont f = font();
        const QRectF inner = QRectF(rect()).adjusted(tilePadding, 0, -tilePadding, 0);
        QStringList lines = ThemeText::lines(f, text(), inner.width());
        if (lines.size() > 2) {
            lines = lines.mid(0, 2);
            // The added mark shows that lines were dropped even if the second line fits; if it
            // does not fit with the mark, it is shortened at its end.
            lines[1] = QFontMetricsF(f.font).elidedText(lines[1] + QStringLiteral(" …"), Qt::ElideRight, inner.width());
        }
        ThemeText::draw(painter, f, inner, Qt::AlignCenter, lines.join(QLatin1Char('\n')));
    }

private:
    HomeMapView* map_;
    Appearance appearance_ = Appearance::light;
};

// One row of the folded list: the name, a flexible space, the size as a
// caption, on one baseline; one element named "name, size".
class FoldedRow : public ThemedWidget, public AccessibleElement {
public:
    // Keeps copies of the texts, not the folder, because the list stays open while a resize
    // replaces the layout it was made from.
    FoldedRow(const HomeFootprint& folder, QWidget* parent)
        : ThemedWidget(parent), name_(QString::fromStdString(Display::visible(folder.name))),
          size_(QString::fromStdString(HomeMapView::sizeLabel(folder))) {
        setAccessibleName(QString::fromStdString(folder.name) + QStringLiteral(", ") + size_);
        setToolTip(plainTooltip(name_ + QStringLiteral(", ") + size_));
        setFixedHeight(rowHeight);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont nameFont = Theme::systemFont(12);
        const TextFont sizeFont = TextStyle::caption().font;
        const double sizeWidth = std::ceil(ThemeText::width(sizeFont, size_));
        const QFontMetricsF nameMetrics(nameFont), sizeMetrics(sizeFont.font);
        // Centres the name's ascent and descent in the row: at height 18, ascent 12 and descent 3
        // the baseline is 13.5, rounded to 14. The size hangs from the same baseline.
        const double baseline = std::round((height() + nameMetrics.ascent() - nameMetrics.descent()) / 2);
        painter.setPen(color(Theme::primary));
        // The size keeps its full width and the name gives way, with 8 pixels left between them.
        const double nameRoom = width() - sizeWidth - 8;
        ThemeText::draw(painter, nameFont, QRectF(0, baseline - nameMetrics.ascent(), nameRoom, nameMetrics.height()),
                        Qt::AlignLeft | Qt::AlignTop, elided(nameFont, name_, nameRoom));
        painter.setPen(color(Theme::muted));
        ThemeText::draw(painter, sizeFont,
                        QRectF(width() - sizeWidth, baseline - sizeMetrics.ascent(), sizeWidth, sizeMetrics.height()),
                        Qt::AlignLeft | Qt::AlignTop, size_);
    }

private:
    QString name_;
    QString size_;
};

// Closes the popup's bookkeeping when the popup hides (a click outside it).
class PopupWatch : public QObject {
public:
    PopupWatch(QObject* parent, std::function<void()> hidden) : QObject(parent), hidden_(std::move(hidden)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // Only observes: returning false passes every event on to the popup.
        if (event->type() == QEvent::Hide) hidden_();
        return false;
    }

private:
    std::function<void()> hidden_;
};

} // namespace

// HomeMapLayout has no default constructor, so an empty size stands in until rebuild computes the
// real one. The width at this point is only the widget's initial one; resizeEvent repeats the pass
// once it changes.
HomeMapView::HomeMapView(std::vector<HomeFootprint> folders, QWidget* parent)
    : ThemedWidget(parent), folders_(std::move(folders)), layout_(folders_, {0, 0}) {
    setFixedHeight(mapHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

HomeMapView::~HomeMapView() {
    // Gone while this map is still whole: its hide bookkeeping runs now,
    // not from the base class's teardown of the children.
    delete popup_.data();
}

// The open list shows the old folders, so it is closed first. Its hide handler clears popup_
// before rebuild runs.
void HomeMapView::setFolders(std::vector<HomeFootprint> folders) {
    if (popup_) popup_->close();
    folders_ = std::move(folders);
    rebuild();
}

// An incomplete folder's bytes are a lower bound, so they read "At least"; with nothing counted
// even that would say nothing.
std::string HomeMapView::sizeLabel(const HomeFootprint& folder) {
    if (folder.coverage.complete) return Display::bytes(folder.tally.allocated);
    if (folder.tally.allocated < 1) return "Unknown (partial)";
    return "At least " + Display::bytes(folder.tally.allocated);
}

QString HomeMapView::foldedTitle(std::size_t count) {
    return QString::number(count) + QStringLiteral(" more ") +
           (count == 1 ? QStringLiteral("folder") : QStringLiteral("folders"));
}

// Three folders give 3 * 24 + 10 = 82, where 10 is the list's top and bottom margins; eight would
// give 202 and are cut to 200, beyond which the list scrolls.
int HomeMapView::popupHeight(std::size_t folded) {
    // Nine rows already pass the cap; counting no further cannot overflow.
    return static_cast<int>(std::min<std::size_t>(std::min<std::size_t>(folded, 9) * 24 + 10, 200));
}

QColor HomeMapView::tint(Appearance appearance) {
    return appearance == Appearance::dark ? Theme::lineWhite : Theme::ink;
}

void HomeMapView::resizeEvent(QResizeEvent*) { rebuild(); }

void HomeMapView::appearanceChanged() {
    // The list got its appearance when it was made, so an open one has to be given the new one
    // here.
    if (popup_) applyAppearance(popup_, appearance());
}

void HomeMapView::rebuild() {
    // Nothing is kept between passes: the parts are made again from the
    // layout of the current size.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // An open popup is a direct child too and must survive a resize. Once closed it is no
        // longer popup_, so it is deleted here if it still waits for its deferred deletion.
        if (child != popup_) delete child;
    }
    // The strip was among the deleted children; it stays null if the new layout folds nothing.
    strip_ = nullptr;
    layout_ = HomeMapLayout(folders_, {static_cast<double>(width()), static_cast<double>(mapHeight)});
    const double gap = HomeMapLayout::gap;
    // Rounds both edges rather than the length, so neighbours stay exactly 3 pixels apart. A part
    // at 103.4 with width 100.4 ends at 203.8, so it covers 103 to 204 and the next starts at 207;
    // a rounded width of 100 would leave a gap of 4.
    auto place = [](QWidget* part, double x, double y, double w, double h) {
        const int left = static_cast<int>(std::lround(x)), top = static_cast<int>(std::lround(y));
        part->setGeometry(left, top, static_cast<int>(std::lround(x + w)) - left,
                          static_cast<int>(std::lround(y + h)) - top);
        // Children added to a widget that is already visible stay hidden until shown.
        part->show();
    };
    double x = 0;
    for (const auto& tile : layout_.main) {
        place(new Tile(tile.folder, mainOpacity, this), x, 0, tile.length, mapHeight);
        // After the loop x is the left edge of the side column: main tiles of 150 and 100 put it
        // at 150 + 3 + 100 + 3 = 256. Without main tiles it stays 0 and the column takes the whole
        // width.
        x += tile.length + gap;
    }
    if (layout_.sideWidth > 0) {
        double y = 0;
        for (const auto& tile : layout_.side) {
            place(new Tile(tile.folder, sideOpacity, this), x, y, layout_.sideWidth, tile.length);
            // Likewise y ends at the top of the strip, or at 0 if the strip has the column to
            // itself.
            y += tile.length + gap;
        }
        if (!layout_.folded.empty()) {
            strip_ = new FoldedStrip(layout_.folded.size(), this);
            place(strip_, x, y, layout_.sideWidth, layout_.foldedHeight);
        }
    }
    // The parts are new on every pass and the strip starts out light, so the current appearance
    // has to be handed down each time.
    applyAppearanceToChildren(this, appearance());
    // After a resize every folder may have its own tile, which leaves the popup without a strip to
    // belong to.
    if (popup_ && !strip_) popup_->close();
}

// The list is returned without a parent, so the caller must take ownership; toggleFolded hands it
// to its scroll area.
QWidget* HomeMapView::makeFoldedList(const std::vector<HomeFootprint>& folded, Appearance appearance) {
    auto* list = new FilledWidget(Theme::raised);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(7, 5, 7, 5);
    rows->setSpacing(foldedRowSpacing);
    for (const auto& folder : folded) rows->addWidget(new FoldedRow(folder, list));
    // Takes up spare height, so a short list stays at the top.
    rows->addStretch();
    applyAppearance(list, appearance);
    return list;
}

void HomeMapView::toggleFolded() {
    if (popup_) {
        popup_->close();
        return;
    }
    if (!strip_) return;
    auto* popup = new QWidget(this, Qt::Popup);
    // Closing also destroys the popup, so each opening builds the list from the current layout.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* scroll = new QScrollArea(popup);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the width of the scroll area, which has no horizontal scroll bar; long
    // names are shortened instead.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(makeFoldedList(layout_.folded, appearance()));
    const QSize size(popupWidth, popupHeight(layout_.folded.size()));
    popup->resize(size);
    scroll->setGeometry(QRect(QPoint(), size));
    // Below the strip, centred on it, kept on the strip's screen.
    QPoint at = strip_->mapToGlobal(QPoint(strip_->width() / 2 - size.width() / 2, strip_->height() + 4));
    if (const QScreen* screen = strip_->screen()) {
        const QRect area = screen->availableGeometry();
        // If it would pass the bottom of the usable screen area, the popup goes above the strip
        // with the same distance of 4.
        if (at.y() + size.height() > area.bottom()) {
            at.setY(strip_->mapToGlobal(QPoint(0, 0)).y() - size.height() - 4);
        }
        // std::clamp requires that the upper bound is not below the lower one, which the inner max
        // ensures on a screen narrower than the popup.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    }
    popup->move(at);
    // The deletion on close is deferred, so popup_ would stay set for a while after hiding;
    // clearing it on Hide makes showsFolded correct at once. The callback uses this map, which is
    // why the destructor deletes the popup first.
    popup->installEventFilter(new PopupWatch(popup, [this] {
        popup_ = nullptr;
        if (strip_) strip_->update();
    }));
    popup_ = popup;
    popup->show();
}

} // namespace bw
