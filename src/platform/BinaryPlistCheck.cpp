/*
 * Adds up what the objects reachable from the trailer's top object would become if each reference
 * were expanded into its own copy. run() validates the trailer and sizes the per-object tables,
 * walk() drives the traversal, and parse() decodes an object when a reference first leads to it.
 * The tables are indexed by object number, and a finished object's totals are reused by later
 * references to it. The first fault found ends the check.
 */
#include "platform/BinaryPlistCheck.hpp"

#include "platform/Saturating.hpp"

#include <algorithm>
#include <vector>

namespace bw::BinaryPlistCheck {
namespace {

constexpr std::string_view magic = "bplist00";
constexpr std::size_t trailerSize = 32;

// The caller must have made sure that the bytes lie inside data and that width is at most 8. The
// cast keeps a byte of 0x80 or more from being sign-extended over the bytes already shifted in.
// Bytes 01 02 with width 2 give 258.
std::uint64_t bigEndian(std::string_view data, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
}

// What the walk needs of a decoded object. Scalars keep refCount at 0, so they are totalled as
// soon as they are on top of the stack.
struct Object {
    std::uint64_t firstRef = 0; // position of the first reference (containers)
    std::uint64_t refCount = 0; // references (arrays: n, dictionaries: 2n)
    std::uint64_t payload = 0;  // bytes this object adds when expanded
    bool dictionary = false;
    bool isString = false;
    bool hasNul = false; // a string with a U+0000 character (libplist aborts on such keys)
};

// Meant for one run() per instance. It keeps a view of the data, so the bytes must outlive it.
class Checker {
public:
    Checker(std::string_view data, const BinaryPlistLimits& limits) : data_(data), limits_(limits) {}

