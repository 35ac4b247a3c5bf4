#include "spots/AgentFiles.hpp"

#include "model/FSPath.hpp"
#include "platform/AsciiCase.hpp"
#include "spots/PolicyKeys.hpp"
#include "spots/SpotCatalog.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bw {

namespace {

// Agents' own places that are never touched, whole.
constexpr std::array<std::string_view, 5> protectedAgentRoots = {
    "~/.ssh", "~/.claude/skills", "~/.claude/plugins", "~/.codex/auth.json", "~/.codex/config.toml",
};
// Roots below which every component is checked for credential or configuration names.
constexpr std::array<std::string_view, 2> credentialScanRoots = {"~/.grok", "~/.gemini"};

// Tested on the first word of a name.
constexpr std::array<std::string_view, 6> credentialPrefixes = {"auth",    "oauth",  "credential",
                                                                "setting", "config", "token"};
// Tested on every word.
constexpr std::array<std::string_view, 5> credentialWords = {"auth", "oauth", "credentials", "token", "secrets"};

bool asciiOnly(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool asciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Lower-cases the name and cuts it into words at every character that is
// neither a letter nor a number. Combining marks stay with the letter they
// extend, as a user-perceived character would.
std::vector<std::string> words(std::string_view name) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) out.push_back(std::move(current));
        current.clear();
    };
    if (asciiOnly(name)) {
        for (char c : name) {
            if (asciiAlnum(c)) current.push_back(asciiLower(c));
            else flush();
        }
        flush();
        return out;
    }
    // Invalid bytes become U+FFFD, which is neither a letter nor a number.
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    text.toLower(icu::Locale::getRoot());
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const uint32_t mask = U_GET_GC_MASK(c);
        const bool wordChar = (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                              ((mask & U_GC_M_MASK) != 0 && !current.empty());
        if (!wordChar) {
            flush();
            continue;
        }
        icu::UnicodeString one(c);
        one.toUTF8String(current);
    }
    flush();
    return out;
}

template <size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    for (std::string_view entry : list)
        if (text == entry) return true;
    return false;
}

std::string rootKey(std::string_view root, const EnginePaths& paths) {
    return FSPath::policy(paths.expand(std::string(root)));
}

// The hyphenated 8-4-4-4-12 hexadecimal form, either case.
bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The session roots, what a session is below each, and how many folder
// levels below the root discovery looks into, in table order.
enum class SessionRoot { claude, codexSessions, codexLog, grok, geminiBrain, geminiConversations, cursor };

struct SessionRootRule {
    std::string_view root;
    SessionRoot kind;
    int depth;
};

constexpr std::array<SessionRootRule, 7> sessionRootKinds = {{
    {"~/.claude/projects", SessionRoot::claude, 1},
    {"~/.codex/sessions", SessionRoot::codexSessions, 12},
    {"~/.codex/log", SessionRoot::codexLog, 12},
    {"~/.grok/sessions", SessionRoot::grok, 1},
    {"~/.gemini/antigravity-cli/brain", SessionRoot::geminiBrain, 0},
    {"~/.gemini/antigravity-cli/conversations", SessionRoot::geminiConversations, 0},
    {"~/.cursor/projects", SessionRoot::cursor, 1},
}};

bool entryIs(const std::string& path, bool directory) {
    auto meta = FileMetadata::at(path);
    return meta && (directory ? meta->isDirectory() : meta->isRegular());
}

// No write-ahead log, shared memory or journal file beside the database; a
// lookup that fails for another reason than absence counts as present.
bool noSidecar(std::string_view path) {
    for (std::string_view suffix : AgentFiles::sidecarSuffixes) {
        auto meta = FileMetadata::at(std::string(path) + std::string(suffix));
        if (meta || meta.error() != ENOENT) return false;
    }
    return true;
}

bool sessionByRule(std::string_view path, const FileMetadata& file, const EnginePaths& paths) {
    for (const auto& [root, kind, depth] : sessionRootKinds) {
        auto parts = AgentFiles::relative(path, root, paths);
        if (!parts) continue;
        const std::size_t count = parts->size();
        const std::string_view name = parts->back();
        const bool regular = file.isRegular();
        const bool directory = file.isDirectory();
        switch (kind) {
        case SessionRoot::claude:
            if (count != 2) return false;
            if (regular) return name.ends_with(".jsonl");
            return directory && isUUID(name);
        case SessionRoot::codexSessions: return regular && (name.ends_with(".jsonl") || name.ends_with(".jsonl.zst"));
        case SessionRoot::codexLog:
            return regular && (name.ends_with(".log") || name.ends_with(".log.zst") || name.ends_with(".jsonl"));
        case SessionRoot::grok:
            if (regular) return (count == 1 || count == 2) && name.ends_with(".jsonl");
            return directory && count == 2 && isUUID(name) && entryIs(FSPath::join(path, "chat_history.jsonl"), false);
        case SessionRoot::geminiBrain:
            return directory && count == 1 && isUUID(name) && entryIs(FSPath::join(path, "scratch"), true);
        case SessionRoot::geminiConversations: {
            if (!regular || count != 1) return false;
            const std::size_t dot = name.rfind('.');
            if (dot == std::string_view::npos || !isUUID(name.substr(0, dot))) return false;
            const std::string_view extension = name.substr(dot);
            return extension == ".pb" || (extension == ".db" && noSidecar(path));
        }
        case SessionRoot::cursor: return regular && count == 2 && name == "worker.log";
        }
    }
    return false;
}

