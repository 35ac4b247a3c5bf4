/*
 * Two editors for string lists that live elsewhere: PathList takes entries from a path chooser,
 * IgnoreList from a text field. Each reaches its list only through a ListBinding: a change reads
 * the whole list, writes a new one back and then calls refresh(), which reads again and remakes
 * the rows if they differ. The copy of what is shown serves only for that comparison. Both use
 * listHolds() and listWithout(), so adding and removing agree on when two entries are the same.
 */
#include "ui/ListEditors.hpp"

#include "app/Display.hpp"
#include "platform/Unicode.hpp"
#include "ui/ActionButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/SettingsParts.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace bw {
namespace {

// A row's Remove button, named for screen readers after what it removes.
ActionButton* removeButton(const QString& shown, QWidget* parent) {
    auto* button = new ActionButton(QStringLiteral("Remove"), false, parent);
    button->setAccessibleName(QStringLiteral("Remove ") + shown);
    return button;
}

} // namespace

// Compares by canonical equivalence, not by bytes: "é" stored as one code point equals "e"
// followed by a combining accent, so such a pair counts as a duplicate.
bool listHolds(const std::vector<std::string>& list, const std::string& entry) {
    for (const std::string& e : list)
        if (Unicode::canonicallyEqual(e, entry)) return true;
    return false;
}

// Drops every equivalent entry, not just the first, and keeps the order of the rest. An entry that
// is not there gives back an equal list.
std::vector<std::string> listWithout(const std::vector<std::string>& list, const std::string& entry) {
    std::vector<std::string> kept;
    for (const std::string& e : list)
        if (!Unicode::canonicallyEqual(e, entry)) kept.push_back(e);
    return kept;
}

PathList::PathList(QString detail, ListBinding binding, bool directoriesOnly, DesktopActions& desktop, QWidget* parent)
    : Card(parent), binding_(std::move(binding)), directoriesOnly_(directoriesOnly), desktop_(desktop) {
    addContent(new StyledText(detail, TextStyle::of(Theme::body(), Theme::muted)));
    empty_ = new StyledText(QStringLiteral("No paths added."), TextStyle::of(Theme::body(), Theme::muted));
    addContent(empty_);
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    addContent(rows_);
    add_ = new ActionButton(directoriesOnly ? QStringLiteral("Add folder") : QStringLiteral("Add path"));
    contentLayout()->addWidget(add_, 0, Qt::AlignLeft);
    // This button went in through the layout rather than addContent(), so it is given the card's
    // appearance here.
    add_->setAppearance(appearance());
    // It names a path: selectable, wrapped anywhere in the card.
    resultLine_ = new PathText(QString());
    resultLine_->hide();
    addContent(resultLine_);
    connect(add_, &ActionButton::clicked, this, [this] { add(); });
    // Comes last because refresh() uses the empty line, the rows widget and its layout.
    refresh();
}

// No result both clears the text and hides the line, so it takes no room in the card.
void PathList::setResult(std::optional<std::string> result) {
    result_ = std::move(result);
    resultLine_->setText(QString::fromStdString(result_.value_or(std::string())));
    resultLine_->setVisible(result_.has_value());
}

void PathList::add() {
    // Clears the last message before the chooser opens, so cancelling does not leave an old
    // "Added" line standing.
    setResult(std::nullopt);
    const std::optional<std::string> chosen = desktop_.choosePath(directoriesOnly_);
    if (!chosen) return;
    // Read after the chooser returns, so that a change made to the list while it was open is not
    // overwritten.
    std::vector<std::string> paths = binding_.read();
    const std::string shown = Display::path(*chosen);
    if (listHolds(paths, *chosen)) {
        setResult(shown + " is already in the list.");
        return;
    }
    // The path is stored as chosen; the Display::path form is only for messages and rows.
    paths.push_back(*chosen);
    binding_.write(std::move(paths));
    setResult("Added " + shown + ".");
    refresh();
}

// path may refer to the copy held by the clicked row's connection, so refresh(), which clears that
// row, comes after its last use.
void PathList::remove(const std::string& path) {
    binding_.write(listWithout(binding_.read(), path));
    setResult("Removed " + Display::path(path) + ".");
    refresh();
}

