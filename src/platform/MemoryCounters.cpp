/*
 * Gathers memory figures from small kernel text files, read with a size limit and parsed by
 * functions that see only text. MemoryCounters::read fills one record source by source; a source
 * that cannot be read leaves its fields absent and the others still count.
 * MemoryPressureLevels::of grades a stall reading that its caller passes in.
 */
#include "platform/MemoryCounters.hpp"

#include "platform/BoundedRead.hpp"
#include "platform/Saturating.hpp"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace bw {
namespace {

constexpr std::size_t meminfoLimit = 64 * 1024;
constexpr std::size_t smallFileLimit = 4 * 1024;
constexpr int maxZramDevices = 256;
constexpr int maxBlockEntries = 4096;

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Reads the leading digits and ignores what follows them, so "123 456" gives 123; no digits or an
// overflow give nothing. A caller that needs the whole text to be a number checks that itself, as
// meminfoBytes does.
std::optional<std::uint64_t> parseUnsigned(std::string_view s) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end == s.data()) return std::nullopt;
    return v;
}

// "12345 kB" (or a bare count) to bytes; nothing when it overflows.
std::optional<std::uint64_t> meminfoBytes(std::string_view value) {
    value = trimSpaces(value);
    std::uint64_t factor = 1;
    if (value.size() > 3 && value.substr(value.size() - 3) == " kB") {
        factor = 1024;
        value = trimSpaces(value.substr(0, value.size() - 3));
    }
    auto n = parseUnsigned(value);
    if (!n || value.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Dividing the limit keeps the test itself from overflowing. "16 kB" passes and gives 16 *
    // 1024 = 16384.
    if (*n > UINT64_MAX / factor) return std::nullopt;
    return *n * factor;
}

std::optional<double> avg10(std::string_view line) {
    std::size_t at = line.find("avg10=");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 6);
    double v = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    // The negated comparison also refuses a NaN, which from_chars accepts as text.
    if (ec != std::errc() || end == rest.data() || !(v >= 0) || v > 100) return std::nullopt;
    return v;
}

} // namespace

void MemoryCounters::parseMeminfo(std::string_view text, MemoryCounters& into) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        // With no newline left, nl is npos and substr takes the rest, so an unterminated last line
        // is parsed too.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        std::optional<std::uint64_t>* slot = nullptr;
        if (key == "MemTotal") slot = &into.totalBytes;
        else if (key == "SwapTotal") slot = &into.swapTotalBytes;
        else if (key == "SwapFree") slot = &into.swapFreeBytes;
        else if (key == "Zswapped") slot = &into.zswappedBytes;
        // A known key with an unreadable value clears its field, even one that was set before.
        if (slot) *slot = meminfoBytes(line.substr(colon + 1));
    }
}

std::optional<MemoryStall> MemoryCounters::parsePressure(std::string_view text) {
    std::optional<double> some, full;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.substr(0, 5) == "some ") some = avg10(line);
        else if (line.substr(0, 5) == "full ") full = avg10(line);
    }
    // The "some" figure is required; a missing or unreadable "full" is passed on as absent.
    if (!some) return std::nullopt;
    return MemoryStall{*some, full};
}

std::optional<std::uint64_t> MemoryCounters::parseZramStoredBytes(std::string_view mmStat) {
    mmStat = trimSpaces(mmStat);
    std::size_t end = mmStat.find_first_of(" \t\n");
    return parseUnsigned(mmStat.substr(0, end));
}

MemoryCounters MemoryCounters::read(const MemorySources& sources) {
    MemoryCounters out;
    if (auto text = BoundedRead::file(sources.meminfo, meminfoLimit)) parseMeminfo(*text, out);
    // The file is missing, or reading it fails with EOPNOTSUPP, where the
    // kernel keeps no pressure stall information.
    if (auto text = BoundedRead::file(sources.pressure, smallFileLimit)) out.stall = parsePressure(*text);

    std::error_code ec;
    // With ec given, a folder that cannot be opened ends the loop before its first pass instead of
    // throwing.
    std::filesystem::directory_iterator it(sources.blockDevices, ec), end;
    // Two bounds: entries counts whatever the folder lists, seen only the zram devices, including
    // those whose figures cannot be read.
    int seen = 0, entries = 0;
    for (; !ec && it != end && seen < maxZramDevices && entries < maxBlockEntries; it.increment(ec), ++entries) {
        std::string name = it->path().filename().string();
        if (name.rfind("zram", 0) != 0) continue;
        ++seen;
        auto text = BoundedRead::file(it->path().string() + "/mm_stat", smallFileLimit);
        if (!text) continue;
        auto stored = parseZramStoredBytes(*text);
        if (!stored) continue;
        // The sum starts with the first device that gives a figure, so absent means none did,
        // while 0 means that nothing is stored.
        out.zramStoredBytes = saturatingAdd(out.zramStoredBytes.value_or(0), *stored);
    }
    return out;
}

std::int32_t MemoryPressureLevels::of(const MemoryStall& stall) {
    // The graver level is tested first: some 40 with full 10 is critical, some 40 with full 9.9 or
    // none is a warning.
    if (stall.fullAvg10 && *stall.fullAvg10 >= criticalFullPercent) return critical;
    if (stall.someAvg10 >= warningSomePercent) return warning;
    return normal;
}

} // namespace bw