    Result<void, BinaryPlistFault> run() {
        // 8 bytes of magic, 32 of trailer and at least one object byte make 41 the smallest size
        // accepted, which also keeps the subtraction below from wrapping.
        if (data_.size() < magic.size() + trailerSize + 1 || data_.substr(0, magic.size()) != magic)
            return fail(BinaryPlistFault::header);
        std::size_t t = data_.size() - trailerSize;
        offsetSize_ = static_cast<unsigned char>(data_[t + 6]);
        refSize_ = static_cast<unsigned char>(data_[t + 7]);
        std::uint64_t count = bigEndian(data_, t + 8, 8);
        std::uint64_t top = bigEndian(data_, t + 16, 8);
        tableAt_ = bigEndian(data_, t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return fail(BinaryPlistFault::trailer);
        if (count == 0 || top >= count || tableAt_ < magic.size() + 1 || tableAt_ > t)
            return fail(BinaryPlistFault::trailer);
        // Dividing avoids the overflow that count * offsetSize_ could have. With 10 bytes between
        // table and trailer and 2-byte offsets, at most 5 objects pass. This also ties the memory
        // allocated below to the size of the file.
        if (count > (t - tableAt_) / offsetSize_) return fail(BinaryPlistFault::trailer);
        count_ = count;

        objects_.resize(count_);
        parsed_.assign(count_, false);
        state_.assign(count_, 0);
        nodes_.assign(count_, 0);
        bytes_.assign(count_, 0);
        depth_.assign(count_, 0);
        return walk(top);
    }

private:
    // Needs index < count_. A repeated call returns at once, so shared objects are decoded once.
    Result<void, BinaryPlistFault> parse(std::uint64_t index) {
        if (parsed_[index]) return {};
        std::uint64_t at = bigEndian(data_, tableAt_ + index * offsetSize_, offsetSize_);
        if (at < magic.size() || at >= tableAt_) return fail(BinaryPlistFault::objectBounds);
        unsigned char marker = static_cast<unsigned char>(data_[at]);
        unsigned kind = marker >> 4, info = marker & 0x0F;
        std::uint64_t pos = at + 1;

        // Lengths of 15 or more follow the marker as an integer object.
        auto length = [&]() -> Result<std::uint64_t, BinaryPlistFault> {
            // Marker 0x5F followed by 0x10 0x14 is a string of 20 characters: the integer's width
            // is 1, n becomes 20 and pos moves on by 2 to the first character.
            if (info != 0x0F) return std::uint64_t{info};
            if (pos >= tableAt_) return fail(BinaryPlistFault::objectBounds);
            unsigned char intMarker = static_cast<unsigned char>(data_[pos]);
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return fail(BinaryPlistFault::badObject);
            std::size_t width = std::size_t{1} << (intMarker & 0x0F);
            if (pos + 1 + width > tableAt_) return fail(BinaryPlistFault::objectBounds);
            std::uint64_t n = bigEndian(data_, pos + 1, width);
            pos += 1 + width;
            return n;
        };
        // pos never passes tableAt_, so the subtraction cannot wrap, and dividing keeps a huge n
        // from overflowing a product.
        auto fits = [&](std::uint64_t n, std::uint64_t unit) { return n <= (tableAt_ - pos) / unit; };

        Object o;
        switch (kind) {
        case 0x0: // false, true
            if (info != 0x8 && info != 0x9) return fail(BinaryPlistFault::badObject);
            o.payload = 1;
            break;
        case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
            if (info > 4 || !fits(std::uint64_t{1} << info, 1))
                return fail(info > 4 ? BinaryPlistFault::badObject : BinaryPlistFault::objectBounds);
            o.payload = 8;
            break;
        case 0x2: // real of 4 or 8 bytes
            if ((info != 2 && info != 3)) return fail(BinaryPlistFault::badObject);
            if (!fits(std::uint64_t{1} << info, 1)) return fail(BinaryPlistFault::objectBounds);
            o.payload = 8;
            break;
        case 0x3: // date, an 8-byte real
            if (info != 3) return fail(BinaryPlistFault::badObject);
            if (!fits(8, 1)) return fail(BinaryPlistFault::objectBounds);
            o.payload = 8;
            break;
        case 0x4:   // data
        case 0x5:   // ASCII string
        case 0x6: { // UTF-16 string
            auto n = length();
            if (!n) return fail(n.error());
            std::uint64_t unit = kind == 0x6 ? 2 : 1;
            // Must precede the multiplication by 3: it bounds *n by the size of the file.
            if (!fits(*n, unit)) return fail(BinaryPlistFault::objectBounds);
            // UTF-16 text grows to up to three UTF-8 bytes per unit.
            o.payload = saturatingAdd(kind == 0x6 ? *n * 3 : *n, 1);
            o.isString = kind != 0x4;
            if (kind == 0x5) {
                o.hasNul = data_.substr(pos, *n).find('\0') != std::string_view::npos;
            } else if (kind == 0x6) {
                for (std::uint64_t i = 0; i < *n && !o.hasNul; ++i)
                    o.hasNul = data_[pos + 2 * i] == '\0' && data_[pos + 2 * i + 1] == '\0';
            }
            break;
        }
        case 0x8: // keyed-archive reference of 1 to 8 bytes
            if (info > 7) return fail(BinaryPlistFault::badObject);
            if (!fits(info + 1, 1)) return fail(BinaryPlistFault::objectBounds);
            o.payload = 8;
            break;
        case 0xA:   // array
        case 0xD: { // dictionary: keys, then values
            auto n = length();
            if (!n) return fail(n.error());
            std::uint64_t refs = *n;
            if (kind == 0xD) {
                // Checked before doubling, because a wrapped count could look small enough to fit.
                if (refs > UINT64_MAX / 2) return fail(BinaryPlistFault::objectBounds);
                refs *= 2;
            }
            if (!fits(refs, refSize_)) return fail(BinaryPlistFault::objectBounds);
            o.dictionary = kind == 0xD;
            o.firstRef = pos;
            o.refCount = refs;
            // Each reference costs one byte on top of what its target costs, so an empty container
            // still counts as 1.
            o.payload = saturatingAdd(refs, 1);
            break;
        }
        default: // null, fill, sets and unknown kinds are not read here
            return fail(BinaryPlistFault::badObject);
        }
        objects_[index] = o;
        parsed_[index] = true;
        return {};
    }

    // Needs i < refCount; parse() has already checked that all references lie before the offset
    // table.
    std::uint64_t ref(const Object& o, std::uint64_t i) const {
        return bigEndian(data_, o.firstRef + i * refSize_, refSize_);
    }

    // Depth-first walk with an explicit stack; every object is finished once
    // and its expanded size remembered, so the work is linear in the file.
    Result<void, BinaryPlistFault> walk(std::uint64_t top) {
        // An object whose children are being visited; next is the reference to follow when the
        // frame is on top again.
        struct Frame {
            std::uint64_t index;
            std::uint64_t next;
        };
        std::vector<Frame> stack;
        if (auto r = parse(top); !r) return r;
        stack.push_back({top, 0});
        state_[top] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Object& o = objects_[f.index];
            if (f.next < o.refCount) {
                std::uint64_t child = ref(o, f.next);
                // A dictionary of 3 pairs has 6 references: 0 to 2 are keys, 3 to 5 are values.
                bool isKey = o.dictionary && f.next < o.refCount / 2;
                // Advanced before the push below, which may reallocate the stack and leave f
                // dangling.
                ++f.next;
                if (child >= count_) return fail(BinaryPlistFault::badReference);
                // The child has to be decoded before the key test can look at its type.
                if (auto r = parse(child); !r) return r;
                if (isKey && (!objects_[child].isString || objects_[child].hasNul))
                    return fail(BinaryPlistFault::badKey);
                // State 1 means the child is an ancestor still open on the stack. State 2 is
                // ordinary sharing: it is not walked again, but its totals are counted again
                // below.
                if (state_[child] == 1) return fail(BinaryPlistFault::cycle);
                if (state_[child] == 0) {
                    // Bounds the stack itself, before the nesting depth of the object is known.
                    if (stack.size() >= static_cast<std::size_t>(limits_.depth)) return fail(BinaryPlistFault::tooDeep);
                    state_[child] = 1;
                    stack.push_back({child, 0});
                }
                continue;
            }
            // All children are finished: total them up.
            std::uint64_t nodes = 1, bytes = o.payload;
            int depth = 1;
            // Shared children count once per reference. An array of 10 references to an array of
            // 10 references to one number has 1 + 10 * 11 = 111 nodes, though the file holds 3
            // objects.
            for (std::uint64_t i = 0; i < o.refCount; ++i) {
                std::uint64_t child = ref(o, i);
                nodes = saturatingAdd(nodes, nodes_[child]);
                bytes = saturatingAdd(bytes, bytes_[child]);
                depth = std::max(depth, depth_[child] + 1);
            }
            if (nodes > limits_.expandedObjects || bytes > limits_.expandedBytes)
                return fail(BinaryPlistFault::tooLarge);
            // The stack test misses depth reached through finished objects: a subtree of depth 200
            // referenced again from level 100 adds no frames, but gives the top object a depth of
            // at least 300.
            if (depth > limits_.depth) return fail(BinaryPlistFault::tooDeep);
            nodes_[f.index] = nodes;
            bytes_[f.index] = bytes;
            depth_[f.index] = depth;
            state_[f.index] = 2;
            stack.pop_back();
        }
        return {};
    }

    std::string_view data_;
    BinaryPlistLimits limits_;
    std::size_t offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0, tableAt_ = 0;
    std::vector<Object> objects_;
    std::vector<bool> parsed_;
    std::vector<unsigned char> state_; // 0 new, 1 on the stack, 2 finished
    std::vector<std::uint64_t> nodes_, bytes_;
    std::vector<int> depth_;
};

} // namespace

// Compares only the first 6 bytes, so data with another version after "bplist" is also taken as
// binary and then refused by check() with a header fault.
bool looksBinary(std::string_view data) { return data.substr(0, 6) == "bplist"; }

Result<void, BinaryPlistFault> check(std::string_view data, const BinaryPlistLimits& limits) {
    return Checker(data, limits).run();
}

} // namespace bw::BinaryPlistCheck
