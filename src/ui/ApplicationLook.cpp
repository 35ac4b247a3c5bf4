#include "ui/ApplicationLook.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QStyleFactory>

namespace bw::ApplicationLook {
namespace {

class ThemeStyle final : public QProxyStyle {
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
        setObjectName(QStringLiteral("brimwell-fusion"));
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) return QDialogButtonBox::GnomeLayout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QPalette palette(Appearance a) {
    const QColor background = Theme::background.in(a);
    const QColor raised = Theme::raised.in(a);
    const QColor line = Theme::line.in(a);
    const QColor primary = Theme::primary.in(a);
    const QColor muted = Theme::muted.in(a);
    const QColor edge = Theme::buttonEdge.in(a);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor text = off ? muted : primary;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, raised);
        p.setColor(group, QPalette::AlternateBase, background);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, raised);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Theme::alertRed);
        p.setColor(group, QPalette::ToolTipBase, raised);
        p.setColor(group, QPalette::ToolTipText, primary);
        p.setColor(group, QPalette::Highlight, off ? line : Theme::buttonFill.in(a));
        p.setColor(group, QPalette::HighlightedText, off ? muted : Theme::ink);
        p.setColor(group, QPalette::Link, edge);
        p.setColor(group, QPalette::LinkVisited, edge);
        // The bevel shades Fusion derives its frames and grooves from.
        p.setColor(group, QPalette::Light, a == Appearance::dark ? line.lighter(130) : raised);
        p.setColor(group, QPalette::Midlight, line);
        p.setColor(group, QPalette::Mid, line);
        p.setColor(group, QPalette::Dark, a == Appearance::dark ? background.darker(120) : line.darker(120));
        p.setColor(group, QPalette::Shadow, a == Appearance::dark ? QColor(0, 0, 0) : line.darker(160));
    }
    return p;
}

QStyle* makeStyle() { return new ThemeStyle; }

void apply(Appearance appearance) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (QApplication::style()->objectName() != QStringLiteral("brimwell-fusion")) QApplication::setStyle(makeStyle());
    QApplication::setPalette(palette(appearance));
}

} // namespace bw::ApplicationLook
