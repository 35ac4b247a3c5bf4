// Draws every shared component and its edge cases into PNG files, light and
// dark, at 1x and 2x: theme_gallery <output folder>. Run by the test suite on
// the offscreen platform so the pictures can be looked at after a change.
#include "ui/ActionButton.hpp"
#include "ui/Card.hpp"
#include "ui/ClassBadge.hpp"
#include "ui/CopyButton.hpp"
#include "ui/HomeFootprintView.hpp"
#include "ui/HomeMapView.hpp"
#include "ui/SelectionCheckbox.hpp"
#include "ui/StorageGauge.hpp"
#include "ui/TextStyles.hpp"
#include "ui/Theme.hpp"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace bw;

// Decimal, and 64 bits wide so that products such as 1000 * GB do not overflow an int.
constexpr std::int64_t GB = 1'000'000'000;

// A column of named samples on the window background.
class Page : public ThemedWidget {
public:
    // The width is fixed so that the height follows from it: save() asks this layout how high the
    // rows become at that width.
    explicit Page(int width) {
        setFixedWidth(width);
        rows_ = new QVBoxLayout(this);
        rows_->setContentsMargins(16, 16, 16, 16);
        rows_->setSpacing(6);
    }
    void add(const QString& name, QWidget* sample) {
        auto* label = new LabelText(name, this);
        rows_->addSpacing(6);
        rows_->addWidget(label);
        rows_->addWidget(sample);
        rows_->addStretch(0);
    }
    // The trailing stretch takes the spare width, so the samples stay packed at the left at their
    // own sizes instead of being spread over the page.
    void addRow(const QString& name, const std::vector<QWidget*>& samples) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        for (QWidget* s : samples) line->addWidget(s, 0, Qt::AlignVCenter);
        line->addStretch();
        add(name, row);
    }

protected:
    // save() starts from a transparent image, so this fill is what puts the window background
    // behind the samples.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color(Theme::background));
    }

private:
    QVBoxLayout* rows_;
};

// An absent reclaimable or alertAt is a different case from 0, hence the optionals; the gauges
// page draws both forms. Inputs not set here keep their defaults unless the caller changes them.
StorageGauge::Inputs gauge(std::int64_t capacity, std::int64_t available, std::optional<std::int64_t> reclaimable,
                           std::optional<std::int64_t> alertAt = {}) {
    StorageGauge::Inputs in;
    in.volume.capacity = capacity;
    in.volume.available = available;
    in.reclaimable = reclaimable;
    in.alertAt = alertAt;
    return in;
}

std::unique_ptr<Page> gauges() {
    auto page = std::make_unique<Page>(460);
    // The inputs arrive by value and are changed before the gauge is constructed, so each sample
    // starts from its own copy. An empty change leaves them as they are.
    auto add = [&](const char* name, StorageGauge::Inputs in, std::function<void(StorageGauge::Inputs&)> change = {}) {
        if (change) change(in);
        page->add(QString::fromLatin1(name), new StorageGauge(in, page.get()));
    };
    const std::int64_t cap = 1000 * GB;
    // 1000 GB with 100 GB available leaves 900 GB occupied, of which 140 GB is reclaimable;
    // another 12 GB is given as review bytes.
    add("typical", gauge(cap, 100 * GB, 140 * GB, 50 * GB), [](auto& i) { i.reviewBytes = 12 * GB; });
    // A capacity of 0 stands for an unknown volume here, while the reclaimable and review amounts
    // are still given.
    add("unknown", gauge(0, 0, 5 * GB, 50 * GB), [](auto& i) { i.reviewBytes = 3 * GB; });
    add("available = capacity", gauge(cap, cap, 0, 50 * GB));
    add("available 0", gauge(cap, 0, 200 * GB, 50 * GB));
    // Only 100 GB is occupied (1000 less 900), yet 400 GB is called reclaimable, so the parts
    // cannot add up to the capacity.
    add("reclaimable above occupied", gauge(cap, 900 * GB, 400 * GB, 50 * GB));
    add("reclaimable absent", gauge(cap, 300 * GB, {}, 50 * GB));
    add("reclaimable 0", gauge(cap, 300 * GB, 0, 50 * GB));
    // This and the next three samples take the alert threshold through its limits: the whole
    // capacity, 1 byte, 0 and not set.
    add("alert at capacity", gauge(cap, 300 * GB, 80 * GB, cap));
    add("alert 1 byte", gauge(cap, 300 * GB, 80 * GB, 1));
    add("alert 0: key, no line", gauge(cap, 300 * GB, 80 * GB, 0));
    add("alert absent", gauge(cap, 300 * GB, 80 * GB));
    add("partial", gauge(cap, 300 * GB, 80 * GB, 50 * GB), [](auto& i) {
        i.partial = true;
        i.reviewBytes = 7 * GB;
    });
    add("stale", gauge(cap, 300 * GB, 80 * GB, 50 * GB), [](auto& i) { i.stale = true; });
    add("compact", gauge(cap, 300 * GB, 80 * GB, 50 * GB), [](auto& i) { i.compact = true; });
    return page;
}

