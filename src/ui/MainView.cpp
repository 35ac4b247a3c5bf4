/*
 * Lays out the sidebar and the content column, then keeps both in step with the navigation and the
 * model through signal connections. A click in the sidebar changes nothing by itself: it sets the
 * screen on the navigation, whose screenChanged signal leads to showScreen, which swaps the screen
 * widget, moves the highlight and tells the shell. Error and notice changes rebuild the banner,
 * and errors are also spoken. Programmatic selection changes run with the selection model's
 * signals blocked, since they would otherwise come back as user choices. The onboarding sheet
 * opens after the view is shown and, when finished, leads to the overview and a scan.
 */
#include "ui/MainView.hpp"

#include "app/AppModel.hpp"
#include "app/AppNavigation.hpp"
#include "ui/ActionButton.hpp"
#include "ui/Announcer.hpp"
#include "ui/CleanupSheet.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/FixesView.hpp"
#include "ui/FleetView.hpp"
#include "ui/HistoryView.hpp"
#include "ui/InstalledAppsView.hpp"
#include "ui/OnboardingView.hpp"
#include "ui/OverviewView.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/ReclaimView.hpp"
#include "ui/ScreenRules.hpp"
#include "ui/SymbolGlyphs.hpp"
#include "ui/TextStyles.hpp"
#include "ui/ThemeText.hpp"
#include "ui/UpdateInventoryView.hpp"
#include "ui/WatchView.hpp"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace bw {
namespace {

// The length is passed along because a string_view need not end in a null byte.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Holds a row's AppScreen as an int: fillSidebar writes it, the delegate and the selection handler
// read it back.
constexpr int screenRole = Qt::UserRole + 1;

// One sidebar row: the screen's symbol and title, the current screen's row
// on a rounded selection fill and its title semibold.
class SidebarDelegate final : public QStyledItemDelegate {
public:
    SidebarDelegate(const Themed& host, const AppNavigation& navigation, QObject* parent)
        : QStyledItemDelegate(parent), host_(host), navigation_(navigation) {}

    static constexpr int rowHeight = 30;
    static constexpr int symbolSize = 16;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Appearance appearance = host_.appearance();
        const auto screen = static_cast<AppScreen>(index.data(screenRole).toInt());
        // Asked of the navigation rather than taken from the option's selected state, so the fill
        // shows the real screen even while the list's selection is empty or about to change.
        const bool current = screen == navigation_.screen();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // One pixel comes off the top and the bottom: a 30-pixel row gets a 28-pixel fill, and
        // neighbouring fills stay 2 pixels apart.
        const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
        if (current) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::sidebarSelection.in(appearance));
            painter->drawRoundedRect(row, MainView::selectionRadius, MainView::selectionRadius);
        }
        const QColor ink = Theme::primary.in(appearance);
        // For a row at y 0 the fill spans 1 to 29 with its centre at 15, so the 16-pixel symbol
        // sits at y 7 to 23 and x 8 to 24; the text then starts at x 32.
        const QRectF symbol(row.left() + 8, row.center().y() - symbolSize / 2.0, symbolSize, symbolSize);
        Glyphs::symbol(*painter, symbol, ink, AppScreens::symbol(screen));
        painter->setPen(ink);
        const QRectF text = row.adjusted(8 + symbolSize + 8, 0, -6, 0);
        ThemeText::draw(*painter, Theme::systemFont(13, current ? QFont::DemiBold : QFont::Normal), text,
                        Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    const Themed& host_;
    const AppNavigation& navigation_;
};

// The banner's message; an error reads as an alert to screen readers.
class BannerLabel final : public IssueLabel {
public:
    using IssueLabel::IssueLabel;
    // Worked out from the label's own error flag; refreshBanner replaces the label when that flag
    // would change.
    QAccessible::Role accessibleRole() const override {
        return isError() ? QAccessible::AlertMessage : QAccessible::StaticText;
    }
};

} // namespace

