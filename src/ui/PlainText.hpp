#pragma once
// Texts that come from files, processes or agents (names, paths, commands,
// an agent's name, an error from the engine) are shown exactly as they are:
// Qt would take a text that looks like markup ("<b>x</b>", "a<br>b") as rich
// text and draw, hide or link what it says. A screen never puts such a text
// into a plain QLabel, a QMessageBox or a tooltip directly:
//     auto* name = plainLabel(QString::fromStdString(item.name), this);
//     widget->setToolTip(plainTooltip(QString::fromStdString(path)));
// Painted theme texts (StyledText, ThemeText) draw their strings unchanged
// and need nothing of this.

#include <QString>

class QLabel;
class QWidget;

namespace bw {

// A label that shows `text` as plain text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// A tooltip that shows `text` literally (escaped; empty stays empty, so no
// tooltip shows).
QString plainTooltip(const QString& text);

} // namespace bw