// Eight bytes of a name as one word, the first byte lowest.
std::uint64_t nameWordAt(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// A name of fewer than eight bytes as one word, the first byte lowest and
// zeros above its end.
std::uint64_t shortNameWord(std::string_view name) {
    if (name.size() >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, name.data(), sizeof low);
        std::memcpy(&high, name.data() + name.size() - 4, sizeof high);
        if constexpr (std::endian::native == std::endian::big) {
            low = __builtin_bswap32(low);
            high = __builtin_bswap32(high);
        }
        return low | (std::uint64_t{high} << (8 * (name.size() - 4)));
    }
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < name.size(); ++i) word |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return word;
}

// The high bit of each byte of `word` that equals `c`; it may also be set
// in a byte above one that equals `c`, never missing one.
constexpr std::uint64_t bytesEqualMarks(std::uint64_t word, char c) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const std::uint64_t x = word ^ (ones * static_cast<unsigned char>(c));
    return (x - ones) & ~x & highs;
}

// Nonzero whenever the word holds a "t" after an "e" or an "s" or before an
// "h", "o", "i" or "r"; now and then also when it holds none.
std::uint64_t tNearMarks(std::uint64_t word) {
    const std::uint64_t ts = bytesEqualMarks(word, 't');
    if (ts == 0) return 0;
    const std::uint64_t before = bytesEqualMarks(word, 'e') | bytesEqualMarks(word, 's');
    const std::uint64_t after = bytesEqualMarks(word, 'h') | bytesEqualMarks(word, 'o') | bytesEqualMarks(word, 'i') |
                                bytesEqualMarks(word, 'r');
    return ts & ((before << 8) | (after >> 8));
}

} // namespace

const std::vector<std::string>& AgentFiles::sessionRoots() { return SpotCatalog::agentSessionRoots(); }

const std::vector<std::string>& AgentFiles::browserRoots() { return SpotCatalog::agentBrowserRoots(); }

bool AgentFiles::credentialOrConfig(std::string_view name) {
    const std::vector<std::string> parts = words(name);
    const std::string_view first = parts.empty() ? std::string_view() : std::string_view(parts.front());
    for (std::string_view prefix : credentialPrefixes)
        if (first.starts_with(prefix)) return true;
    for (const std::string& word : parts)
        if (isOneOf(word, credentialWords)) return true;
    return false;
}

std::optional<std::vector<std::string>> AgentFiles::relative(std::string_view path, std::string_view root,
                                                             const EnginePaths& paths) {
    const std::string base = rootKey(root, paths);
    const std::string key = FSPath::policy(std::string(path));
    if (!PolicyKeys::below(base, key)) return std::nullopt;
    std::vector<std::string> out;
    for (std::string_view part : PolicyKeys::components(std::string_view(key).substr(base.size())))
        out.emplace_back(part);
    return out;
}

bool AgentFiles::denied(std::string_view path, const EnginePaths& paths) { return CredentialRules(paths).denied(path); }

CredentialRules::CredentialRules(const EnginePaths& paths)
    : claudeKey_(rootKey("~/.claude", paths)), codexKey_(rootKey("~/.codex", paths)) {
    for (std::string_view root : protectedAgentRoots) protectedKeys_.push_back(rootKey(root, paths));
    for (std::string_view root : credentialScanRoots) scanKeys_.push_back(rootKey(root, paths));
}

bool CredentialRules::denied(std::string_view path) const { return deniedKey(FSPath::policy(std::string(path))); }

bool CredentialRules::deniedName(std::string_view part) {
    // Asked of every walked entry: most names go by their last and first byte.
    if (part.size() < 4) return false;
    switch (part.back()) {
    case 'm':
        if (part.ends_with(".pem")) return true;
        break;
    case 'y':
        if (part.ends_with(".key")) return true;
        break;
    case 'v':
        if (part.ends_with(".env")) return true;
        break;
    default: break;
    }
    return part.front() == '.' && part.starts_with(".env.");
}

