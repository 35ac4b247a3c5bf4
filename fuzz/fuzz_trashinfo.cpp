// Trash info files and the mount table are written by other programs: parsing
// any bytes must not crash. Whatever parses must read the same when written
// again in its own format: an info file's path and date, and a mount entry
// with the kernel's escapes. Every mount point read is absolute.
#include "platform/MountInfo.hpp"
#include "platform/Trash.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/sysmacros.h>

namespace {

[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string infoText(std::string_view path, std::string_view date) {
    return "[Trash Info]\nPath=" + bw::Trash::encodePath(path) + "\nDeletionDate=" + std::string(date) + "\n";
}

// A date value that fits on the info file's line as it stands (a file may end
// its lines in CR LF, so a read value can keep a CR): no line end, and no blank
// at its start that the reader would take for padding.
bool writableDate(std::string_view date) {
    return date.find_first_of("\r\n") == date.npos && (date.empty() || date.front() != ' ');
}

void checkInfo(std::string_view text) {
    auto info = bw::Trash::parseInfo(text);
    if (info.ok()) {
        const std::string date = writableDate(info->deletionDate) ? info->deletionDate : "";
        auto again = bw::Trash::parseInfo(infoText(info->originalPath, date));
        if (!again.ok() || again->originalPath != info->originalPath || again->deletionDate != date)
            broken("an info file written again reads differently", text);
    }
    // Any path without a zero byte is written and read back unchanged.
    if (!text.empty() && text.find('\0') == text.npos) {
        auto back = bw::Trash::parseInfo(infoText(text, "2024-01-02T03:04:05"));
        if (!back.ok() || back->originalPath != text) broken("a path does not survive its info file", text);
    }
}

// The kernel's escape for mount table fields: blank, tab, newline and
// backslash as \ooo.
std::string escaped(std::string_view field) {
    std::string out;
    for (unsigned char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>('0' + (c >> 6)));
            out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (c & 7)));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void checkMounts(std::string_view text) {
    for (const bw::MountEntry& entry : bw::MountInfo::parse(text)) {
        if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') broken("a relative mount point", text);
        std::string line = std::to_string(entry.id) + " 1 " + std::to_string(major(entry.device)) + ":" +
                           std::to_string(minor(entry.device)) + " " + escaped(entry.root) + " " +
                           escaped(entry.mountPoint) + " rw - " + escaped(entry.fsType);
        if (!entry.source.empty()) line += " " + escaped(entry.source) + " rw";
        auto again = bw::MountInfo::parse(line + "\n");
        if (again.size() != 1 || !(again.front() == entry))
            broken("a mount entry written again reads differently", line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkInfo(text);
    checkMounts(text);
    return 0;
}
