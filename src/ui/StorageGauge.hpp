#pragma once
// How full a volume is: a bar split into the used space that stays, the used
// space that rebuilds itself (hatched) and the free space, a one-pixel marker
// where the free space begins and, optionally, a red line at the low-space
// alert's threshold; under it a legend and short remarks. Fractions come
// from GaugeSegments, byte texts from Display. The whole gauge is one
// accessibility element named by its texts; bar and swatches are drawings.

#include "model/DiskStatus.hpp"
#include "ui/ThemeAccessibility.hpp"
#include "ui/Themed.hpp"

#include <QStringList>

#include <cstdint>
#include <optional>

class QPainter;

namespace bw {

class StorageGauge : public ThemedWidget, public AccessibleElement {
public:
    struct Inputs {
        VolumeStatus volume{};                     // capacity and available are read
        std::optional<std::int64_t> reclaimable{}; // bytes that rebuild themselves
        std::optional<std::int64_t> reviewBytes{}; // bytes to check first
        bool partial = false;                      // byte figures are lower bounds
        bool stale = false;                        // the figures are old
        std::optional<std::int64_t> alertAt{};     // free-space threshold of the alert
        bool compact = false;                      // thinner bar, no key row
        double opacity = 1;                        // every part drawn at this alpha (old figures)
        bool otherComputer = false;                // the volume of a paired computer, not this one
    };

    // What the gauge writes, in order; empty optionals are rows not shown.
    struct Texts {
        QStringList keys;                   // "Used", "Available"[, "Alert line"]; none when compact
        std::optional<QString> reclaimable; // the reclaimable row (known volumes)
        std::optional<QString> unknown;     // in place of the legend
        std::optional<QString> review;
        std::optional<QString> partial;
        std::optional<QString> stale;
    };

    static constexpr double barHeightFull = 16;
    static constexpr double barHeightCompact = 14;
    static constexpr double barRadius = 3;

    explicit StorageGauge(Inputs inputs, QWidget* parent = nullptr);

    const Inputs& inputs() const { return inputs_; }
    void setInputs(Inputs inputs);

    static Texts texts(const Inputs& inputs);
    // Where the alert line stands in a bar `width` wide, when it is drawn.
    static std::optional<double> alertX(const Inputs& inputs, double width);
    // The colour of the hatch on the bar and in the reclaimable swatch.
    static QColor hatchPaint(const Inputs& inputs, Appearance appearance);
    // Draws the bar (with its border) into `rect`.
    static void paintBar(QPainter& painter, const QRectF& rect, const Inputs& inputs, Appearance appearance);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the rows out at `width`; draws them when a painter is given.
    // Returns the height used.
    double layOut(double width, QPainter* painter) const;

    Inputs inputs_;
};

} // namespace bw