std::unique_ptr<Page> marksAndBadges() {
    auto page = std::make_unique<Page>(460);
    // All three rows are filled in this order, so the nth mark, enlarged mark and badge show the
    // same class.
    const SpotClass kinds[] = {SpotClass::regenerable, SpotClass::review, SpotClass::owner, SpotClass::report};
    std::vector<QWidget*> marks, big, badges;
    for (const SpotClass k : kinds) {
        auto* mark = new ClassMark(k, page.get());
        mark->setFixedSize(13, 13);
        marks.push_back(mark);
        auto* large = new ClassMark(k, page.get());
        large->setFixedSize(40, 40);
        big.push_back(large);
        badges.push_back(new ClassBadge(k, page.get()));
    }
    page->addRow(QStringLiteral("marks"), marks);
    page->addRow(QStringLiteral("marks enlarged"), big);
    page->addRow(QStringLiteral("badges"), badges);
    return page;
}

std::unique_ptr<Page> controls() {
    auto page = std::make_unique<Page>(460);
    // setDown holds the pressed look without a mouse event, so no click is emitted and the state
    // lasts until the picture is taken.
    auto button = [&](const char* title, bool prominent, bool enabled, bool pressed) {
        auto* b = new ActionButton(QString::fromLatin1(title), prominent, page.get());
        b->setEnabled(enabled);
        b->setDown(pressed);
        return b;
    };
    page->addRow(QStringLiteral("prominent"),
                 {button("Move to Trash", true, true, false), button("Pressed", true, true, true),
                  button("Disabled", true, false, false)});
    page->addRow(QStringLiteral("plain"),
                 {button("Scan again", false, true, false), button("Pressed", false, true, true),
                  button("Disabled", false, false, false)});
    std::vector<QWidget*> boxes, disabled;
    // The pairs are (on, mixed): clear, checked and mixed. Each is built twice, because a widget
    // can sit in only one row.
    for (const auto& [on, mixed] : std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}}) {
        boxes.push_back(new SelectionCheckbox(
            QStringLiteral("Item"), on, mixed, [] {}, page.get()));
        auto* off = new SelectionCheckbox(
            QStringLiteral("Item"), on, mixed, [] {}, page.get());
        off->setEnabled(false);
        disabled.push_back(off);
    }
    page->addRow(QStringLiteral("check boxes"), boxes);
    page->addRow(QStringLiteral("check boxes disabled"), disabled);
    // Takes the place of the timer and drops the callback it is given, so nothing delayed can
    // change a clicked button before its picture is taken.
    const auto never = [](std::chrono::milliseconds, std::function<void()>) {};
    auto* copy = new CopyButton(
        QStringLiteral("x"), [](const QString&, bool) {}, false, false, never, page.get());
    auto* copied = new CopyButton(
        QStringLiteral("x"), [](const QString&, bool) {}, false, false, never, page.get());
    copied->click();
    auto* prominentCopied = new CopyButton(
        QStringLiteral("x"), [](const QString&, bool) {}, true, true, never, page.get());
    prominentCopied->click();
    page->addRow(QStringLiteral("copy"), {copy, copied, prominentCopied});
    return page;
}

