#pragma once
// Our own line drawings for the symbol keys the sidebar names (the eight
// screens' symbols and "gearshape"), stroked so that they scale with the text
// and take any colour.

#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace bw::Glyphs {

// Whether `key` has a drawing here.
bool hasSymbol(std::string_view key);
// Draws the symbol fitted into the square `box`; nothing for an unknown key.
void symbol(QPainter& painter, const QRectF& box, const QColor& color, std::string_view key);

} // namespace bw::Glyphs
