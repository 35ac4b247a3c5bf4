/*
 * Turns byte counts, times, durations, paths, names from outside and enumerators into the texts
 * shown to the user. Storage and memory sizes share one helper, and both date forms share another.
 * For names from outside, visible walks the UTF-16 units, replaces misleading characters with
 * marks and can report where each unit landed; its UTF-8 form decodes first and then uses the same
 * walk. The switch functions give an empty text for a value without a case, except error, which
 * gives the generic sentence.
 */
#include "app/Display.hpp"

#include "app/CleanupSelection.hpp"
#include "platform/Unicode.hpp"
#include "platform/UserFolders.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <cmath>

namespace bw::Display {
namespace {

// Zero is answered here, so its wording does not depend on the shared formatter.
std::string formatted(std::int64_t count, ByteCountStyle style) {
    if (count == 0) return "0 B";
    return ByteCountText::format(count, style);
}

} // namespace

std::string bytes(std::int64_t count) { return formatted(count, ByteCountStyle::file); }

std::string memory(std::int64_t count) { return formatted(count, ByteCountStyle::memory); }

// The unit is chosen before rounding: in an English locale 1,500,000,000 passes over TB and reads
// "1.5 GB", while 999,999 stays in KB and reads "1,000.0 KB".
std::string bytesToOneDecimal(std::int64_t count) {
    struct Unit {
        std::int64_t threshold;
        const char* name;
    };
    static constexpr std::array<Unit, 4> units = {{
        {1'000'000'000'000, "TB"},
        {1'000'000'000, "GB"},
        {1'000'000, "MB"},
        {1'000, "KB"},
    }};
    for (const Unit& unit : units) {
        if (unit.threshold > count) continue;
        const double value = static_cast<double>(count) / static_cast<double>(unit.threshold);
        return QLocale().toString(value, 'f', 1).toStdString() + " " + unit.name;
    }
    return bytes(count);
}

namespace {

// The abbreviated date (the month as a short word, no weekday) and the time
// with or without seconds (never the time zone), both in the locale's order.
std::string dateAndTime(Date when, bool seconds) {
    // This must come before the rounding, since llround gives no defined result for NaN or
    // infinity.
    if (!std::isfinite(when.sinceEpoch)) return "Unknown";
    const auto milliseconds = std::llround(when.sinceEpoch * 1000.0);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds);
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // Drops the weekday with its comma and spaces: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy",
    // and the next step shortens that to "MMM d, yyyy".
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString timeFormat = locale.timeFormat(seconds ? QLocale::LongFormat : QLocale::ShortFormat);
    // The long time format can carry a zone, as in "h:mm:ss AP t"; the pattern also takes the
    // space and brackets around it.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    if (!seconds) timeFormat.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    return locale.toString(local, dateFormat.trimmed() + QLatin1Char(' ') + timeFormat.trimmed()).toStdString();
}

} // namespace

std::string date(Date when) { return dateAndTime(when, false); }

std::string dateWithSeconds(Date when) { return dateAndTime(when, true); }

std::string backupAge(Date when, Date now) { return RelativeTimeText::phrase(when, now); }

std::string backupReview(const BackupStatus& status, Date now) {
    if (!status.lastBackup) return "No backup found";
    return "Last backup: " + backupAge(*status.lastBackup, now);
}

// Splits whole seconds into days, hours of the day and minutes of the hour, and shows at most two
// units. For 90,000 s, d is 1, h is 25 % 24 = 1 and m is 0, which reads "1 d 1 h".
std::string age(double seconds) {
    // The clamp comes before the cast because converting a double outside the integer's range is
    // undefined.
    constexpr double upper = 2'147'483'647.0;
    // NaN fails the first test and becomes 0.
    const double clamped = seconds > 0 ? (seconds > upper ? upper : seconds) : 0.0;
    const auto s = static_cast<std::int64_t>(clamped); // truncates toward zero
    const std::int64_t d = s / 86'400, h = (s / 3'600) % 24, m = (s / 60) % 60;
    // h and m wrap around, so the day test is needed: at exactly 86,400 s both are 0, and without
    // it the text would be "86400 s" instead of "1 d 0 h".
    if (s < 86'400 && h < 1 && m < 1) return std::to_string(s) + " s";
    if (s < 86'400 && h < 1) return std::to_string(m) + " min";
    if (s < 86'400) return std::to_string(h) + " h " + std::to_string(m) + " min";
    return std::to_string(d) + " d " + std::to_string(h) + " h";
}

std::string path(std::string_view text) {
    const std::string home = UserFolders::home();
    if (home.empty()) return std::string(text);
    if (text == home) return "~";
    // The slash test keeps a sibling folder whole: with the home "/Users/me", the path
    // "/Users/media/x" starts with the same text but is not inside. The size test makes the index
    // valid.
    if (text.size() > home.size() && text.starts_with(home) && text[home.size()] == '/') {
        return "~" + std::string(text.substr(home.size()));
    }
    return std::string(text);
}

bool shownAsMark(char32_t c) { return Unicode::shownAsMark(c); }

QString fromUTF8(std::string_view text) {
    // QString::fromUtf8 (and fromStdString) would take a leading U+FEFF for a
    // byte order mark and drop it; kept, it is marked like any other.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // Stateless makes a sequence cut off at the end an error of this call rather than something
    // kept for the next, so it too becomes U+FFFD.
    return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

namespace {

void appendMark(QString& out, char32_t c) {
    const std::string mark = Unicode::markOf(c);
    out += QLatin1String(mark.data(), static_cast<qsizetype>(mark.size()));
}

// The code point that starts at text[i] (a lone surrogate as itself).
char32_t codePointAt(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return QChar::surrogateToUcs4(c, text[i + 1].unicode());
    return c;
}

// A zero-width joiner between two pictographs ("👩‍💻") joins them into one
// emoji and stays. The pictograph before it may carry a skin tone or the
// emoji variation selector.
bool joinsEmoji(QStringView text, qsizetype at) {
    // Walks back from the joiner over skin tones and variation selectors to the first other
    // character, which must be a pictograph. With a woman in units 0 and 1, a skin tone in 2 and
    // 3, the joiner at 4 and a laptop from 5, the walk stops at 0 and finds a pictograph on both
    // sides, so the joiner stays. With nothing but modifiers before it, or nothing at all, it
    // joins nothing.
    qsizetype before = at;
    while (before > 0) {
        const qsizetype start = before >= 2 && QChar::isLowSurrogate(text[before - 1].unicode()) &&
                                        QChar::isHighSurrogate(text[before - 2].unicode())
                                    ? before - 2
                                    : before - 1;
        const char32_t c = codePointAt(text, start);
        if (c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF)) {
            before = start;
            continue;
        }
        if (!Unicode::isPictographic(c)) return false;
        return at + 1 < text.size() && Unicode::isPictographic(codePointAt(text, at + 1));
    }
    return false;
}

} // namespace

QString visible(QStringView text, std::vector<qsizetype>* starts) {
    QString out;
    out.reserve(text.size());
    if (starts) {
        starts->clear();
        starts->reserve(static_cast<std::size_t>(text.size()) + 1);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (starts) starts->push_back(out.size());
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t pair = codePointAt(text, i);
            if (shownAsMark(pair)) {
                appendMark(out, pair);
                // Both halves of the pair became one mark, so the second half maps to the end of
                // it. This keeps starts in step with the input.
                if (starts) starts->push_back(out.size());
            } else {
                out += text[i];
                if (starts) starts->push_back(out.size());
                out += text[i + 1];
            }
            // Both units are done; without this step the low half would be read again as a lone
            // surrogate and add a U+FFFD.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (shownAsMark(c) && !(c == 0x200D && joinsEmoji(text, i))) {
            appendMark(out, c);
        } else {
            out += text[i];
        }
    }
    if (starts) starts->push_back(out.size());
    return out;
}

std::string visible(std::string_view text) { return visible(fromUTF8(text)).toStdString(); }

// A zero from a partial measurement proves nothing, so it reads as unknown, while a complete zero
// reads "0 B". Bytes that may be shared are given apart as an upper bound and not added to the
// allocated size.
std::string size(const SizeTally& tally, bool partial) {
    if (tally.allocated == 0 && tally.mayShare == 0 && partial) return "Unknown (partial)";
    std::string text = tally.allocated == 0 ? "0 B" : ByteCountText::format(tally.allocated, ByteCountStyle::file);
    if (tally.mayShare >= 1) {
        text += " + up to " + ByteCountText::format(tally.mayShare, ByteCountStyle::file) + " shared with copies";
    }
    if (partial) text += " (partial)";
    return text;
}

std::string reason(SkipReason reason) {
    switch (reason) {
    case SkipReason::accessDenied: return "Could not be read";
    case SkipReason::needsFullDiskAccess: return "Needs Full Disk Access";
    case SkipReason::providerFile: return "Skipped: managed by a cloud app";
    case SkipReason::dataless: return "Skipped: stored online, not on this computer";
    case SkipReason::mountPoint: return "Skipped: mount point";
    case SkipReason::otherVolume: return "Skipped: other volume";
    case SkipReason::inUse: return "Skipped: in use";
    case SkipReason::pinned: return "Skipped: Never touch";
    case SkipReason::denied: return "Skipped: protected location";
    case SkipReason::changed: return "Changed since you reviewed it. Scan again.";
    case SkipReason::vetoedChild: return "Skipped: holds an item Brimwell will not touch";
    case SkipReason::tooMany: return "Item limit reached";
    case SkipReason::timeout: return "Scan time limit reached";
    case SkipReason::notSelectable: return "Cannot be selected";
    case SkipReason::toolMissing: return "Not checked: open Simulator or Xcode, then scan again";
    case SkipReason::notConfigured: return std::string(chooseProjectFolders);
    case SkipReason::nameNotUTF8: return "Skipped: name has characters Brimwell cannot record";
    case SkipReason::inUseUnknown: return "Skipped: could not check whether it is in use";
    }
    return {};
}

std::string spotTitle(const SpotInfo& spot) { return spot.id == "npm.cache" ? "npm cache" : spot.title; }

// The iCloud-shared test comes first: such a spot reads as review even when the item has a class
// of its own. Otherwise the item's class wins over the spot's.
SpotClass spotBadge(const SpotInfo& spot, std::optional<SpotClass> itemClass) {
    if (CleanupSelection::kind(spot.id) == PlanKind::icloudShared) return SpotClass::review;
    return itemClass.value_or(spot.spotClass);
}

std::string itemCount(std::int64_t count) { return std::to_string(count) + (count == 1 ? " item" : " items"); }

std::string result(ItemResult result) {
    switch (result) {
    case ItemResult::moved: return "Moved";
    case ItemResult::deleted: return "Removed";
    case ItemResult::skipped: return "Skipped";
    case ItemResult::failed: return "Failed";
    }
    return {};
}

std::string state(PlanState state) {
    switch (state) {
    case PlanState::draft: return "Ready for review";
    case PlanState::awaitingApproval: return "Waiting for approval";
    case PlanState::approved: return "Approved";
    case PlanState::denied: return "Denied";
    case PlanState::expired: return "Expired";
    case PlanState::running: return "In progress";
    case PlanState::done: return "Complete";
    case PlanState::invalidated: return "Selection changed";
    }
    return {};
}

std::string spotGroup(SpotGroup group) {
    switch (group) {
    case SpotGroup::developer: return "Developer";
    case SpotGroup::apps: return "Apps";
    case SpotGroup::system: return "System";
    case SpotGroup::files: return "Files";
    case SpotGroup::devAndICloud: return "iCloud and coding tools";
    }
    return {};
}

std::string spotClass(SpotClass spotClass) {
    switch (spotClass) {
    case SpotClass::regenerable: return "Rebuilds itself";
    case SpotClass::review: return "Check first";
    case SpotClass::owner: return "Use its tool";
    case SpotClass::report: return "Info only";
    }
    return {};
}

std::string error(const EngineError& error) {
    using K = EngineError::Kind;
    switch (error.kind()) {
    case K::unknownSpot: return "This location is unavailable.";
    // Unknown identifiers and lapsed plans share a sentence because the user's way out is the
    // same: scan again.
    case K::unknownItem:
    case K::unknownPlan:
    case K::planExpired:
    case K::planInvalidated: return "The selection changed or expired. Scan again.";
    case K::actionNotAllowed: return "This action is unavailable for the selection.";
    case K::internalError: return std::string(genericError);
    case K::planAlreadyClaimed:
    case K::busy: return "Another operation is in progress.";
    case K::notApproved: return "This request needs approval.";
    case K::journalUnavailable: return "History could not be written. Cleanup stopped.";
    case K::agentsDisabled:
    case K::permissionLevel: return "Agent access does not allow this request.";
    }
    return std::string(genericError);
}

} // namespace bw::Display