// The first screen is placed directly, not through showScreen, so the shell hears nothing of it
// here; showEvent reports it.
MainView::MainView(AppModel& model, AppNavigation& navigation, AppActions actions, DesktopActions& desktop,
                   MainViewOptions options, Announcer* announcer, QWidget* parent)
    : ThemedWidget(parent), model_(model), navigation_(navigation), actions_(std::move(actions)), desktop_(desktop),
      options_(options), announcer_(announcer ? *announcer : Announcer::accessible()) {
    setObjectName(QStringLiteral("MainView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The sidebar.
    auto* pane = new FilledWidget(Theme::raised, this);
    pane->setFixedWidth(sidebarWidth);
    auto* side = new QVBoxLayout(pane);
    // The inset pushes the rows below the host's title bar while the pane's fill still reaches the
    // top: an inset of 28 gives a top margin of 38.
    side->setContentsMargins(0, 10 + options_.titleBarInset, 0, 14);
    side->setSpacing(10);
    sidebarItems_ = new QStandardItemModel(this);
    sidebar_ = new QListView(pane);
    sidebar_->setObjectName(QStringLiteral("Sidebar"));
    sidebar_->setModel(sidebarItems_);
    sidebar_->setItemDelegate(new SidebarDelegate(*this, navigation_, sidebar_));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sidebar_->setAccessibleName(QStringLiteral("Screens"));
    // The viewport, the list and the style sheet are all made transparent so that the pane's fill
    // shows behind the rows.
    sidebar_->viewport()->setAutoFillBackground(false);
    sidebar_->setAutoFillBackground(false);
    sidebar_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* list = new QHBoxLayout;
    list->setContentsMargins(10, 0, 10, 0);
    list->addWidget(sidebar_);
    side->addLayout(list, 1);
    side->addWidget(new Divider(pane));
    settingsButton_ = new ActionButton(QStringLiteral("Settings"), false, pane);
    settingsButton_->setSymbol("gearshape");
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(12, 0, 12, 0);
    settingsRow->addWidget(settingsButton_);
    settingsRow->addStretch(1);
    side->addLayout(settingsRow);
    if (locked(model_.isPreview())) {
        // The namespace has to be spelled out: inside the class, the plain name means the
        // accessor. Without this branch the member stays null.
        previewCaption_ = new CaptionText(fromView(bw::previewCaption), pane);
        auto* captionRow = new QHBoxLayout;
        captionRow->setContentsMargins(13, 0, 13, 0);
        captionRow->addWidget(previewCaption_);
        side->addLayout(captionRow);
    }
    row->addWidget(pane);
    auto* rule = new FilledWidget(Theme::line, this); // between the sidebar and the content
    rule->setFixedWidth(1);
    row->addWidget(rule);

    // The content column: the banner, then the screen.
    auto* column = new QWidget(this);
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(0, options_.titleBarInset, 0, 0);
    content_->setSpacing(0);
    row->addWidget(column, 1);

    connect(settingsButton_, &QAbstractButton::clicked, this, [this] { actions_.settings(); });
    // Runs for changes made by the user, as syncSidebar and fillSidebar block this signal while
    // they work.
    connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList chosen = sidebar_->selectionModel()->selectedIndexes();
        // Nothing chosen (a click on empty space) changes nothing.
        if (chosen.isEmpty()) {
            // The click has already cleared the list's selection, so the current screen's row is
            // selected again.
            syncSidebar();
            return;
        }
        navigation_.setScreen(static_cast<AppScreen>(chosen.front().data(screenRole).toInt()));
    });
    connect(&navigation_, &AppNavigation::screenChanged, this, [this](AppScreen screen) { showScreen(screen); });
    // Errors take the longer way because they are also announced; a notice just refreshes the
    // banner.
    connect(&model_, &AppModel::errorMessageChanged, this, [this] { errorChanged(); });
    connect(&model_, &AppModel::noticeChanged, this, [this] { refreshBanner(); });
    connect(&model_, &AppModel::didOnboardChanged, this, [this] { refreshOnboarding(); });
    connect(&model_, &AppModel::facilitiesChanged, this, [this] { fillSidebar(); });
    // The review of a Trash plan and then its result, over the window.
    if (!options_.reviewRender) cleanup_ = new CleanupSheet(model_, this, desktop_, this);

    refreshBanner();
    // lastError_ is still empty here, so an error the model already holds is announced as well.
    // The banner exists by then, and this second refresh leaves it alone.
    errorChanged();
    screen_ = makeScreen(navigation_.screen());
    content_->addWidget(screen_, 1);
    fillSidebar();
}

