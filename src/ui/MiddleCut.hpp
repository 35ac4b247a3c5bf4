#pragma once
// Where a text limited to some lines is cut in the middle: as many whole
// characters (graphemes) from both ends as still fit, one more at the front
// when odd; the hidden part, text[cutAt, resumeAt), is shown as one "…".

#include <QString>

#include <functional>

namespace bw {

struct MiddleCut {
    qsizetype cutAt = 0;
    qsizetype resumeAt = 0;
};

// The cut that keeps the most characters for which `fits(cutAt, resumeAt)`
// holds; `fits` is asked about ever larger kept parts (a binary search), and
// keeping nothing is taken to fit.
MiddleCut middleCut(const QString& text, const std::function<bool(qsizetype cutAt, qsizetype resumeAt)>& fits);

// `text` with text[cut.cutAt, cut.resumeAt) replaced by "…".
QString withMiddleCut(const QString& text, const MiddleCut& cut);

} // namespace bw