void PathList::refresh() {
    std::vector<std::string> paths = binding_.read();
    // Set before the early return below, so the empty line is right even when the rows stay.
    empty_->setVisible(paths.empty());
    // An unchanged list keeps its row widgets, and with them keyboard focus. The count also has to
    // agree, so the rows are remade if the layout does not hold one for each path.
    if (paths == shownPaths_ && rowsLayout_->count() == static_cast<int>(paths.size())) return;
    shownPaths_ = paths;
    clearLater(rowsLayout_);
    // These pointers belong to the rows just cleared and must not outlive them.
    removeButtons_.clear();
    for (const std::string& path : paths) {
        auto* row = new QWidget(rows_);
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new Divider(row));
        auto* line = new QHBoxLayout;
        const QString shown = QString::fromStdString(Display::path(path));
        line->addWidget(new PathText(shown, row), 1);
        auto* button = removeButton(shown, row);
        line->addWidget(button, 0, Qt::AlignVCenter);
        column->addLayout(line);
        // Copies the path, because the loop variable refers into a vector that ends with this
        // call.
        connect(button, &ActionButton::clicked, this, [this, path] { remove(path); });
        removeButtons_.push_back(button);
        rowsLayout_->addWidget(row);
    }
    rows_->setVisible(!paths.empty());
    // Rows made after the last change of appearance have to be given it here.
    applyAppearanceToChildren(rows_, appearance());
}

IgnoreList::IgnoreList(ListBinding binding, QWidget* parent) : ThemedWidget(parent), binding_(std::move(binding)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    empty_ = new StyledText(QStringLiteral("No names added."), TextStyle::of(Theme::body(), Theme::muted), this);
    column->addWidget(empty_);
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    column->addWidget(rows_);
    auto* entry = new QHBoxLayout;
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Process name"));
    entry->addWidget(field_, 1);
    add_ = new ActionButton(QStringLiteral("Add name"), false, this);
    // An empty field sends no textChanged at the start, so the button is switched off by hand.
    add_->setEnabled(false);
    entry->addWidget(add_);
    column->addLayout(entry);
    // Uses the same trimming as add(): three spaces keep the button off, while " name " turns it
    // on and is stored as "name".
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { add_->setEnabled(!text.trimmed().isEmpty()); });
    connect(add_, &ActionButton::clicked, this, [this] { add(); });
    refresh();
}

// A blank or already listed name writes nothing, yet the field is cleared either way.
void IgnoreList::add() {
    const std::string name = field_->text().trimmed().toStdString();
    std::vector<std::string> names = binding_.read();
    if (!name.empty() && !listHolds(names, name)) {
        names.push_back(name);
        binding_.write(std::move(names));
    }
    // Clearing also sends textChanged, which switches the Add button off again.
    field_->clear();
    refresh();
}

void IgnoreList::remove(const std::string& name) {
    binding_.write(listWithout(binding_.read(), name));
    refresh();
}

void IgnoreList::refresh() {
    std::vector<std::string> names = binding_.read();
    empty_->setVisible(names.empty());
    // Works as in PathList: equal names with a matching row count leave the rows untouched.
    if (names == shownNames_ && rowsLayout_->count() == static_cast<int>(names.size())) return;
    shownNames_ = names;
    clearLater(rowsLayout_);
    removeButtons_.clear();
    for (const std::string& name : names) {
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // Names are shown exactly as stored, without the Display step that paths go through.
        const QString shown = QString::fromStdString(name);
        line->addWidget(new StyledText(shown, TextStyle::of(Theme::body()), row), 1);
        auto* button = removeButton(shown, row);
        line->addWidget(button, 0, Qt::AlignVCenter);
        // The name is copied for the same reason as a path: names ends with this call, but the
        // button lives on.
        connect(button, &ActionButton::clicked, this, [this, name] { remove(name); });
        removeButtons_.push_back(button);
        rowsLayout_->addWidget(row);
    }
    rows_->setVisible(!names.empty());
    applyAppearanceToChildren(rows_, appearance());
}

} // namespace bw
