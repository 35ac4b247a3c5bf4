/*
 * Reads JSON text into a tree of values, writes such a tree back as compact text and compares
 * trees. The parser descends recursively with one cursor over the bytes, and its first error stops
 * it and is kept with a byte offset. The writer walks the tree into one string; when it fails,
 * each level puts its own key or index in front of the error's path as the calls return. Both
 * directions limit nesting to JSON::maxDepth and refuse duplicate keys and invalid UTF-8. Equality
 * ignores the order of object members and treats canonically equivalent texts as the same.
 */
#include "model/JSON.hpp"

#include "platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace bw {

std::string_view kindName(JSONKind kind) {
    switch (kind) {
    case JSONKind::null: return "null";
    case JSONKind::boolean: return "boolean";
    case JSONKind::integer: return "integer";
    case JSONKind::number: return "number";
    case JSONKind::string: return "string";
    case JSONKind::array: return "array";
    case JSONKind::object: return "object";
    }
    // Reached just for a value outside the enumerators, since each case has returned.
    return "unknown";
}

std::string JSONParseError::describe() const {
    std::string_view what;
    switch (code) {
    case JSONParseErrorCode::unexpectedEnd: what = "unexpected end of input"; break;
    case JSONParseErrorCode::unexpectedCharacter: what = "unexpected character"; break;
    case JSONParseErrorCode::invalidNumber: what = "invalid number"; break;
    case JSONParseErrorCode::numberOutOfRange: what = "number out of range"; break;
    case JSONParseErrorCode::invalidEscape: what = "invalid escape"; break;
    case JSONParseErrorCode::loneSurrogate: what = "lone surrogate escape"; break;
    case JSONParseErrorCode::invalidUTF8: what = "invalid UTF-8"; break;
    case JSONParseErrorCode::controlCharacter: what = "control character in string"; break;
    case JSONParseErrorCode::duplicateKey: what = "duplicate key"; break;
    case JSONParseErrorCode::tooDeep: what = "nesting too deep"; break;
    case JSONParseErrorCode::trailingData: what = "data after the value"; break;
    case JSONParseErrorCode::byteOrderMark: what = "byte-order mark"; break;
    }
    // The offset counts bytes from 0, not characters: "[1,-]" gives "invalid number at byte 3".
    return std::string(what) + " at byte " + std::to_string(offset);
}

std::string EncodeError::describe() const {
    std::string_view what;
    switch (code) {
    case EncodeErrorCode::nonFiniteNumber: what = "number is not finite"; break;
    case EncodeErrorCode::invalidUTF8: what = "text is not valid UTF-8"; break;
    case EncodeErrorCode::duplicateKey: what = "duplicate key"; break;
    case EncodeErrorCode::tooDeep: what = "nesting too deep"; break;
    case EncodeErrorCode::dateOutOfRange: what = "date out of range"; break;
    case EncodeErrorCode::invalidEnumValue: what = "enumeration value without text"; break;
    }
    std::string out(what);
    // The path is empty when the outermost value itself failed.
    if (!path.empty()) out += " at " + path;
    return out;
}

// Paths grow from the inside out, so each step goes in front. Key "rows" before "[2]" gives
// "rows[2]", and key "a" before that gives "a.rows[2]"; an index follows its key without a dot.
void prependPathKey(std::string& path, std::string_view key) {
    std::string step(key);
    if (!path.empty() && path.front() != '[') step += '.';
    path.insert(0, step);
}

// Index 3 before "name" gives "[3].name", and index 0 before "[1]" gives "[0][1]".
void prependPathIndex(std::string& path, std::size_t index) {
    std::string step = "[" + std::to_string(index) + "]";
    if (!path.empty() && path.front() != '[') step += '.';
    path.insert(0, step);
}

// ---------------------------------------------------------------------------
// Value

JSON JSON::unsignedInteger(std::uint64_t value) {
    // Values up to 9223372036854775807 fit the signed integer kind and are held as such.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return JSON(static_cast<std::int64_t>(value));
    // From 9223372036854775808 up the value becomes a number whose double may be rounded, so the
    // exact figure is kept beside it for exactUnsigned and the writer.
    JSON out(static_cast<double>(value));
    out.bigUnsigned_ = value;
    return out;
}

