#pragma once
// One numeric setting row: the title, a stretch, an 85-wide field and the unit
// (an integer row with an empty unit shows none). The field reads and writes
// numbers in the current locale (QLocale(), followed on LocaleChange), with no
// group separators: "1.000" in German is refused, not read as a thousand.
// Typed text counts when the field is committed (editingFinished); text that
// is no number brings back the shown value.
//
// The range rule: the row remembers the value it shows; a new value, whether
// committed here or changed elsewhere (refresh()), is written back limited to
// the range (not a number and ±infinity: the lower bound). The first display
// writes nothing, so a stored value outside the range shows unchanged until
// it changes. The pane calls refresh() when the settings change.
//
//     auto* row = new NumberRow({"Sustained CPU time", NumberRow::Kind::integer, 1, 1440, "minutes"},
//         [&model] { return double(model.settings().runawayMinutes()); },
//         [&model](double v) { model.updateSettings([v](BWSettings& s) { s.setRunawayMinutes(std::llround(v)); }); });

#include "ui/Themed.hpp"

#include <functional>
#include <optional>

class QLineEdit;

namespace bw {

class StyledText;

class NumberRow final : public ThemedWidget {
    Q_OBJECT
public:
    enum class Kind { integer, decimal };
    struct Shape {
        QString title;
        Kind kind = Kind::integer;
        double lower = 0;
        double upper = 0;
        QString unit;
    };
    static constexpr int fieldWidth = 85;
    static constexpr int unitWidth = 52; // at least

    NumberRow(Shape shape, std::function<double()> read, std::function<void(double)> write, QWidget* parent = nullptr);

    // The field's text taken as typed and committed (what editingFinished does).
    void commit(const QString& text);
    // The bound value changed, or may have: show it, limited to the range when new.
    void refresh();

    double shown() const { return *shown_; }
    QLineEdit* field() const { return field_; }
    const Shape& shape() const { return shape_; }

protected:
    void changeEvent(QEvent* event) override;
    void appearanceChanged() override;

private:
    std::optional<double> parse(const QString& text) const;
    QString format(double value) const;
    void show(double value);

    Shape shape_;
    std::function<double()> read_;
    std::function<void(double)> write_;
    std::optional<double> shown_;
    QLineEdit* field_;
    StyledText* title_;
    StyledText* unit_ = nullptr;
};

} // namespace bw