std::unique_ptr<Page> texts() {
    auto page = std::make_unique<Page>(460);
    page->add(QStringLiteral("label"), new LabelText(QStringLiteral("free space"), page.get()));
    page->add(QStringLiteral("label of three words"), new LabelText(QStringLiteral("Three words here"), page.get()));
    page->add(QStringLiteral("caption"), new CaptionText(QStringLiteral("Measured 111 and 888 files"), page.get()));
    page->add(QStringLiteral("path"), new PathText(QStringLiteral("~/Library/Caches/com.example.build"), page.get()));
    page->add(QStringLiteral("row size"), new RowSize(QStringLiteral("1.5 GB"), page.get()));
    // Long enough to need more than one line, unlike the sample before it.
    page->add(QStringLiteral("row size wrapping"),
              new RowSize(QStringLiteral("At least 1,234.5 GB of 9,876.5 TB"), page.get()));
    page->add(QStringLiteral("issue"), new IssueLabel(QStringLiteral("Full Disk Access is off."), true, page.get()));
    page->add(QStringLiteral("information"),
              new IssueLabel(QStringLiteral("Scans skip cloud files."), false, page.get()));
    auto* card = new Card(page.get());
    card->addContent(new LabelText(QStringLiteral("volume"), card));
    card->addContent(new CaptionText(QStringLiteral("A card spans the width offered."), card));
    page->add(QStringLiteral("card"), card);
    return page;
}

// An incomplete folder gets coverage without skip reasons; the reasons are given on the overview's
// homeCoverage instead.
HomeFootprint folder(const char* name, std::int64_t bytes, bool complete = true) {
    return {name, SizeTally{bytes, 0, 0}, complete ? Coverage::full() : Coverage{false, {}}};
}

std::unique_ptr<Page> homeCards() {
    auto page = std::make_unique<Page>(700);
    const Date sampled = Date::now().adding(-3600);
    DiskOverview nine;
    const char* names[] = {"Library", "Developer", "Documents", "Pictures", "Movies",
                           "Music",   "Downloads", "Desktop",   "Public"};
    // Paired with names by index, so both need nine entries for the loop below. The sizes add up
    // to 100, so each number of GB is also that folder's percentage, down to a folder of 0.
    const std::int64_t sizes[] = {42, 24, 12, 9, 5, 4, 3, 1, 0};
    for (int i = 0; i < 9; ++i) nine.homeFolders.push_back(folder(names[i], sizes[i] * GB));
    nine.homeCoverage = Coverage::full();
    nine.homeSampledAt = sampled;
    page->add(QStringLiteral("nine folders"), new HomeFootprintView(nine, page.get()));

    // The folders total 0, so there is no sum to take shares of. Sample time and coverage keep
    // their defaults.
    DiskOverview zero;
    for (const char* n : {"Library", "Documents", "Desktop"}) zero.homeFolders.push_back(folder(n, 0));
    page->add(QStringLiteral("all 0"), new HomeFootprintView(zero, page.get()));

    // No folders at all, but a sample time and three denied items: a measurement that found
    // nothing it could list.
    DiskOverview empty;
    empty.homeSampledAt = sampled;
    empty.homeCoverage = Coverage{false, {SkipCount{SkipReason::accessDenied, 3}}};
    page->add(QStringLiteral("empty, incomplete"), new HomeFootprintView(empty, page.get()));

    // Starts from the nine folders. Developer keeps its 24 GB but becomes incomplete, and
    // Documents gives way to an incomplete folder of 0 bytes, so the total falls from 100 to 88
    // GB. The overall coverage is set by hand to match.
    DiskOverview partial = nine;
    partial.homeFolders[1] = folder("Developer", 24 * GB, false);
    partial.homeFolders[2] = folder("Unknown", 0, false);
    partial.homeCoverage =
        Coverage{false, {SkipCount{SkipReason::accessDenied, 2}, SkipCount{SkipReason::needsFullDiskAccess, 1}}};
    page->add(QStringLiteral("partial"), new HomeFootprintView(partial, page.get()));
    return page;
}