std::optional<bool> JSON::boolean() const {
    if (auto* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

// The two numeric kinds are not converted into each other: 2.0 is a number, so it answers nothing
// here.
std::optional<std::int64_t> JSON::integer() const {
    if (auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    return std::nullopt;
}

std::optional<double> JSON::number() const {
    if (auto* d = std::get_if<double>(&value_)) return *d;
    return std::nullopt;
}

std::optional<std::uint64_t> JSON::exactUnsigned() const {
    if (auto* i = std::get_if<std::int64_t>(&value_)) {
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
        return std::nullopt;
    }
    // Zero can mean "no exact figure" because unsignedInteger fills this field just for values too
    // large for the signed kind. An ordinary number such as 5.0 therefore answers nothing.
    if (kind() == JSONKind::number && bigUnsigned_ != 0) return bigUnsigned_;
    return std::nullopt;
}

// Keys are compared byte by byte, unlike in operator==. The pointer leads into the object's own
// storage, so a later set that adds a member can invalidate it.
const JSON* JSON::find(std::string_view key) const {
    const Object* members = object();
    if (members == nullptr) return nullptr;
    for (const Member& m : *members)
        if (m.first == key) return &m.second;
    return nullptr;
}

bool JSON::set(std::string key, JSON value) {
    // A null value turns into an empty object, so a default-made JSON can be filled by set alone.
    // Any other kind that is not an object is left as it is and answers false.
    if (isNull()) value_ = Object{};
    Object* members = object();
    if (members == nullptr) return false;
    for (Member& m : *members) {
        if (m.first == key) {
            // A replaced member keeps its place; a new key goes to the end. This matters when keys
            // are written unsorted.
            m.second = std::move(value);
            return true;
        }
    }
    members->emplace_back(std::move(key), std::move(value));
    return true;
}

static bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Compares in up to two passes, both over entries sorted by key, so {"a":1,"b":2} equals
// {"b":2,"a":1}. The first pass takes keys as they are; the costlier second one normalises them
// and runs just when the bytes of the keys differ.
static bool objectsEqual(const JSON::Object& a, const JSON::Object& b) {
    if (a.size() != b.size()) return false;
    using Entry = std::pair<std::string_view, const JSON*>;
    // The entries are views, so normalised keys have to live in storage that the caller keeps
    // until the comparison is done.
    auto sortedEntries = [](const JSON::Object& o, bool normalise, std::vector<std::string>& storage) {
        std::vector<Entry> entries;
        entries.reserve(o.size());
        if (normalise) {
            storage.reserve(o.size());
            for (const auto& m : o) {
                auto n = Unicode::nfc(m.first);
                // A key that cannot be normalised takes part with its own bytes.
                storage.push_back(n ? std::move(*n) : m.first);
            }
            // Views are taken once all strings are in place, because moving a short string to new
            // storage would leave a view of it dangling.
            for (std::size_t i = 0; i < o.size(); ++i) entries.emplace_back(storage[i], &o[i].second);
        } else {
            for (const auto& m : o) entries.emplace_back(m.first, &m.second);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.first < y.first; });
        return entries;
    };
    // Relies on both lists having the same length, which the size check at the top ensures.
    // `keysMatch` tells the caller whether a false answer came from the keys or from the values.
    auto compare = [](const std::vector<Entry>& x, const std::vector<Entry>& y, bool& keysMatch) {
        keysMatch = true;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].first != y[i].first) {
                keysMatch = false;
                return false;
            }
        }
        // Values are compared after all keys have matched, so a difference in keys costs no deep
        // comparison.
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(*x[i].second == *y[i].second)) return false;
        return true;
    };
    std::vector<std::string> none;
    bool keysMatch = true;
    if (compare(sortedEntries(a, false, none), sortedEntries(b, false, none), keysMatch)) return true;
    // The keys agree and a value differs, so normalising the keys is not tried.
    if (keysMatch) return false;
    // The keys differ by bytes; they may still be canonically equivalent.
    bool ascii = true;
    for (const auto& m : a) ascii = ascii && isASCII(m.first);
    for (const auto& m : b) ascii = ascii && isASCII(m.first);
    // ASCII text is unchanged by normalisation, so a second pass would give the same answer. Both
    // sides have to be ASCII for that: the Kelvin sign U+212A normalises to a plain K.
    if (ascii) return false;
    std::vector<std::string> storageA, storageB;
    // Sorted afresh, since normalising can change the order of the keys.
    return compare(sortedEntries(a, true, storageA), sortedEntries(b, true, storageB), keysMatch);
}