// Rebuilds the rows when the set of screens differs from the one shown, for example when app
// bundles become available; otherwise it just renews the highlight.
void MainView::fillSidebar() {
    // The sample machine has every facility; a live one says what it has.
    const auto screens =
        MainViewRules::sidebarScreens(MainViewRules::appsOffered(model_.isPreview(), model_.facilities()));
    if (screens == screens_) {
        syncSidebar();
        return;
    }
    screens_ = screens;
    // Clearing the rows drops the selection, which must not reach the handler. The blocker inside
    // syncSidebar restores the blocked state it found, so signals stay off until this function
    // returns.
    const QSignalBlocker quiet(sidebar_->selectionModel());
    sidebarItems_->clear();
    for (const AppScreen screen : screens_) {
        auto* item = new QStandardItem(fromView(AppScreens::title(screen)));
        item->setData(static_cast<int>(screen), screenRole);
        // Standard items are editable by default, and a double click would open a text editor on
        // the title.
        item->setEditable(false);
        sidebarItems_->appendRow(item);
    }
    syncSidebar();
}

MainView::~MainView() {
    // The sheet belongs to the window; it goes with the view it shows.
    delete onboarding_.data();
}

// Returns a screen without a parent; the caller must put it in the content layout, which gives it
// one. It is given the current appearance first, having missed earlier changes.
QWidget* MainView::makeScreen(AppScreen screen) {
    QWidget* made = nullptr;
    switch (screen) {
    case AppScreen::watch: made = new WatchView(model_); break;
    case AppScreen::fixes: made = new FixesView(model_); break;
    case AppScreen::apps: made = new InstalledAppsView(model_, desktop_); break;
    case AppScreen::updates: made = new UpdateInventoryView(model_, desktop_); break;
    case AppScreen::overview:
        // The link to the reclaim screen goes through the navigation too, so the sidebar and the
        // shell follow it.
        made = new OverviewView(model_, actions_, desktop_, [this] { navigation_.setScreen(AppScreen::reclaim); });
        break;
    case AppScreen::reclaim:
        made = new ReclaimView(model_, actions_, desktop_, MainViewRules::expandedSpots(options_.reviewRender));
        break;
    case AppScreen::fleet: made = new FleetView(model_, desktop_); break;
    case AppScreen::history: made = new HistoryView(model_); break;
    }
    applyAppearance(made, appearance());
    return made;
}

void MainView::showScreen(AppScreen screen) {
    QWidget* next = makeScreen(screen);
    // replaceWidget hands back the layout item that held the old screen, and the caller owns it.
    // Deleting that item leaves the widget itself alive, hence the separate delete below.
    delete content_->replaceWidget(screen_, next);
    delete screen_;
    screen_ = next;
    content_->setStretchFactor(screen_, 1);
    syncSidebar();
    // Comes last, when the new screen is in place and the sidebar agrees with it.
    actions_.screenChanged(screen);
}

