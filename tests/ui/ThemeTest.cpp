/*
 * Pins the palette to exact hex values in both appearances, then checks that the bundled fonts
 * register and that the font builders end up on those very faces instead of a substitute. The
 * palette needs no application object, but the font database does, so each font test creates a
 * WidgetTestApp first. Registered fonts belong to the whole process, which is why the test that
 * loads them from a temporary folder also takes them out again.
 */
#include "ui/Theme.hpp"

#include "WidgetTestApp.hpp"
#include "support/TempDir.hpp"
#include "ui/ThemeText.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(Theme, PaletteHoldsTheTwentyTwoColoursForEachAppearance) {
    struct Row {
        const char* name;
        AdaptiveColor colour;
        const char* light;
        const char* dark;
    };
    // Gives a plain colour the same value for light and dark, so that one loop can check plain and
    // adaptive colours alike.
    auto fixed = [](QColor c) { return AdaptiveColor{c, c}; };
    const std::vector<Row> rows = {
        {"asphalt", fixed(Theme::asphalt), "#16171a", "#16171a"},
        {"asphaltRaised", fixed(Theme::asphaltRaised), "#212328", "#212328"},
        {"asphaltLine", fixed(Theme::asphaltLine), "#2e3138", "#2e3138"},
        {"concrete", fixed(Theme::concrete), "#f1f0eb", "#f1f0eb"},
        {"concreteRaised", fixed(Theme::concreteRaised), "#ffffff", "#ffffff"},
        {"concreteLine", fixed(Theme::concreteLine), "#dad8d0", "#dad8d0"},
        {"lineWhite", fixed(Theme::lineWhite), "#f3f2ed", "#f3f2ed"},
        {"ink", fixed(Theme::ink), "#17181b", "#17181b"},
        {"darkMuted", fixed(Theme::darkMuted), "#8b8e95", "#8b8e95"},
        {"lightMuted", fixed(Theme::lightMuted), "#6a6d73", "#6a6d73"},
        {"markingYellow", fixed(Theme::markingYellow), "#f5c518", "#f5c518"},
        {"lightFill", fixed(Theme::lightFill), "#d9a900", "#d9a900"},
        {"lightYellowText", fixed(Theme::lightYellowText), "#8a6a00", "#8a6a00"},
        {"alertRed", fixed(Theme::alertRed), "#e5484d", "#e5484d"},
        {"background", Theme::background, "#f1f0eb", "#16171a"},
        {"raised", Theme::raised, "#ffffff", "#212328"},
        {"line", Theme::line, "#dad8d0", "#2e3138"},
        {"primary", Theme::primary, "#17181b", "#f3f2ed"},
        {"muted", Theme::muted, "#6a6d73", "#8b8e95"},
        {"buttonFill", Theme::buttonFill, "#d9a900", "#f5c518"},
        {"buttonEdge", Theme::buttonEdge, "#8a6a00", "#f5c518"},
        // The one colour with no name of its own.
        {"sidebarSelection", Theme::sidebarSelection, "#dad8d0", "#363940"},
    };
    for (const Row& row : rows) {
        for (const Appearance a : {Appearance::light, Appearance::dark}) {
            const QColor c = row.colour.in(a);
            // The name alone would not be enough: it prints only red, green and blue, so a
            // translucent colour would pass as its opaque twin. The spec counts as well, because
            // QColor's == tells an RGB colour from an HSV one of the same look.
            EXPECT_EQ(c.spec(), QColor::Rgb) << row.name;
            EXPECT_EQ(c.alpha(), 255) << row.name;
            EXPECT_EQ(c.name().toStdString(), a == Appearance::light ? row.light : row.dark) << row.name;
        }
    }
    EXPECT_EQ(Theme::staleOpacity, 0.76);
    EXPECT_EQ(Theme::sizeWidth, 130);
    EXPECT_EQ(Theme::badgeWidth, 130);
}