bool operator==(const JSON& a, const JSON& b) {
    // An integer and a number are different kinds, so 1 and 1.0 are not equal.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONKind::null: return true;
    case JSONKind::boolean: return *a.boolean() == *b.boolean();
    case JSONKind::integer: return *a.integer() == *b.integer();
    // Doubles compare by the usual floating-point rules: 0.0 equals -0.0, and NaN does not equal
    // itself.
    case JSONKind::number: return *a.number() == *b.number();
    case JSONKind::string: return Unicode::canonicallyEqual(*a.string(), *b.string());
    case JSONKind::array: {
        const auto& x = *a.array();
        const auto& y = *b.array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i])) return false;
        return true;
    }
    case JSONKind::object: return objectsEqual(*a.object(), *b.object());
    }
    return false;
}

// ---------------------------------------------------------------------------
// Parser

class JSONParser {
public:
    // Keeps a pointer into the text, not a copy, so the text must outlive the parser. Unsigned
    // bytes make the tests against 0x80 work where char is signed.
    explicit JSONParser(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

    Result<JSON, JSONParseError> run() {
        // Tested first so that the mark is reported as such and not as an unexpected character.
        if (n_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            return fail(JSONParseErrorCode::byteOrderMark, 0);
        JSON value;
        if (!parseValue(value, 0)) return fail(error_.code, error_.offset);
        skipBlanks();
        // One text holds one value: "1 2" fails at byte 2, while blanks after the value are
        // accepted.
        if (i_ != n_) return fail(JSONParseErrorCode::trailingData, i_);
        return value;
    }

private:
    const unsigned char* p_;
    std::size_t n_;
    // The next byte to read. Parse methods leave it just past what they accepted.
    std::size_t i_ = 0;
    // Meaningful only after a parse method has returned false.
    JSONParseError error_;

    // Returns false so that a failing method can record the error and leave in one statement.
    bool error(JSONParseErrorCode code, std::size_t offset) {
        error_ = JSONParseError{code, offset};
        return false;
    }

    void skipBlanks() {
        while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\n' || p_[i_] == '\r' || p_[i_] == '\t')) ++i_;
    }

    // `depth` counts the containers around this value; an array or object passes one more for
    // itself.
    bool parseValue(JSON& out, int depth) {
        skipBlanks();
        if (i_ >= n_) return error(JSONParseErrorCode::unexpectedEnd, i_);
        switch (p_[i_]) {
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!parseString(s)) return false;
            out.value_ = std::move(s);
            return true;
        }
        case 't': return parseLiteral("true", out, JSON(true));
        case 'f': return parseLiteral("false", out, JSON(false));
        case 'n': return parseLiteral("null", out, JSON());
        default:
            if (p_[i_] == '-' || (p_[i_] >= '0' && p_[i_] <= '9')) return parseNumber(out);
            return error(JSONParseErrorCode::unexpectedCharacter, i_);
        }
    }

