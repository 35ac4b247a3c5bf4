#include "ui/Theme.hpp"

#include "platform/AddressSanitizer.hpp"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMap>
#include <QStringList>

// The font files are compiled into this library; a static library's resources
// are linked in only when something names their initialiser.
static void initFontResources() { Q_INIT_RESOURCE(Fonts); }

namespace bw::Theme {
namespace {

// One of the bundled families at `size` pixels.
QFont bundled(const QString& name, int size) {
    QFont font(name);
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

bool familyKnown(const QString& name) { return QFontDatabase::families().contains(name); }

// Files this process has handed to the font database, by path, with their
// ids: a second call does not load a file again while its faces are still
// registered (the database forgets them with the application object).
QMap<QString, int>& registeredFiles() {
    static QMap<QString, int> files;
    return files;
}

// Adds one file; true when its faces are registered, now or from before.
bool addOnce(const QString& path, const FontAdder& add) {
    const QString key = QFileInfo(path).absoluteFilePath();
    const auto known = registeredFiles().constFind(key);
    if (known != registeredFiles().constEnd() && !QFontDatabase::applicationFontFamilies(*known).isEmpty()) {
        return true;
    }
    const int id = add(path);
    if (id < 0) return false;
    registeredFiles().insert(key, id);
    return true;
}

} // namespace

QFont heading(int size) {
    QFont font = bundled(family, size);
    font.setWeight(QFont::Bold);
    return font;
}

TextFont number(int size) { return TextFont(bundled(family, size), true); }

QFont mono(int size) { return bundled(monoFamily, size); }

QFont systemFont(int size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

QFont body(QFont::Weight weight) { return systemFont(13, weight); }
QFont callout(QFont::Weight weight) { return systemFont(12, weight); }
QFont caption(QFont::Weight weight) { return systemFont(10, weight); }
QFont caption2() { return systemFont(10, QFont::Medium); }

bool registerFonts(const QString& folder, const FontAdder& add) {
    initFontResources();
    const FontAdder adder =
        add ? add : FontAdder([](const QString& path) { return QFontDatabase::addApplicationFont(path); });
    struct Face {
        QString file;
        QString family;
        QStringList heavier; // same family, registered when present
    };
    const Face faces[] = {
        {QStringLiteral("Overpass.ttf"),
         family,
         {QStringLiteral("Overpass-Medium.ttf"), QStringLiteral("Overpass-SemiBold.ttf"),
          QStringLiteral("Overpass-Bold.ttf")}},
        {QStringLiteral("OverpassMono.ttf"), monoFamily, {}},
    };
    for (const Face& face : faces) {
        const QString path = folder + QLatin1Char('/') + face.file;
        if (!QFileInfo::exists(path)) return false;
        if (!addOnce(path, adder) && !familyKnown(face.family)) return false;
        // Without them Qt draws medium and semibold as regular and fakes
        // bold; the fonts stay usable, so a failure here is not one.
        for (const QString& heavier : face.heavier) {
            const QString heavierPath = folder + QLatin1Char('/') + heavier;
            if (QFileInfo::exists(heavierPath)) addOnce(heavierPath, adder);
        }
    }
    return familyKnown(family) && familyKnown(monoFamily);
}

} // namespace bw::Theme

#if BW_ADDRESS_SANITIZER
// Sanitizer builds: fontconfig and Qt's platform plugins keep caches until
// the process ends, which LeakSanitizer would report from every program that
// draws text. Suppressed by library name only, never a library of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libqoffscreen.so\n";
}
#endif
