#pragma once
// The two list editors of the settings panes, each over a list field of the
// settings record, read and written through the functions it is given (one
// write per change; the pane calls refresh() when the settings change).
// Entries keep the order they were added in, are never sorted, and compare
// as exact text after Unicode composition (a composed and a decomposed "é"
// are one entry; "Safari" and "safari" are two); they are stored as given.
// Removing drops every equal entry at once.
//
// PathList: a card with its detail text, one row per path (shown with "~"
// for the home folder) with "Remove", and "Add folder" or "Add path", which
// asks the desktop for one path (DesktopActions::choosePath) and says what
// happened in a line under it. IgnoreList: one row per process name with
// "Remove", and a name field with "Add name" (enabled while the trimmed name
// is not empty; Return in the field adds nothing).

#include "ui/Card.hpp"
#include "ui/Themed.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace bw {

class ActionButton;
class DesktopActions;
class PathText;
class StyledText;

// Whether `list` holds an entry equal to `entry` (exact after composition).
bool listHolds(const std::vector<std::string>& list, const std::string& entry);
// `list` without any entry equal to `entry`, the others in their order.
std::vector<std::string> listWithout(const std::vector<std::string>& list, const std::string& entry);

struct ListBinding {
    std::function<std::vector<std::string>()> read;
    std::function<void(std::vector<std::string>)> write;
};

class PathList final : public Card {
    Q_OBJECT
public:
    PathList(QString detail, ListBinding binding, bool directoriesOnly, DesktopActions& desktop,
             QWidget* parent = nullptr);

    // The add button: one chosen path, appended unless already listed.
    void add();
    // A row's "Remove".
    void remove(const std::string& path);
    void refresh();

    const std::optional<std::string>& result() const { return result_; }
    ActionButton* addButton() const { return add_; }
    // The rows' Remove buttons, in list order.
    const std::vector<ActionButton*>& removeButtons() const { return removeButtons_; }

private:
    void setResult(std::optional<std::string> result);

    ListBinding binding_;
    bool directoriesOnly_;
    DesktopActions& desktop_;
    std::optional<std::string> result_;
    std::vector<std::string> shownPaths_;
    std::vector<ActionButton*> removeButtons_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    StyledText* empty_;
    ActionButton* add_;
    PathText* resultLine_;
};

class IgnoreList final : public ThemedWidget {
    Q_OBJECT
public:
    explicit IgnoreList(ListBinding binding, QWidget* parent = nullptr);

    // "Add name": the trimmed name appended unless empty or listed; the field
    // is emptied in every case.
    void add();
    void remove(const std::string& name);
    void refresh();

    QLineEdit* nameField() const { return field_; }
    ActionButton* addButton() const { return add_; }
    const std::vector<ActionButton*>& removeButtons() const { return removeButtons_; }

private:
    ListBinding binding_;
    std::vector<std::string> shownNames_;
    std::vector<ActionButton*> removeButtons_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    StyledText* empty_;
    QLineEdit* field_;
    ActionButton* add_;
};

} // namespace bw
