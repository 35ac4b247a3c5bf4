#pragma once
// The standard widgets in the theme's colours: the application's style is
// Fusion (the same on every desktop) with a palette built from the theme for
// light or dark, so menus, the menu bar, message boxes, line edits, tables,
// scroll bars and tooltips match the painted screens. The shell applies it
// at start and again at every change of appearance; a screen does nothing
// for it. Dialog buttons are laid out with the accepting button last.

#include "ui/Theme.hpp"

#include <QPalette>

class QStyle;

namespace bw::ApplicationLook {

// The palette of one appearance.
QPalette palette(Appearance appearance);

// The theme's style: Fusion, dialog buttons rejecting first, accepting last.
QStyle* makeStyle();

// Sets the theme's style on the running QApplication (once); captures that
// set their own palette use it to draw as the application does.
void useStyle();

// Sets the style (once) and the palette of `appearance` on the running
// QApplication, which every widget then takes on.
void apply(Appearance appearance);

} // namespace bw::ApplicationLook
