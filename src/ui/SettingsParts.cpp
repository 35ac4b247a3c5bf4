/*
 * Builds the widgets the settings panes are assembled from and ties number rows to the settings. A
 * row from settingsNumberRow reads through `get`, writes through `set` inside updateSettings, and
 * reads again on settingsChanged. The builders return widgets without a parent, so the caller has
 * to place them in a layout or card.
 */
#include "ui/SettingsParts.hpp"

#include "app/AppModel.hpp"
#include "ui/TextStyles.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace bw {

SettingsToggle::SettingsToggle(const QString& title, QWidget* parent) : QCheckBox(title, parent) {
    setFont(Theme::body());
}

void SettingsToggle::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Theme::primary.in(appearance));
    // Has to follow the line above, which sets the colour for every group, the disabled one
    // included.
    colours.setColor(QPalette::Disabled, QPalette::WindowText, Theme::muted.in(appearance));
    setPalette(colours);
}

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(7, 7);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    painter.drawEllipse(QRectF(rect()));
}

StyledText* bodyText(const QString& text) { return new StyledText(text, TextStyle::of(Theme::body())); }

StyledText* mutedText(const QString& text) { return new StyledText(text, TextStyle::of(Theme::body(), Theme::muted)); }

HeadingText* paneHeading(const QString& text, int size) { return new HeadingText(text, size); }

QWidget* settingsRow(std::initializer_list<QWidget*> items) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items) {
        if (item) layout->addWidget(item, 0, Qt::AlignVCenter);
        else layout->addStretch(1);
    }
    return row;
}

NumberRow* settingsNumberRow(AppModel& model, NumberRow::Shape shape, std::function<double(const BWSettings&)> get,
                             std::function<void(BWSettings&, double)> set) {
    auto* row = new NumberRow(
        std::move(shape), [&model, get] { return get(model.settings()); },
        [&model, set](double value) {
            model.updateSettings([&](BWSettings& s) { set(s, value); }, UnreadableStore::setAside);
        });
    // The row is the context object, so the connection ends with it.
    QObject::connect(&model, &AppModel::settingsChanged, row, [row] { row->refresh(); });
    return row;
}

void clearLater(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop; until then the widget would still be drawn over
            // whatever replaces it.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Rounds to the nearest integer, halves away from zero: 2.5 gives 3. A plain cast would turn
// 2.9999 into 2.
std::int64_t wholeNumber(double value) { return static_cast<std::int64_t>(std::llround(value)); }

} // namespace bw