    // "tru" ends too early at byte 3, and "trux" has an unexpected character there. "truex" passes
    // here, and the leftover x is refused by the caller.
    bool parseLiteral(std::string_view word, JSON& out, JSON value) {
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (i_ + k >= n_) return error(JSONParseErrorCode::unexpectedEnd, n_);
            if (p_[i_ + k] != static_cast<unsigned char>(word[k]))
                return error(JSONParseErrorCode::unexpectedCharacter, i_ + k);
        }
        i_ += word.size();
        out = std::move(value);
        return true;
    }

    bool parseArray(JSON& out, int depth) {
        // Tested before the contents are read, which bounds the recursion and with it the stack.
        // The outermost container has depth 1, so exactly maxDepth nested ones are accepted.
        if (depth > JSON::maxDepth) return error(JSONParseErrorCode::tooDeep, i_);
        ++i_; // [
        JSON::Array items;
        skipBlanks();
        // The empty array is settled before the loop, because inside it a value is required. That
        // is why "[1,]" fails at the closing bracket.
        if (i_ < n_ && p_[i_] == ']') {
            ++i_;
            out.value_ = std::move(items);
            return true;
        }
        for (;;) {
            JSON item;
            if (!parseValue(item, depth)) return false;
            items.push_back(std::move(item));
            skipBlanks();
            if (i_ >= n_) return error(JSONParseErrorCode::unexpectedEnd, i_);
            if (p_[i_] == ',') {
                ++i_;
                continue;
            }
            if (p_[i_] == ']') {
                ++i_;
                out.value_ = std::move(items);
                return true;
            }
            return error(JSONParseErrorCode::unexpectedCharacter, i_);
        }
    }

    bool parseObject(JSON& out, int depth) {
        if (depth > JSON::maxDepth) return error(JSONParseErrorCode::tooDeep, i_);
        ++i_; // {
        JSON::Object members;
        // Runs parallel to `members`, so that a duplicate can be reported at the opening quote of
        // its key.
        std::vector<std::size_t> keyOffsets;
        skipBlanks();
        if (i_ < n_ && p_[i_] == '}') {
            ++i_;
            out.value_ = std::move(members);
            return true;
        }
        for (;;) {
            skipBlanks();
            if (i_ >= n_) return error(JSONParseErrorCode::unexpectedEnd, i_);
            // After a comma another key has to follow, so {"a":1,} fails at the brace, byte 7.
            if (p_[i_] != '"') return error(JSONParseErrorCode::unexpectedCharacter, i_);
            const std::size_t keyOffset = i_;
            std::string key;
            if (!parseString(key)) return false;
            skipBlanks();
            if (i_ >= n_) return error(JSONParseErrorCode::unexpectedEnd, i_);
            if (p_[i_] != ':') return error(JSONParseErrorCode::unexpectedCharacter, i_);
            ++i_;
            JSON value;
            if (!parseValue(value, depth)) return false;
            members.emplace_back(std::move(key), std::move(value));
            keyOffsets.push_back(keyOffset);
            skipBlanks();
            if (i_ >= n_) return error(JSONParseErrorCode::unexpectedEnd, i_);
            if (p_[i_] == ',') {
                ++i_;
                continue;
            }
            if (p_[i_] == '}') {
                ++i_;
                break;
            }
            return error(JSONParseErrorCode::unexpectedCharacter, i_);
        }
        if (auto dup = duplicateIndex(members)) return error(JSONParseErrorCode::duplicateKey, keyOffsets[*dup]);
        out.value_ = std::move(members);
        return true;
    }

    // The index of a member whose key occurred earlier in the object.
    static std::optional<std::size_t> duplicateIndex(const JSON::Object& members) {
        const std::size_t n = members.size();
        // Small objects are compared pair by pair, which needs no extra memory; larger ones are
        // sorted to avoid the quadratic cost. Both ways answer the lowest index that repeats an
        // earlier key.
        if (n <= 8) {
            for (std::size_t i = 1; i < n; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (members[i].first == members[j].first) return i;
            return std::nullopt;
        }
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        // Sorts indexes, leaving the members in place. Being stable, it keeps equal keys in index
        // order, so the later of two equal neighbours is the repeat.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
        std::optional<std::size_t> found;
        for (std::size_t k = 1; k < n; ++k) {
            if (members[order[k]].first == members[order[k - 1]].first) {
                // Neighbours come in key order, not in text order, so the lowest index is kept.
                // For keys beginning b, a, a, b the repeats are 2 and 3, and 2 wins.
                if (!found || order[k] < *found) found = order[k];
            }
        }
        return found;
    }

    static int hexValue(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits after "\u" at i_ (which points at the backslash).
    bool readUnicodeEscape(char32_t& unit) {
        if (i_ + 6 > n_) {
            // Report a bad digit where it is, else the end.
            for (std::size_t k = i_ + 2; k < n_; ++k)
                if (hexValue(p_[k]) < 0) return error(JSONParseErrorCode::invalidEscape, i_);
            return error(JSONParseErrorCode::unexpectedEnd, n_);
        }
        unit = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            const int v = hexValue(p_[i_ + k]);
            if (v < 0) return error(JSONParseErrorCode::invalidEscape, i_);
            // Each digit adds four bits, so 00e9 becomes 0xE9. The cursor is left alone; the
            // caller moves it.
            unit = (unit << 4) | static_cast<char32_t>(v);
        }
        return true;
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. The text is
    // decoded piece by piece into `out`.
    bool parseString(std::string& out) {
        ++i_; // opening quote
        for (;;) {
            // A run of plain ASCII is copied in one go, up to a byte that needs a closer look.
            const std::size_t start = i_;
            while (i_ < n_) {
                const unsigned char c = p_[i_];
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++i_;
            }
            out.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
            if (i_ >= n_) return error(JSONParseErrorCode::unexpectedEnd, i_);
            const unsigned char c = p_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            // Control characters below 0x20 must be escaped in JSON; 0x7F is not among them and
            // passes.
            if (c < 0x20) return error(JSONParseErrorCode::controlCharacter, i_);
            if (c >= 0x80) {
                // A length of 0 marks an invalid sequence. A valid one is copied whole, without
                // decoding.
                const std::size_t len = Unicode::sequenceLength(p_ + i_, n_ - i_);
                if (len == 0) return error(JSONParseErrorCode::invalidUTF8, i_);
                out.append(reinterpret_cast<const char*>(p_ + i_), len);
                i_ += len;
                continue;
            }
            // Backslash.
            if (i_ + 1 >= n_) return error(JSONParseErrorCode::unexpectedEnd, n_);
            const unsigned char e = p_[i_ + 1];
            // In the short escapes `continue` goes on with the outer loop; just the u case breaks
            // out to the code below.
            switch (e) {
            case '"':
                out.push_back('"');
                i_ += 2;
                continue;
            case '\\':
                out.push_back('\\');
                i_ += 2;
                continue;
            case '/':
                out.push_back('/');
                i_ += 2;
                continue;
            case 'b':
                out.push_back('\b');
                i_ += 2;
                continue;
            case 'f':
                out.push_back('\f');
                i_ += 2;
                continue;
            case 'n':
                out.push_back('\n');
                i_ += 2;
                continue;
            case 'r':
                out.push_back('\r');
                i_ += 2;
                continue;
            case 't':
                out.push_back('\t');
                i_ += 2;
                continue;
            case 'u': break;
            default: return error(JSONParseErrorCode::invalidEscape, i_);
            }
            // Kept because the cursor moves on, while a broken surrogate pair is reported at its
            // first half.
            const std::size_t escapeStart = i_;
            char32_t unit = 0;
            if (!readUnicodeEscape(unit)) return false;
            i_ += 6;
            // A low surrogate has meaning only after a high one, and those are consumed in pairs
            // below.
            if (unit >= 0xDC00 && unit <= 0xDFFF) return error(JSONParseErrorCode::loneSurrogate, escapeStart);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i_ + 1 >= n_ || p_[i_] != '\\' || p_[i_ + 1] != 'u')
                    return error(JSONParseErrorCode::loneSurrogate, escapeStart);
                char32_t low = 0;
                if (!readUnicodeEscape(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return error(JSONParseErrorCode::loneSurrogate, escapeStart);
                i_ += 6;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            Unicode::appendUTF8(out, unit);
        }
    }

    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON grammar by hand first, because std::from_chars accepts forms that JSON
    // forbids, such as leading zeros. The conversion then tries a signed integer, an unsigned one
    // and last a double.
    bool parseNumber(JSON& out) {
        const std::size_t start = i_;
        bool negative = false;
        if (p_[i_] == '-') {
            negative = true;
            ++i_;
        }
        if (i_ >= n_) return error(JSONParseErrorCode::unexpectedEnd, i_);
        if (!isDigit(p_[i_])) return error(JSONParseErrorCode::invalidNumber, start);
        const std::size_t intStart = i_;
        if (p_[i_] == '0') {
            ++i_;
            // "0" and "0.5" are fine, "01" is not.
            if (i_ < n_ && isDigit(p_[i_])) return error(JSONParseErrorCode::invalidNumber, start);
        } else {
            while (i_ < n_ && isDigit(p_[i_])) ++i_;
        }
        const std::size_t intEnd = i_;
        // Both stay equal when there is no fraction, so the count of its leading zeros below comes
        // to 0.
        std::size_t fracStart = 0, fracEnd = 0;
        // Decides the kind by spelling, not by value: 1.0 and 1e2 are numbers, 1 and 100 are
        // integers.
        bool isWhole = true;
        if (i_ < n_ && p_[i_] == '.') {
            isWhole = false;
            ++i_;
            fracStart = i_;
            while (i_ < n_ && isDigit(p_[i_])) ++i_;
            fracEnd = i_;
            if (fracEnd == fracStart) return error(JSONParseErrorCode::invalidNumber, start);
        }
        long long exponent = 0;
        if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
            isWhole = false;
            ++i_;
            bool expNegative = false;
            if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) {
                expNegative = p_[i_] == '-';
                ++i_;
            }
            const std::size_t expStart = i_;
            while (i_ < n_ && isDigit(p_[i_])) {
                // Digits stop counting once the exponent has reached a thousand million, so it
                // cannot overflow, yet is still far beyond what a double can hold. The remaining
                // digits are skipped.
                if (exponent < 1000000000LL) exponent = exponent * 10 + (p_[i_] - '0');
                ++i_;
            }
            if (i_ == expStart) return error(JSONParseErrorCode::invalidNumber, start);
            if (expNegative) exponent = -exponent;
        }
        const char* first = reinterpret_cast<const char*>(p_ + start);
        const char* last = reinterpret_cast<const char*>(p_ + i_);
        if (isWhole) {
            std::int64_t value = 0;
            auto r = std::from_chars(first, last, value);
            if (r.ec == std::errc() && r.ptr == last) {
                out.value_ = value; // "-0" reads as the integer 0
                return true;
            }
            // Covers 9223372036854775808 to 18446744073709551615 exactly. Whole numbers beyond
            // that, or below the signed range, fall through to a double and may be rounded.
            if (!negative) {
                std::uint64_t big = 0;
                auto u = std::from_chars(first, last, big);
                if (u.ec == std::errc() && u.ptr == last) {
                    out = JSON::unsignedInteger(big);
                    return true;
                }
            }
        }
        double d = 0;
        auto r = std::from_chars(first, last, d);
        if (r.ptr != last) return error(JSONParseErrorCode::invalidNumber, start);
        // from_chars gives the same code for too large and too small and leaves `d` unset, so the
        // text has to decide.
        if (r.ec == std::errc::result_out_of_range) {
            // Tell underflow from overflow by the decimal order of magnitude.
            long long order = 0;
            std::size_t k = intStart;
            while (k < intEnd && p_[k] == '0') ++k;
            if (k < intEnd) {
                // Digits before the point, without leading zeros, plus the exponent: 123e400 has
                // order 403 and is refused.
                order = static_cast<long long>(intEnd - k) + exponent;
            } else {
                std::size_t z = fracStart;
                while (z < fracEnd && p_[z] == '0') ++z;
                // With a zero integer part, zeros after the point lower the order: 0.001e-400
                // gives -402, which becomes zero.
                order = exponent - static_cast<long long>(z - fracStart);
            }
            if (order > 0) return error(JSONParseErrorCode::numberOutOfRange, start);
            // Underflow is accepted as zero and keeps its sign.
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            return error(JSONParseErrorCode::invalidNumber, start);
        }
        if (!std::isfinite(d)) return error(JSONParseErrorCode::numberOutOfRange, start);
        out.value_ = d;
        return true;
    }

    // Hides bw::fail inside the class, so that run can pass a code and an offset directly.
    static Failure<JSONParseError> fail(JSONParseErrorCode code, std::size_t offset) {
        return bw::fail(JSONParseError{code, offset});
    }
};