// Makes the selection match the navigation. If the current screen has no row, nothing is selected
// and the content stays as it is.
void MainView::syncSidebar() {
    const QSignalBlocker quiet(sidebar_->selectionModel());
    sidebar_->selectionModel()->clear();
    for (int i = 0; i < static_cast<int>(screens_.size()); ++i) {
        if (screens_[static_cast<std::size_t>(i)] != navigation_.screen()) continue;
        const QModelIndex index = sidebar_->model()->index(i, 0);
        sidebar_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        // Moves the keyboard position without touching the selection, so the arrow keys continue
        // from the current screen.
        sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // With its signals blocked the selection model cannot tell the list to repaint, so that is
    // asked for here.
    sidebar_->viewport()->update();
}

void MainView::refreshBanner() {
    const auto shown = MainViewRules::banner(model_.errorMessage(), model_.notice());
    // An unchanged banner is kept, along with any keyboard focus on "Dismiss". A notice arriving
    // behind a shown error ends here, because the error still wins.
    if (banner_ && bannerLabel_ && shown && bannerLabel_->message() == QString::fromStdString(shown->text) &&
        bannerLabel_->isError() == shown->isError)
        return;
    // Takes the label and the button with it as children, so their pointers are cleared too before
    // anything can read them.
    delete banner_;
    banner_ = nullptr;
    bannerLabel_ = nullptr;
    dismiss_ = nullptr;
    if (!shown) return;
    banner_ = new FilledWidget(Theme::raised);
    auto* bar = new QHBoxLayout(banner_);
    bar->setContentsMargins(24, 8, 24, 8);
    // Made without a parent, so that its accessible interface is made for
    // the whole label once the layout adopts it.
    bannerLabel_ = new BannerLabel(QString::fromStdString(shown->text), shown->isError);
    dismiss_ = new ActionButton(QStringLiteral("Dismiss"), false, banner_);
    // Both centred on the row: the text stands level with "Dismiss".
    bar->addWidget(bannerLabel_, 1, Qt::AlignVCenter);
    bar->addWidget(dismiss_, 0, Qt::AlignVCenter);
    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
        // Both are cleared, or a notice hidden behind the error would appear after the dismissal.
        model_.setErrorMessage(std::nullopt);
        model_.setNotice(std::nullopt);
    });
    content_->insertWidget(0, banner_);
    applyAppearance(banner_, appearance());
}

void MainView::errorChanged() {
    // The banner must be current first, because the announcement is made on its label.
    refreshBanner();
    const auto& current = model_.errorMessage();
    const auto spoken = MainViewRules::announcement(lastError_, current, options_.reviewRender);
    // Stored even when nothing is spoken. The same error set, cleared and set again is therefore
    // announced twice, since the empty value in between is remembered.
    lastError_ = current;
    if (spoken) announcer_.announce(bannerLabel_, QString::fromStdString(*spoken));
}

void MainView::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored minimised window,
    // and do not count as a new showing.
    if (event->spontaneous()) return;
    actions_.screenChanged(navigation_.screen());
    // The view is shown while its window is still being shown, before that
    // window is on screen and before the shell raises and activates it. A
    // sheet opened now would reach the window manager first and end up under
    // the window it blocks, so it waits for the next turn of the event loop.
    QTimer::singleShot(0, this, [this] { refreshOnboarding(); });
}

// Brings the sheet in line with the model's flag and may be called at any time: an open sheet is
// not opened twice, and a hidden view waits for its next showing.
void MainView::refreshOnboarding() {
    if (options_.reviewRender || !isVisible()) return;
    if (!model_.didOnboard()) {
        if (onboarding_) return;
        onboarding_ = OnboardingView::sheet(window(), model_, desktop_);
        onboarding_->setAppearance(appearance());
        onboarding_->open();
        onboarding_->raise();
        onboarding_->activateWindow();
        return;
    }
    // A user who had finished onboarding earlier has no sheet here, so neither the jump to the
    // overview nor the scan happens.
    if (!onboarding_) return;
    onboarding_->finish();
    onboarding_ = nullptr;
    onboardingEnded();
}

void MainView::onboardingEnded() {
    navigation_.setScreen(AppScreen::overview);
    actions_.scan();
}

void MainView::appearanceChanged() {
    // The sheets are the window's, not the view's children.
    if (onboarding_) onboarding_->setAppearance(appearance());
    if (cleanup_) cleanup_->setAppearance(appearance());
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(Theme::background));
}

} // namespace bw
