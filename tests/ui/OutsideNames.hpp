#pragma once
// Names from outside that would break a line or reorder what is around them,
// and the check that a shown text holds none of those characters raw.

#include "ui/PathText.hpp"
#include "ui/TextStyles.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

namespace bw::test {

// A right-to-left override (the file shows as "edirrevo-LTR"), isolates,
// line breaks, a tab, C0 controls, DEL, format characters that show nothing
// (a byte order mark, zero-width spaces and joiners; a U+FEFF at the start of
// a name too) and other characters that show nothing (the combining grapheme
// joiner, a Hangul filler).
inline const std::vector<std::string>& outsideNames() {
    static const std::vector<std::string> names = {
        "LTR-\xE2\x80\xAE"
        "override", // U+202E
        "a\xE2\x81\xA6"
        "b\xE2\x81\xA9"
        "c", // U+2066 … U+2069
        "mark\xE2\x80\x8F"
        "\xD8\x9C"
        "x", // U+200F, U+061C
        "two\nlines",
        "carriage\rreturn",
        "tab\tbed",
        "bell\x07"
        "esc\x1b"
        "[2J",
        "del\x7f",
        "line\xE2\x80\xA8"
        "sep",                 // U+2028
        "bom\xEF\xBB\xBF.txt", // U+FEFF: reads "bom.txt" as it is
        "zero\xE2\x80\x8B"
        "width\xE2\x80\x8C"
        "non\xE2\x80\x8D"
        "joiner\xE2\x81\xA0"
        "word", // U+200B, U+200C, U+200D, U+2060
        "cgj\xCD\x8F hid\xE3\x85\xA4"
        "den", // U+034F, U+3164: not format characters, but they show nothing
        "\xEF\xBB\xBF"
        "lead.txt", // U+FEFF at the start: no byte order mark to drop
    };
    return names;
}

// True when `text` holds, as they are, a character that breaks the line,
// reorders the text or hides in it: a control (C0, DEL, C1), a line or
// paragraph separator, a format character (bidirectional controls among
// them), the combining grapheme joiner or a Hangul filler.
inline bool breaksOrReorders(const QString& text) {
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI: return true;
        default: break;
        }
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
        switch (c.unicode()) {
        case 0x034F:
        case 0x115F:
        case 0x1160:
        case 0x3164:
        case 0xFFA0: return true;
        default: break;
        }
    }
    return false;
}

// Every text shown inside `root` as it is drawn: a PathText's shown text,
// every painted and label text.
inline QStringList drawnTextsIn(QWidget* root) {
    QCoreApplication::processEvents();
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        if (auto* t = dynamic_cast<StyledText*>(w)) out << t->text();
        else if (auto* p = dynamic_cast<PathText*>(w)) out << p->shownText();
        else if (auto* l = dynamic_cast<QLabel*>(w)) out << l->text();
    }
    return out;
}

} // namespace bw::test
