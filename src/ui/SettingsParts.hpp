#pragma once
// The small pieces the settings panes are made of, so every pane's toggles,
// texts and headings look alike: a check box in the theme's text colour, body
// and muted texts, a pane heading, a row of widgets. Interface thread.

#include "ui/NumberRow.hpp"
#include "ui/Themed.hpp"

#include <QCheckBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QVBoxLayout;

namespace bw {

class AppModel;
class BWSettings;
class HeadingText;
class StyledText;

// A check box whose label follows the appearance it is given.
class SettingsToggle final : public QCheckBox, public Themed {
public:
    explicit SettingsToggle(const QString& title, QWidget* parent = nullptr);
    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;

private:
    Appearance appearance_ = Appearance::light;
};

// The installed badge's 7 × 7 green dot; screen readers skip it.
class StatusDot final : public QWidget {
public:
    static constexpr QColor green{52, 168, 83};
    explicit StatusDot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

StyledText* bodyText(const QString& text);
StyledText* mutedText(const QString& text);
HeadingText* paneHeading(const QString& text, int size = 19);
// Widgets side by side, centred vertically; nullptr stands for a stretch.
QWidget* settingsRow(std::initializer_list<QWidget*> items);

// A number row over one settings field, written through the model; it
// follows every change of the settings while its pane shows.
NumberRow* settingsNumberRow(AppModel& model, NumberRow::Shape shape, std::function<double(const BWSettings&)> get,
                             std::function<void(BWSettings&, double)> set);
// Takes every widget out of `layout` and deletes it later: a pressed button
// may be among them. Their parent keeps them until then.
void clearLater(QVBoxLayout* layout);

// A committed integer row's value as the field's integer.
std::int64_t wholeNumber(double value);

} // namespace bw