Result<JSON, JSONParseError> JSON::parse(std::string_view text) { return JSONParser(text).run(); }

// ---------------------------------------------------------------------------
// Writer

class JSONWriter {
public:
    // Appends to the caller's string. After a failure that string holds partial text, which
    // JSON::write drops.
    JSONWriter(std::string& out, JSONKeyOrder order) : out_(out), order_(order) {}

    // Counts depth as the parser does, with 0 for the outermost value, so the writer accepts no
    // nesting that the parser would refuse.
    bool write(const JSON& v, int depth) {
        switch (v.kind()) {
        case JSONKind::null: out_ += "null"; return true;
        case JSONKind::boolean: out_ += *v.boolean() ? "true" : "false"; return true;
        case JSONKind::integer: {
            // The longest signed value, -9223372036854775808, takes 20 characters.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, *v.integer());
            out_.append(buf, r.ptr);
            return true;
        }
        case JSONKind::number: return writeNumber(v);
        case JSONKind::string: return writeString(*v.string());
        case JSONKind::array: {
            if (depth + 1 > JSON::maxDepth) return error(EncodeErrorCode::tooDeep);
            const auto& items = *v.array();
            out_ += '[';
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out_ += ',';
                if (!write(items[i], depth + 1)) {
                    // error_ was set further down; each array on the way out adds its index in
                    // front.
                    prependPathIndex(error_.path, i);
                    return false;
                }
            }
            out_ += ']';
            return true;
        }
        // The object's own level is added here, so writeObject compares the depth as it stands.
        case JSONKind::object: return writeObject(*v.object(), depth + 1);
        }
        return true;
    }

    const EncodeError& lastError() const { return error_; }

