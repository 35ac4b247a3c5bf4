/*
 * Builds the panel that asks whether an app may be moved to the Trash, and keeps its changeable
 * lines current while it is open. The wording comes from presentAppRemoval, fed with the stored
 * review and the model's backup, time and disk. The constructor lays out every line once; later
 * backup and disk signals rewrite only the backup and snapshot labels. The buttons do no removal
 * themselves but call the callbacks handed in, and lines() reads the shown text back from the
 * labels.
 */
#include "ui/AppRemovalReview.hpp"

#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/InstalledAppsPresenter.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/TextStyles.hpp"

#include <QVBoxLayout>

namespace bw {
namespace {
QString reviewText(const std::string& text) { return QString::fromStdString(text); }
} // namespace

AppRemovalReview::AppRemovalReview(AppModel& model, AppTrashReview review, std::function<void()> cancel,
                                   std::function<void()> confirm, QWidget* parent)
    : ThemedWidget(parent), model_(model), review_(std::move(review)) {
    // Reads the member review_, since the parameter of nearly the same name has already been moved
    // from.
    const AppRemovalLines lines = presentAppRemoval(review_, model_.backup(), model_.now(), model_.disk());
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new HeadingText(reviewText(lines.name), 17, content_));
    auto* path = new PathText(reviewText(lines.path), content_);
    column->addWidget(path);
    column->addWidget(new StyledText(reviewText(lines.size), TextStyle::of(Theme::number(13)), content_));
    column->addWidget(new StyledText(reviewText(lines.signer), TextStyle::of(Theme::body()), content_));
    backup_ = new StyledText(reviewText(lines.backup), TextStyle::of(Theme::number(13)), content_);
    column->addWidget(backup_);
    snapshot_ =
        new StyledText(reviewText(lines.snapshot.value_or(std::string())), TextStyle::of(Theme::body()), content_);
    // The label is created even without a snapshot line and then hidden, so a later refresh can
    // fill and show it in its place in the column.
    snapshot_->setVisible(lines.snapshot.has_value());
    column->addWidget(snapshot_);
    for (const std::string& related : lines.related)
        column->addWidget(new StyledText(reviewText(related), TextStyle::of(Theme::body()), content_));
    column->addWidget(
        new StyledText(reviewText(std::string(appRemovalClosing)), TextStyle::of(Theme::body()), content_));

    auto* cancelButton = new ActionButton(QStringLiteral("Cancel"), false);
    auto* confirmButton = new ActionButton(QStringLiteral("Move app to Trash"), true);
    cancel_ = cancelButton;
    confirm_ = confirmButton;
    // An empty callback makes the click do nothing. Closing the panel is not done here either.
    connect(cancelButton, &ActionButton::clicked, this, [cancel = std::move(cancel)] {
        if (cancel) cancel();
    });
    connect(confirmButton, &ActionButton::clicked, this, [confirm = std::move(confirm)] {
        if (confirm) confirm();
    });
    panel_ = new PanelLayout({QStringLiteral("Move app to Trash?")}, content_, {cancelButton, confirmButton}, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel_);
    setFixedWidth(width);
    connect(&model_, &AppModel::backupChanged, this, &AppRemovalReview::refreshModelLines);
    connect(&model_, &AppModel::diskChanged, this, &AppRemovalReview::refreshModelLines);
}

// All lines are computed again but only two are applied; name, path, size, signer and related
// lines stay as they were when the panel was built.
void AppRemovalReview::refreshModelLines() {
    const AppRemovalLines lines = presentAppRemoval(review_, model_.backup(), model_.now(), model_.disk());
    backup_->setText(reviewText(lines.backup));
    snapshot_->setText(reviewText(lines.snapshot.value_or(std::string())));
    snapshot_->setVisible(lines.snapshot.has_value());
}

// Labels come in the order they were created, which is also their order in the column.
QStringList AppRemovalReview::lines() const {
    QStringList out;
    // StyledText has no meta-object of its own: found by its C++ type.
    for (QWidget* child : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Tests the label's own hidden state: isVisible would also be false while the panel itself
        // is not on screen, and no line would be returned.
        if (child->isHidden()) continue;
        if (auto* text = dynamic_cast<StyledText*>(child)) out << text->text();
        if (auto* path = dynamic_cast<PathText*>(child)) out << path->text();
    }
    return out;
}

} // namespace bw
