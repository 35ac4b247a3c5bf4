#pragma once
// The application's look in one place: the road-surface palette (fourteen
// fixed colours and eight that follow light or dark mode), the Overpass fonts,
// the opacity of stale figures and the widths of the size and badge columns.
// Every component and screen draws its shared colours from here and from
// nothing else. Colours are opaque sRGB; sizes are device-independent pixels,
// so text keeps its size whatever the desktop's scaling and doubles on a
// 2x screen with everything else.

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

namespace bw {

enum class Appearance { light, dark };

// A colour with one member for each appearance, resolved at every drawing.
struct AdaptiveColor {
    QColor light;
    QColor dark;

    constexpr QColor in(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
};

// A font and whether its digits stand in cells of equal width. Qt 6.4 cannot
// switch on an OpenType feature, so ThemeText sets each digit of such a font
// in a cell as wide as the font's widest digit.
struct TextFont {
    QFont font;
    bool tabularDigits = false;

    TextFont(QFont f = QFont(), bool tabular = false) : font(std::move(f)), tabularDigits(tabular) {}
};

namespace Theme {

// Fixed colours.
inline constexpr QColor asphalt{22, 23, 26};
inline constexpr QColor asphaltRaised{33, 35, 40};
inline constexpr QColor asphaltLine{46, 49, 56};
inline constexpr QColor concrete{241, 240, 235};
inline constexpr QColor concreteRaised{255, 255, 255};
inline constexpr QColor concreteLine{218, 216, 208};
inline constexpr QColor lineWhite{243, 242, 237};
inline constexpr QColor ink{23, 24, 27};
inline constexpr QColor darkMuted{139, 142, 149};
inline constexpr QColor lightMuted{106, 109, 115};
inline constexpr QColor markingYellow{245, 197, 24};
inline constexpr QColor lightFill{217, 169, 0};
inline constexpr QColor lightYellowText{138, 106, 0};
inline constexpr QColor alertRed{229, 72, 77};

// Adaptive colours: light member, dark member.
inline constexpr AdaptiveColor background{concrete, asphalt};
inline constexpr AdaptiveColor raised{concreteRaised, asphaltRaised};
inline constexpr AdaptiveColor line{concreteLine, asphaltLine};
inline constexpr AdaptiveColor primary{ink, lineWhite};
inline constexpr AdaptiveColor muted{lightMuted, darkMuted};
inline constexpr AdaptiveColor buttonFill{lightFill, markingYellow};
inline constexpr AdaptiveColor buttonEdge{lightYellowText, markingYellow};
inline constexpr AdaptiveColor sidebarSelection{concreteLine, QColor(54, 57, 64)};
// A state that is fine (memory pressure "normal").
inline constexpr AdaptiveColor green{QColor(36, 138, 61), QColor(48, 209, 88)};

inline constexpr double staleOpacity = 0.76; // figures that are out of date
inline constexpr double sizeWidth = 130;     // a right-aligned size column
inline constexpr double badgeWidth = 130;    // a class badge column

inline const QString family = QStringLiteral("Overpass");
inline const QString monoFamily = QStringLiteral("Overpass Mono");
inline const QString fontFolder = QStringLiteral(":/Fonts");

// Overpass at `size` pixels, bold (a real face of the family).
QFont heading(int size);
// Overpass at `size` pixels with digits in equal cells: figures that change
// while shown do not jiggle.
TextFont number(int size = 11);
// Overpass Mono at `size` pixels: codes and command texts.
QFont mono(int size = 11);
// The desktop's general font at `size` pixels and the given weight.
QFont systemFont(int size, QFont::Weight weight = QFont::Normal);

// The text styles of the screens, all on the desktop's general font: body
// text (13), callouts and warnings (12), captions (10) and the emphasised
// small caption (10, medium). A screen passes a weight where its text is
// semibold or medium.
QFont body(QFont::Weight weight = QFont::Normal);
QFont callout(QFont::Weight weight = QFont::Normal);
QFont caption(QFont::Weight weight = QFont::Normal);
QFont caption2();

// Adds one font file to the process's fonts; the font database's id, or -1.
using FontAdder = std::function<int(const QString& path)>;

// Registers the fonts of `folder` for this process: Overpass.ttf (with its
// heavier faces beside it when present), then OverpassMono.ttf. False at once
// when a file is missing or neither registers nor is already known; true when
// both families are listed by the font database afterwards. A file already
// registered by this process is not added again. Needs a QGuiApplication;
// main thread.
bool registerFonts(const QString& folder = fontFolder, const FontAdder& add = {});

} // namespace Theme
} // namespace bw
