#include "cleanup/StoredPlan.hpp"

#include "model/EngineIDs.hpp"
#include "platform/Hex.hpp"
#include "platform/Saturating.hpp"
#include "platform/Sha256.hpp"
#include "platform/Unicode.hpp"
#include "platform/Uptime.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <type_traits>

namespace bw {
namespace {

template <class T>
constexpr bool isVector = false;
template <class T>
constexpr bool isVector<std::vector<T>> = true;
template <class T>
constexpr bool isStringMap = false;
template <class T>
constexpr bool isStringMap<std::map<std::string, T>> = true;

// The settings fingerprint's own coder. It writes a record the way the shared
// coder does (sorted keys, ISO 8601 dates) but cannot fail: a non-finite
// number becomes a string, an enumeration value without a text its number, a
// date outside the ISO years its number as text. In `hexText` mode every
// string and key is written as the hexadecimal form of its bytes, which is
// valid UTF-8 whatever the bytes were.
class FingerprintCoder {
public:
    explicit FingerprintCoder(bool hexText) : hexText_(hexText) {}

    // True when some text was not UTF-8 (only noticed when not in hexText mode).
    bool sawInvalidText() const { return invalid_; }

    template <class T>
    JSON value(const T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            return JSON(v);
        } else if constexpr (std::is_integral_v<T>) {
            if constexpr (std::is_signed_v<T>) return JSON(static_cast<std::int64_t>(v));
            else return JSON::unsignedInteger(static_cast<std::uint64_t>(v));
        } else if constexpr (std::is_floating_point_v<T>) {
            return number(static_cast<double>(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
            return JSON(text(v));
        } else if constexpr (std::is_same_v<T, Date>) {
            if (auto iso = iso8601Text(v)) return JSON(std::move(*iso));
            if (!std::isfinite(v.sinceEpoch)) return number(v.sinceEpoch);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.17g", v.sinceEpoch);
            return JSON(std::string(buffer));
        } else if constexpr (std::is_same_v<T, JSON>) {
            return v;
        } else if constexpr (TextEnum<T>) {
            if (auto t = enumTableOf<T>.text(v)) return JSON(text(std::string(*t)));
            return JSON(static_cast<std::int64_t>(static_cast<std::underlying_type_t<T>>(v)));
        } else if constexpr (JSONIsOptional<T>::value) {
            if (!v) return JSON();
            return value(*v);
        } else if constexpr (isVector<T>) {
            JSON::Array items;
            items.reserve(v.size());
            for (const auto& item : v) items.push_back(value(item));
            return JSON(std::move(items));
        } else if constexpr (isStringMap<T>) {
            JSON::Object members;
            members.reserve(v.size());
            for (const auto& [key, item] : v) members.emplace_back(text(key), value(item));
            return JSON(std::move(members));
        } else {
            static_assert(JSONRecord<T>, "the settings fingerprint cannot code this type");
            JSON::Object members;
            Fields<T> fields{*this, v, members};
            T::coding(fields);
            return JSON(std::move(members));
        }
    }

private:
    template <class R>
    struct Fields {
        FingerprintCoder& coder;
        const R& record;
        JSON::Object& members;

        template <class M>
        void field(std::string_view key, M R::*member) {
            const M& v = record.*member;
            if constexpr (JSONIsOptional<M>::value) {
                if (!v) return; // absent optionals are left out, as the shared coder does
            }
            members.emplace_back(coder.text(std::string(key)), coder.value(v));
        }
    };

    static JSON number(double v) {
        if (std::isnan(v)) return JSON("NaN");
        if (std::isinf(v)) return JSON(v > 0 ? "Infinity" : "-Infinity");
        return JSON(v);
    }

    std::string text(const std::string& s) {
        if (!hexText_) {
            if (!Unicode::isValidUTF8(s)) invalid_ = true;
            return s;
        }
        return Hex::lower(s);
    }

    bool hexText_;
    bool invalid_ = false;
};

// The bytes that are hashed. Nothing only when even the second form cannot
// be written, which its construction rules out.
std::optional<std::string> fingerprintInput(const BWSettings& settings) {
    FingerprintCoder plain(false);
    JSON json = plain.value(settings);
    if (!plain.sawInvalidText()) {
        if (auto text = json.write(JSONKeyOrder::sorted)) return std::move(*text);
    }
    FingerprintCoder hex(true);
    auto text = hex.value(settings).write(JSONKeyOrder::sorted);
    if (!text) return std::nullopt;
    // A zero byte starts no JSON text, so this form never equals the first.
    return std::string(1, '\0') + *text;
}

} // namespace

std::string StoredPlan::version(const BWSettings& settings) {
    if (auto input = fingerprintInput(settings)) {
        if (auto digest = Sha256::of(*input)) return Sha256::hex(*digest);
    }
    // Should the digest ever be impossible, a fingerprint that matches no
    // other is the safe answer: plans and scans made under it never pass as
    // current.
    return "unavailable-" + EngineIDs::random();
}

ReviewFreshness ReviewFreshness::lasting(Date created, double lifetime, std::optional<double> uptime) {
    return ReviewFreshness(created, created.adding(lifetime), uptime);
}

ReviewFreshness ReviewFreshness::lasting(Date created, double lifetime) {
    return lasting(created, lifetime, systemUptime());
}

bool ReviewFreshness::expired(Date now, double currentUptime) const {
    if (now < created) return true;
    if (now >= expires) return true;
    if (!uptime) return false;
    return expires.secondsSince(created) <= currentUptime - *uptime;
}

bool ReviewFreshness::expired(Date now) const { return expired(now, systemUptime()); }

PlanStatus blankStatus(std::string planID, PlanState state) {
    PlanStatus status;
    status.planID = std::move(planID);
    status.state = state;
    return status;
}

void updateTotals(PlanStatus& status) {
    std::int64_t moved = 0;
    std::int64_t deleted = 0;
    for (const auto& outcome : status.outcomes) {
        if (outcome.result == ItemResult::moved) moved = saturatingAdd(moved, outcome.bytes);
        if (outcome.result == ItemResult::deleted) deleted = saturatingAdd(deleted, outcome.bytes);
    }
    status.movedToTrash = moved;
    status.deleted = deleted;
}

void finish(PlanStatus& status, Date at, const std::optional<VolumeStatus>& volume) {
    status.state = PlanState::done;
    updateTotals(status);
    if (volume) {
        status.availableAfter = volume->available;
        status.availableAfterAt = volume->sampledAt;
    } else {
        status.availableAfter.reset();
        status.availableAfterAt.reset();
    }
    status.finishedAt = at;
}

} // namespace bw
