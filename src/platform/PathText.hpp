#pragma once
// Unicode forms of path text for comparisons. Paths are byte strings: runs of
// well-formed UTF-8 are converted, while bytes that are not UTF-8 are kept as
// they are, so two different ill-formed names never collapse into one form.

#include <string>
#include <string_view>

namespace bw::PathText {

// The canonically composed form (NFC) of every well-formed run.
std::string composed(std::string_view text);

// The composed form with full Unicode case folding applied (so "Straße",
// "STRASSE" and "strasse" agree, as do a decomposed and a precomposed "é").
std::string composedFolded(std::string_view text);

} // namespace bw::PathText
