// Paths and names are bytes from the disk: the protected path and credential
// rules must answer for any of them, and every spelling of one place must get
// the same answer: its normal form, with a trailing slash, in other ASCII
// letter case and, for UTF-8, decomposed (NFD). Whether the entry is a file or
// a folder never changes the answer, and extending a policy key by one name
// gives the key of the joined path.
//
// The first input byte chooses the spot and the file-or-folder flag; the rest
// is the path below the home folder.
#include "model/FSPath.hpp"
#include "platform/Unicode.hpp"
#include "scan/ProtectedPaths.hpp"
#include "spots/AgentFiles.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const bw::ProtectedPaths& rules() {
    static const bw::ProtectedPaths instance = [] {
        bw::EnginePaths::Options options;
        options.home = "/home/u";
        options.support = "/home/u/.local/share/Brimwell";
        options.folders =
            bw::StandardFolders{"/home/u/.cache", "/home/u/.local/share", "/home/u/.local/share/Trash/files"};
        return bw::ProtectedPaths(bw::EnginePaths(options));
    }();
    return instance;
}

constexpr std::array<std::string_view, 4> spots = {"app.caches", "mail.downloads", "browser.cache", "agents.sessions"};

[[noreturn]] void broken(const char* what, std::string_view path) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(path.size()), path.data());
    std::abort();
}

std::string otherCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string decomposed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) std::abort();
    icu::UnicodeString in =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString out = nfd->normalize(in, status);
    if (U_FAILURE(status)) std::abort();
    std::string bytes;
    out.toUTF8String(bytes);
    return bytes;
}

void checkSpellings(const std::string& path, bool isDirectory, std::string_view spot) {
    const bool answer = rules().denied(path, isDirectory, spot);
    auto same = [&](const std::string& spelling, bool flag, const char* what) {
        if (rules().denied(spelling, flag, spot) != answer) broken(what, path);
    };
    same(path, !isDirectory, "the file-or-folder flag changed the answer");
    same(bw::FSPath::normalize(path), isDirectory, "the normal form changed the answer");
    same(path + "/", isDirectory, "a trailing slash changed the answer");
    same(otherCase(path), isDirectory, "ASCII case changed the answer");
    if (bw::Unicode::isValidUTF8(path)) same(decomposed(path), isDirectory, "the decomposed form changed the answer");
}

// The key of a folder extended by one name is the key of the joined path, and
// a name that is not one plain component is refused with the key untouched.
void checkAppendPolicy(std::string_view folder, std::string_view name) {
    const std::string parent = "/home/u/" + std::string(folder);
    std::string key = bw::FSPath::policy(parent);
    const std::string before = key;
    if (bw::FSPath::appendPolicy(key, name)) {
        if (key != bw::FSPath::policy(bw::FSPath::join(parent, name))) broken("appended key differs", name);
    } else {
        const bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == name.npos;
        if (plain || key != before) broken("a plain name was refused or the key changed", name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool isDirectory = (data[0] & 1) != 0;
    const std::string_view spot = spots[(data[0] >> 1) % spots.size()];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    checkSpellings("/home/u/" + std::string(bytes), isDirectory, spot);
    if (!bytes.empty() && bytes.front() == '/') checkSpellings(std::string(bytes), isDirectory, spot);

    const std::size_t cut = bytes.rfind('/');
    if (cut == bytes.npos) checkAppendPolicy("", bytes);
    else checkAppendPolicy(bytes.substr(0, cut), bytes.substr(cut + 1));
    // The name itself may hold a "/" or be "." or "..": appendPolicy must say no.
    checkAppendPolicy("x", bytes);

    const std::string name(bw::FSPath::name(bytes));
    if (bw::AgentFiles::credentialOrConfig(name) != bw::AgentFiles::credentialOrConfig(otherCase(name)))
        broken("ASCII case changed the credential answer", name);
    return 0;
}