bool CredentialRules::secretName(std::string_view part) {
    constexpr auto npos = std::string_view::npos;
    if (part.size() >= 3 && part[0] == 'i' && part[1] == 'd' && part[2] == '_') return true;
    // Every other such name has a "t" after an "e" or an "s" (secret,
    // .netrc, history, histfile) or before an "h", "o", "i" or "r" (auth,
    // token, credential, history, .netrc). The walk asks this of every
    // entry, so those pairs are looked for eight bytes at a time, in words
    // that overlap by one byte so that every pair lies within one word.
    bool near = false;
    if (part.size() < 8) {
        near = tNearMarks(shortNameWord(part)) != 0;
    } else {
        std::size_t base = 0;
        for (; base + 8 < part.size() && !near; base += 7) near = tNearMarks(nameWordAt(part.data() + base)) != 0;
        if (!near) near = tNearMarks(nameWordAt(part.data() + part.size() - 8)) != 0;
    }
    if (!near) return false;
    if (part.starts_with("credential") || part == ".netrc" || part == "stored_tokens") return true;
    if (part.find("hist") != npos && (part.find("history") != npos || part.find("histfile") != npos)) return true;
    // Whole words: runs of ASCII letters and digits (other bytes of a
    // UTF-8 name count as letters, so they never split a word).
    auto separates = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i <= part.size(); ++i) {
        if (i < part.size() && !separates(part[i])) continue;
        const std::string_view word = part.substr(start, i - start);
        start = i + 1;
        switch (word.size()) {
        case 4:
            if (word == "auth") return true;
            break;
        case 5:
            if (word == "oauth" || word == "token") return true;
            break;
        case 6:
            if (word == "tokens") return true;
            break;
        case 7:
            if (word == "secrets") return true;
            break;
        case 11:
            if (word == "credentials") return true;
            break;
        default: break;
        }
    }
    return false;
}

bool CredentialRules::narrowBelow(std::string_view rootKey, std::vector<std::string_view>& roots) const {
    if (!PolicyKeys::collectBelow(rootKey, protectedKeys_, roots)) return false;
    if (PolicyKeys::overlaps(claudeKey_, rootKey) || PolicyKeys::overlaps(codexKey_, rootKey)) return false;
    for (const std::string& root : scanKeys_)
        if (PolicyKeys::overlaps(root, rootKey)) return false;
    return true;
}

bool CredentialRules::deniedKey(std::string_view key) const {
    // Key, certificate and environment files, wherever they lie.
    if (PolicyKeys::anyComponent(key, deniedName)) return true;
    for (const std::string& root : protectedKeys_)
        if (PolicyKeys::contains(root, key)) return true;

    if (PolicyKeys::below(claudeKey_, key)) {
        const auto parts = PolicyKeys::components(key.substr(claudeKey_.size()));
        const std::string_view first = parts.empty() ? std::string_view() : parts.front();
        bool memory = false;
        for (std::string_view part : parts) {
            if (part == "claude.md" || part.starts_with(".credentials") ||
                part.find("auth") != std::string_view::npos || part.find("token") != std::string_view::npos)
                return true;
            if (part == "memory") memory = true;
        }
        if (first.starts_with("settings") && first.ends_with(".json")) return true;
        if (memory && first == "projects") return true;
    }

    if (PolicyKeys::below(codexKey_, key)) {
        const auto parts = PolicyKeys::components(key.substr(codexKey_.size()));
        if (!parts.empty() && (parts.front() == "config" || parts.front().starts_with("config."))) return true;
    }

    for (const std::string& root : scanKeys_) {
        if (!PolicyKeys::below(root, key)) continue;
        for (std::string_view part : PolicyKeys::components(key.substr(root.size())))
            if (AgentFiles::credentialOrConfig(part)) return true;
    }
    return false;
}

bool AgentFiles::excludedName(std::string_view lowerName) {
    for (std::string_view name : excludedNames)
        if (lowerName == name) return true;
    return false;
}

std::string AgentFiles::lowerName(std::string_view path) { return FSPath::policy(FSPath::name(path)); }

int AgentFiles::searchDepth(std::string_view sessionRoot) {
    for (const SessionRootRule& rule : sessionRootKinds)
        if (rule.root == sessionRoot) return rule.depth;
    return 0;
}

bool AgentFiles::isSession(std::string_view path, const FileMetadata& file, const EnginePaths& paths) {
    const std::string name = lowerName(path);
    if (denied(path, paths) || credentialOrConfig(name) || excludedName(name)) return false;
    return sessionByRule(path, file, paths);
}

} // namespace bw
