#pragma once
// The Updates screen: the last update check's report split into the updates
// in view, the check details and (behind a disclosure) the applications
// without a feed Brimwell can read, each row with the way to update that
// fits it: the desktop's updater for the system, the application itself, or
// the package manager's command to copy into a terminal. "Check now" starts
// the model's check; the screen never installs anything. It redraws on the
// model's report and check signals; the disclosure's state dies with it.

#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <QAbstractButton>
#include <QStringList>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace bw {

class ActionButton;
class AppModel;
class DesktopActions;
class StyledText;
class UpdateRow;

// A row's version labels side by side (20 apart) at their natural width when
// the width allows, else one under the other (4 apart). Each label stays on
// one line and is its own tooltip, so a cut label can be read in full.
class VersionLabels final : public ThemedWidget, public AccessibleElement {
public:
    static constexpr int rowSpacing = 20;
    static constexpr int columnSpacing = 4;

    explicit VersionLabels(QStringList labels, QWidget* parent = nullptr);

    const QStringList& labels() const { return labels_; }
    // Whether the labels stand side by side at `width`.
    bool fitsInRow(int width) const;
    // Where each label is drawn at the current width.
    QList<QRectF> labelRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QRectF> rectsAt(int width) const;

    QStringList labels_;
};

// Our own disclosure: a chevron and its label; checked is expanded. Screen
// readers hear "Expanded" or "Collapsed".
class DisclosureButton final : public QAbstractButton, public Themed, public AccessibleElement {
public:
    explicit DisclosureButton(const QString& label, QWidget* parent = nullptr);

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;
    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleValue() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance appearance_ = Appearance::light;
};

class UpdateInventoryView final : public ThemedWidget {
    Q_OBJECT
public:
    // Rows made at a time: a long report costs only what is near the view.
    static constexpr std::size_t rowBatch = 30;

    UpdateInventoryView(AppModel& model, DesktopActions& desktop, QWidget* parent = nullptr);

    ActionButton* checkButton() const { return check_; }
    StyledText* checkedLine() const { return checked_; }
    QWidget* body() const { return body_; }
    DisclosureButton* noFeedDisclosure() const { return disclosure_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshHeader();
    void rebuildBody();
    void appendRows();
    void appendRowsNearEnd();
    QWidget* rowView(const UpdateRow& row, bool showStatus, QWidget* parent);

    AppModel& model_;
    DesktopActions& desktop_;
    QScrollArea* scroll_;
    QVBoxLayout* page_;
    ActionButton* check_;
    StyledText* checked_;
    QWidget* body_ = nullptr;
    DisclosureButton* disclosure_ = nullptr;
    bool showNoFeed_ = false;
    // The body's rows not made yet, made a batch at a time as they come near.
    std::vector<std::function<void()>> pending_;
    std::size_t nextPending_ = 0;
};

} // namespace bw