TEST(Theme, FontsRegisterFromTheResourcesAndAgainAsUsable) {
    test::WidgetTestApp app;
    EXPECT_TRUE(Theme::registerFonts());
    // A second call finds the fonts already registered and must still report success, so callers
    // need not remember whether they have registered them.
    EXPECT_TRUE(Theme::registerFonts());
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("Overpass")));
    EXPECT_TRUE(families.contains(QStringLiteral("Overpass Mono")));
    // The heavier weights are real faces of the one family.
    const QStringList styles = QFontDatabase::styles(QStringLiteral("Overpass"));
    // Qt can thicken a regular face by itself when a weight is missing, so the face names are
    // looked up in the database.
    for (const char* style : {"Regular", "Medium", "SemiBold", "Bold"}) {
        EXPECT_TRUE(styles.contains(QString::fromLatin1(style))) << style << " in " << styles.join(u',').toStdString();
    }
}

// Registration takes Overpass.ttf first and OverpassMono.ttf second, and looks for each file
// before handing it to the font database. A missing first file therefore ends it with nothing
// tried, even when the second is there, and a missing second file leaves the first one registered
// although the result is false.
TEST(Theme, FontRegistrationStopsAtTheFirstMissingFile) {
    test::WidgetTestApp app;
    struct Case {
        const char* what;
        std::vector<std::string> files; // copied from the resources
        std::vector<std::string> tried; // handed to the font database, in order
    };
    const std::vector<Case> cases = {
        {"mono missing: Overpass is registered first", {"Overpass.ttf"}, {"Overpass.ttf"}},
        {"Overpass missing: nothing is tried", {"OverpassMono.ttf"}, {}},
        {"empty folder", {}, {}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const QString folder = QString::fromStdString(dir.path());
        for (const auto& file : c.files) {
            // The copy is asserted, since a failed one would turn the case into that of the empty
            // folder.
            ASSERT_TRUE(QFile::copy(QStringLiteral(":/Fonts/") + QString::fromStdString(file),
                                    folder + QLatin1Char('/') + QString::fromStdString(file)));
        }
        std::vector<std::string> tried;
        std::vector<int> added;
        // The callback does the real registration and returns the real id, so the function goes on
        // just as it would with the font database, while the test notes what was tried and what to
        // remove.
        const bool ok = Theme::registerFonts(folder, [&](const QString& path) {
            // Only the part after the last slash is kept, because the temporary folder has another
            // path each time.
            tried.push_back(path.section(QLatin1Char('/'), -1).toStdString());
            added.push_back(QFontDatabase::addApplicationFont(path));
            return added.back();
        });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(tried, c.tried) << c.what;
        // The folder goes away with the case: so must its faces.
        for (const int id : added) QFontDatabase::removeApplicationFont(id);
    }
}

TEST(Theme, FontBuildersUseRealFacesAtPixelSizes) {
    test::WidgetTestApp app;
    // A QFont only holds a request; QFontInfo tells which face was matched, so a font that is not
    // there shows up as another family or style name.
    const QFontInfo heading(Theme::heading(13));
    EXPECT_EQ(heading.family(), QStringLiteral("Overpass"));
    EXPECT_EQ(heading.pixelSize(), 13);
    EXPECT_EQ(heading.styleName(), QStringLiteral("Bold"));
    const QFontInfo number(Theme::number().font);
    EXPECT_EQ(number.family(), QStringLiteral("Overpass"));
    EXPECT_EQ(number.pixelSize(), 11);
    EXPECT_TRUE(Theme::number().tabularDigits);
    const QFontInfo mono(Theme::mono());
    EXPECT_EQ(mono.family(), QStringLiteral("Overpass Mono"));
    EXPECT_EQ(mono.pixelSize(), 11);
    // Changing only the weight of a built font has to lead to the SemiBold face, for which the
    // builder must not have tied the font to one style.
    QFont semibold = Theme::number().font;
    semibold.setWeight(QFont::DemiBold);
    EXPECT_EQ(QFontInfo(semibold).styleName(), QStringLiteral("SemiBold"));
}

} // namespace
} // namespace bw
