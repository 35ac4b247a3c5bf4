/*
 * Fills a card with the measured footprint of the home folder: a header line, the map of the
 * folders, the date of measuring and a caption for each skip reason. The constructor and
 * setOverview both store the overview and call rebuild, which empties the card and makes its
 * content again from overview_, so no part is updated in place. The header measures and paints
 * through one function, which keeps its reported height in step with what it draws.
 */
#include "ui/HomeFootprintView.hpp"

#include "app/Display.hpp"
#include "ui/HomeMapView.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"

#include <QFontMetricsF>
#include <QLayoutItem>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

constexpr double headerGap = 12;

// "Home folder" in the heading font and the summary as a caption at the
// trailing side, both on the heading's baseline; the summary wraps in the
// room the heading leaves.
class HomeHeader : public ThemedWidget, public AccessibleElement {
public:
    // The height depends on the width because the summary wraps, and Qt's layouts ask for
    // heightForWidth only when the size policy carries that flag.
    HomeHeader(QString summary, QWidget* parent) : ThemedWidget(parent), summary_(std::move(summary)) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(title() + QStringLiteral(", ") + summary_);
    }
    static QString title() { return QStringLiteral("Home folder"); }
    static QFont titleFont() { return Theme::heading(20); }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    bool hasHeightForWidth() const override { return true; }
    // Without a painter layOut only measures; rounding up keeps a fraction of a pixel of the last
    // line from being cut off.
    int heightForWidth(int width) const override { return static_cast<int>(std::ceil(layOut(width, nullptr))); }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    QSize minimumSizeHint() const override { return {160, heightForWidth(160)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        layOut(width(), &painter);
    }

private:
    double layOut(double width, QPainter* painter) const {
        const QFontMetricsF titleMetrics(titleFont());
        const TextFont caption = TextStyle::caption().font;
        const QFontMetricsF captionMetrics(caption.font);
        const double titleWidth = titleMetrics.horizontalAdvance(title());
        // A title 110 wide in a header of 400 leaves 400 - 110 - 12 = 278 for the summary; the
        // floor of 40 keeps the wrapping width positive in a narrow header.
        const double room = std::max(40.0, width - titleWidth - headerGap);
        const QSizeF summary = ThemeText::size(caption, summary_, room);
        const double baseline = titleMetrics.ascent();
        // With ascents of 19 for the title and 10 for the caption, the summary starts at 9, so
        // both first baselines lie at 19.
        const double summaryTop = baseline - captionMetrics.ascent();
        if (painter) {
            painter->setPen(color(Theme::primary));
            ThemeText::draw(*painter, titleFont(), QRectF(0, 0, titleWidth + 1, titleMetrics.height()),
                            Qt::AlignLeft | Qt::AlignTop, title());
            painter->setPen(color(Theme::muted));
            const double w = std::ceil(summary.width());
            ThemeText::draw(*painter, caption, QRectF(width - w, summaryTop, w, summary.height()),
                            Qt::AlignLeft | Qt::AlignTop, summary_);
        }
        return std::max(titleMetrics.height(), summaryTop + summary.height());
    }

    QString summary_;
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

HomeFootprintView::HomeFootprintView(DiskOverview overview, QWidget* parent)
    : Card(parent), overview_(std::move(overview)) {
    rebuild();
}

void HomeFootprintView::setOverview(DiskOverview overview) {
    overview_ = std::move(overview);
    rebuild();
}

// A partial total of 0 gives no useful lower bound, so 0 with 2 unfinished reads "Measured size is
// unknown. 2 folders did not finish." From rebuild, a partial result with 0 unfinished means that
// only the home folder's own coverage was incomplete, hence the wording about skipped folders.
std::string HomeFootprintView::summary(std::int64_t total, bool partial, std::int64_t unfinished) {
    const std::string base = Display::bytes(total) + " measured";
    if (!partial) return base;
    const std::string head = total < 1 ? "Measured size is unknown." : "At least " + base + ".";
    std::string tail;
    if (unfinished == 1) {
        tail = "1 folder did not finish.";
    } else if (unfinished == 0) {
        tail = "Some folders were skipped.";
    } else {
        tail = std::to_string(unfinished) + " folders did not finish.";
    }
    return head + " " + tail;
}

std::string HomeFootprintView::size(const HomeFootprint& folder) { return HomeMapView::sizeLabel(folder); }

void HomeFootprintView::rebuild() {
    QVBoxLayout* content = contentLayout();
    // takeAt gives up the layout item but leaves its widget alive as a child of the card, so both
    // are deleted.
    while (QLayoutItem* item = content->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old map was deleted with the other widgets, and without folders no new one replaces it.
    map_ = nullptr;

    const auto& folders = overview_.homeFolders;
    const std::int64_t total = overview_.homeMeasuredBytes();
    const auto unfinished = static_cast<std::int64_t>(
        std::count_if(folders.begin(), folders.end(), [](const HomeFootprint& f) { return !f.coverage.complete; }));
    // Either sign is enough; an absent homeCoverage alone does not make the result partial.
    const bool partial = (overview_.homeCoverage && !overview_.homeCoverage->complete) || unfinished > 0;

    addContent(new HomeHeader(qs(summary(total, partial, unfinished)), this));
    if (!folders.empty()) {
        map_ = new HomeMapView(folders, this);
        addContent(map_);
    }
    if (overview_.homeSampledAt) {
        addContent(new CaptionText(QStringLiteral("Measured ") + qs(Display::date(*overview_.homeSampledAt)), this));
    }
    if (overview_.homeCoverage) {
        for (const SkipCount& skip : overview_.homeCoverage->skipped) {
            addContent(new CaptionText(qs(Display::reason(skip.reason)) + QStringLiteral(" (") +
                                           QString::number(skip.count) + QStringLiteral(")"),
                                       this));
        }
    }
}

} // namespace bw