private:
    std::string& out_;
    JSONKeyOrder order_;
    EncodeError error_;

    // Starts with an empty path, so it has to run before any step is put in front.
    bool error(EncodeErrorCode code) {
        error_ = EncodeError{code, {}};
        return false;
    }

    bool writeNumber(const JSON& v) {
        // The exact figure comes first, since the double beside it may be rounded.
        if (v.bigUnsigned_ != 0) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.bigUnsigned_);
            out_.append(buf, r.ptr);
            return true;
        }
        const double d = *v.number();
        if (!std::isfinite(d)) return error(EncodeErrorCode::nonFiniteNumber);
        char buf[40];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double. 5.0 gives "5" and gets ".0" below, while 1e+30 already shows its kind.
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
        out_ += text;
        // Keep the kind on a round trip: a number is never written like an integer.
        if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
        return true;
    }

    // Non-ASCII text is checked and copied unchanged. The slash is escaped as well, which JSON
    // allows and the parser undoes.
    bool writeString(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        out_ += '"';
        std::size_t i = 0;
        while (i < n) {
            const std::size_t start = i;
            while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\' && p[i] != '/') ++i;
            out_.append(s.data() + start, i - start);
            // The run reached the end of the text, so there is no byte left to escape.
            if (i >= n) break;
            const unsigned char c = p[i];
            if (c >= 0x80) {
                const std::size_t len = Unicode::sequenceLength(p + i, n - i);
                if (len == 0) return error(EncodeErrorCode::invalidUTF8);
                out_.append(s.data() + i, len);
                i += len;
                continue;
            }
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += "\\/"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 0xF];
            }
            ++i;
        }
        out_ += '"';
        return true;
    }

    bool writeObject(const JSON::Object& members, int depth) {
        if (depth > JSON::maxDepth) return error(EncodeErrorCode::tooDeep);
        // Pointers are sorted instead of members, so writing leaves the object unchanged and
        // copies nothing.
        std::vector<const JSON::Member*> order;
        order.reserve(members.size());
        for (const auto& m : members) order.push_back(&m);
        if (order_ == JSONKeyOrder::sorted) {
            std::sort(order.begin(), order.end(),
                      [](const JSON::Member* a, const JSON::Member* b) { return a->first < b->first; });
            // After sorting, equal keys are neighbours, so one pass finds them. It runs before the
            // opening brace is written.
            for (std::size_t k = 1; k < order.size(); ++k) {
                if (order[k]->first == order[k - 1]->first) {
                    error(EncodeErrorCode::duplicateKey);
                    prependPathKey(error_.path, order[k]->first);
                    return false;
                }
            }
        } else if (hasDuplicate(members)) {
            return false;
        }
        out_ += '{';
        bool first = true;
        for (const JSON::Member* m : order) {
            if (!first) out_ += ',';
            first = false;
            // The comma operator adds the colon only after the key was written, then writes the
            // value. If either fails, this key is put in front of the path.
            if (!writeString(m->first) || (out_ += ':', !write(m->second, depth))) {
                prependPathKey(error_.path, m->first);
                return false;
            }
        }
        out_ += '}';
        return true;
    }

    // Sorts views of the keys on the side, so the members keep the order in which they are to be
    // written. It records the error itself, and the caller just returns false.
    bool hasDuplicate(const JSON::Object& members) {
        std::vector<std::string_view> keys;
        keys.reserve(members.size());
        for (const auto& m : members) keys.push_back(m.first);
        std::sort(keys.begin(), keys.end());
        for (std::size_t k = 1; k < keys.size(); ++k) {
            if (keys[k] == keys[k - 1]) {
                error(EncodeErrorCode::duplicateKey);
                prependPathKey(error_.path, keys[k]);
                return true;
            }
        }
        return false;
    }
};

Result<std::string, EncodeError> JSON::write(JSONKeyOrder order) const {
    std::string out;
    JSONWriter writer(out, order);
    // Depth 0 stands for the outermost value. On failure the partial text is discarded and the
    // error goes out with its full path.
    if (!writer.write(*this, 0)) return fail(writer.lastError());
    return out;
}

} // namespace bw
