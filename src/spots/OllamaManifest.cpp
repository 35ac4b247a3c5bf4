/*
 * Parses a manifest's JSON into the digests it refers to, maps a digest to a blob file name, and
 * builds a label and removal command. Decoding checks only the JSON's shape; a digest's text is
 * checked in blobName.
 */
#include "spots/OllamaManifest.hpp"

#include "model/JSON.hpp"

#include <algorithm>

namespace bw {

namespace {

std::optional<OllamaManifest::Blob> blobOf(const JSON* value) {
    if (value == nullptr || value->object() == nullptr) return std::nullopt;
    const JSON* digest = value->find("digest");
    if (digest == nullptr || digest->string() == nullptr) return std::nullopt;
    return OllamaManifest::Blob{*digest->string()};
}

bool lowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

std::optional<OllamaManifest> OllamaManifest::decode(std::string_view bytes) {
    auto parsed = JSON::parse(bytes);
    if (!parsed || parsed->object() == nullptr) return std::nullopt;
    OllamaManifest manifest;
    auto config = blobOf(parsed->find("config"));
    if (!config) return std::nullopt;
    manifest.config = std::move(*config);
    const JSON* layers = parsed->find("layers");
    if (layers == nullptr || layers->array() == nullptr) return std::nullopt;
    for (const JSON& layer : *layers->array()) {
        auto blob = blobOf(&layer);
        // One malformed layer rejects the whole manifest, so no partial digest list is returned;
        // an empty array is accepted.
        if (!blob) return std::nullopt;
        manifest.layers.push_back(std::move(*blob));
    }
    return manifest;
}

std::vector<std::string> OllamaManifest::digests() const {
    std::vector<std::string> all{config.digest};
    for (const Blob& layer : layers) all.push_back(layer.digest);
    // std::unique drops only adjacent repeats, hence the sort; a digest shared by several entries
    // is listed once.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::optional<std::string> OllamaManifest::blobName(std::string_view digest) {
    constexpr std::string_view prefix = "sha256:";
    // That is 71 characters in all; uppercase hex is refused below, so the result holds no slash.
    if (digest.size() != prefix.size() + 64 || !digest.starts_with(prefix)) return std::nullopt;
    const std::string_view hex = digest.substr(prefix.size());
    if (!std::all_of(hex.begin(), hex.end(), lowerHex)) return std::nullopt;
    return "sha256-" + std::string(hex);
}

std::optional<std::string> OllamaManifest::label(const std::vector<std::string>& components) {
    if (components.size() < 2) return std::nullopt;
    // Of the components before the tag, a registry and namespace in front are
    // left out when there are more than three components in all.
    const std::size_t first = components.size() > 3 ? 2 : 0;
    std::string out;
    // The last component is the tag, so the loop stops before it: a/b/c/d gives "c:d", but b/c/d
    // gives "b/c:d".
    for (std::size_t i = first; i + 1 < components.size(); ++i) {
        if (!out.empty()) out += '/';
        out += components[i];
    }
    out += ':';
    out += components.back();
    return out;
}

std::string OllamaManifest::ownerCommand(std::string_view label) {
    std::string out = "ollama rm '";
    for (char c : label) {
        // A shell has no escape inside single quotes, so the quote is closed, an escaped one added
        // and the quoting reopened: a'b becomes 'a'\''b'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

} // namespace bw
