/*
 * Finds by binary search how many graphemes a shortened text can keep and splits that number
 * between its two ends, so a cut never parts a surrogate pair or a combined character.
 */
#include "ui/MiddleCut.hpp"

#include <QTextBoundaryFinder>

#include <vector>

namespace bw {

MiddleCut middleCut(const QString& text, const std::function<bool(qsizetype cutAt, qsizetype resumeAt)>& fits) {
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = 0; p != -1; p = graphemes.toNextBoundary()) bounds.push_back(p);
    const qsizetype count = static_cast<qsizetype>(bounds.size()) - 1;
    auto keeping = [&](qsizetype kept) {
        // With five one-unit characters and three kept, this gives [2, 4): two in front, one
        // behind.
        return MiddleCut{bounds[static_cast<std::size_t>((kept + 1) / 2)],
                         bounds[static_cast<std::size_t>(count - kept / 2)]};
    };
    qsizetype fit = 0;
    // The full count is never asked about, so a text that fits whole has to be handled before the
    // call.
    qsizetype tooMany = count;
    while (tooMany - fit > 1) {
        const qsizetype kept = (fit + tooMany) / 2;
        const MiddleCut cut = keeping(kept);
        (fits(cut.cutAt, cut.resumeAt) ? fit : tooMany) = kept;
    }
    return keeping(fit);
}

QString withMiddleCut(const QString& text, const MiddleCut& cut) {
    return text.left(cut.cutAt) + QChar(0x2026) + text.mid(cut.resumeAt);
}

} // namespace bw
