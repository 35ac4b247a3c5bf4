#pragma once
// The texts the user reads for values: storage sizes in 1000-based units,
// memory in 1024-based units, dates and backup ages, compact durations,
// paths with "~", names from outside made safe to show, measured sizes with
// their shared range, skip reasons, plan states, item results, spot groups and
// classes, and error sentences. Every
// screen, the menu bar, the gauge, the home map and the self-tests use these,
// so a value reads the same wherever it is shown. No state; any thread.
//
// Byte counts come from the shared texts of model/ByteAndTimeText; only
// bytesToOneDecimal and date follow the user's locale (QLocale()).

#include "model/ByteAndTimeText.hpp"
#include "model/EngineError.hpp"
#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "model/SpotScan.hpp"
#include "platform/Date.hpp"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace bw::Display {

inline constexpr std::string_view chooseProjectFolders = "Choose project folders";
inline constexpr std::string_view genericError = "The operation could not be completed.";

std::string bytes(std::int64_t count);  // "0 B" for 0, else storage units
std::string memory(std::int64_t count); // "0 B" for 0, else memory units
// One fraction digit in the largest of TB, GB, MB, KB the count reaches
// ("1.5 GB", "2,500.0 TB"); below 1,000 (and every negative count) as bytes().
std::string bytesToOneDecimal(std::int64_t count);
// The abbreviated date and the time without seconds ("Jun 16, 2026 12:00 PM").
std::string date(Date date);
// The same with the seconds ("Jun 16, 2026 12:00:05 PM"): when a reading was taken.
std::string dateWithSeconds(Date date);
std::string backupAge(Date date, Date now);
std::string backupReview(const BackupStatus& status, Date now);
// "42 s", "5 min", "3 h 0 min", "2 d 0 h"; clamped to 0…2^31−1 seconds.
std::string age(double seconds);
// The home folder as "~" (only the folder itself or a path inside it).
std::string path(std::string_view path);

// A name, path or label from outside (files, processes, agents, peers) as a
// screen shows it: every character as it is, except those that would break
// the line, reorder what is around them or hide in it. Tab, line feed and
// carriage return read "\t", "\n" and "\r"; every other control character
// (C0, DEL, C1), the line and paragraph separators, every format character
// (Unicode category Cf: the bidirectional controls, zero-width spaces and
// joiners, U+2060, U+FEFF, at the start of the text too, …) and the other characters that show nothing
// (the combining grapheme joiner U+034F, the Hangul fillers U+115F, U+1160,
// U+3164 and U+FFA0) read as "\u" and four hex digits
// ("\u202E"), or "\U" and eight beyond the Basic Multilingual Plane. A
// zero-width joiner between two pictographs stays, so an emoji sequence
// shows as one emoji. So a name keeps to its line and its own order, and one
// name cannot pose as another. Ill-formed UTF-8 and lone surrogates read as
// U+FFFD. Nothing is cut. The result holds nothing this changes, so applying
// it twice changes nothing more. Where the user selects or copies a text, and
// in its accessible name, the text itself is kept.
std::string visible(std::string_view text);
// Whether `visible` shows the character as a mark (a zero-width joiner
// between pictographs excepted): the one set of Unicode::shownAsMark, which
// the tool's tables mark too.
bool shownAsMark(char32_t c);
// A UTF-8 text (a name from outside) as Qt's string with every character
// kept: unlike QString::fromUtf8 and fromStdString it keeps a leading U+FEFF
// rather than take it for a byte order mark. Ill-formed UTF-8 reads as U+FFFD.
QString fromUTF8(std::string_view text);
// With `starts`: starts[i] is where text[i] begins in the result, and one
// more entry holds the result's length.
QString visible(QStringView text, std::vector<qsizetype>* starts = nullptr);
std::string size(const SizeTally& tally, bool partial);
std::string reason(SkipReason reason);
std::string spotTitle(const SpotInfo& spot);
SpotClass spotBadge(const SpotInfo& spot, std::optional<SpotClass> itemClass);
std::string itemCount(std::int64_t count);
std::string result(ItemResult result);
std::string state(PlanState state);
std::string spotGroup(SpotGroup group);
std::string spotClass(SpotClass spotClass);

// One sentence for an error: the engine's own table; else the error's
// user-facing description when it has one; else the generic sentence.
std::string error(const EngineError& error);
template <class E>
std::string error(const E& error) {
    if constexpr (requires { error.userDescription(); }) {
        const auto& description = error.userDescription();
        using D = std::decay_t<decltype(description)>;
        if constexpr (std::is_convertible_v<const D&, std::string_view>) {
            return std::string(description);
        } else if (description) {
            return std::string(*description);
        }
    }
    return std::string(genericError);
}

} // namespace bw::Display