// The folded list as its popup shows it: 300 wide, as high as its rows.
std::unique_ptr<QWidget> popup(std::size_t count, Appearance appearance) {
    std::vector<HomeFootprint> folded;
    for (std::size_t i = 0; i < count; ++i) {
        // Sizes fall by 100 MB a row from 900 MB, so eight rows end at 200 MB. The subtraction is
        // unsigned, so it holds for at most ten rows. The second row is incomplete and the third
        // has the overlong name; a list of one shows neither.
        folded.push_back(folder(i == 2 ? "a-very-long-folder-name-that-does-not-fit-the-row" : "Folder",
                                static_cast<std::int64_t>(900 - 100 * i) * 1'000'000, i != 1));
        // Numbers the rows from 1, giving "Folder 1", "Folder 2", then the long name without a
        // number, then "Folder 4".
        folded.back().name += i == 2 ? "" : " " + std::to_string(i + 1);
    }
    auto scroll = std::make_unique<QScrollArea>();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(HomeMapView::makeFoldedList(folded, appearance));
    // save() keeps this width but sets the height again from the size hint, since a scroll area
    // has no layout of its own.
    scroll->resize(HomeMapView::popupWidth, HomeMapView::popupHeight(count));
    return scroll;
}

bool save(QWidget& widget, const QString& path, double scale) {
    // Shown (on the offscreen platform), so every part gets its size and
    // lays itself out before the picture is taken.
    widget.show();
    // Wrapped text makes the height depend on the width, so a layout that knows this is asked for
    // its height at the current width. Other widgets fall back on their size hint.
    QLayout* layout = widget.layout();
    widget.resize(widget.width(), layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(widget.width())
                                                                        : widget.sizeHint().height());
    // Delivers the pending resize and layout events, without which render() could draw children at
    // their old places.
    QCoreApplication::processEvents();
    // The image has scale times the widget's pixels in each direction, and the pixel ratio maps
    // widget coordinates onto them: a page 460 wide becomes 920 pixels at 2x, with finer detail
    // rather than a larger layout.
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialized memory, which would show wherever the widget does not
    // paint.
    image.fill(Qt::transparent);
    widget.render(&image);
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: theme_gallery <output folder>\n");
        return 2;
    }
    // Has to exist before the fonts are registered and before the first widget is made.
    QApplication app(argc, argv);
    if (!Theme::registerFonts()) {
        std::fprintf(stderr, "the theme's fonts did not register\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Makes missing parent folders too, and succeeds if the folder is already there.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // Functions rather than finished widgets, because main makes each page anew for each
    // appearance. Only the popups need the appearance while being built; the other pages receive
    // it from applyAppearance.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>(Appearance)>>> pages = {
        {"gauge", [](Appearance) { return gauges(); }},        {"marks", [](Appearance) { return marksAndBadges(); }},
        {"controls", [](Appearance) { return controls(); }},   {"texts", [](Appearance) { return texts(); }},
        {"home", [](Appearance) { return homeCards(); }},      {"popup-1", [](Appearance a) { return popup(1, a); }},
        {"popup-8", [](Appearance a) { return popup(8, a); }},
    };
    int written = 0;
    for (const auto& [name, make] : pages) {
        for (const Appearance a : {Appearance::light, Appearance::dark}) {
            // One page serves both scales and is destroyed before the next appearance is drawn, so
            // no state carries over from light to dark.
            std::unique_ptr<QWidget> page = make(a);
            applyAppearance(page.get(), a);
            for (const double scale : {1.0, 2.0}) {
                const QString file = QStringLiteral("%1/%2-%3@%4x.png")
                                         .arg(folder, QString::fromLatin1(name),
                                              a == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(static_cast<int>(scale));
                if (!save(*page, file, scale)) return 1;
                ++written;
            }
        }
    }
    // Reached only if every save worked: seven pages in two appearances at two scales make 28.
    std::printf("%d pictures in %s\n", written, argv[1]);
    return 0;
}
