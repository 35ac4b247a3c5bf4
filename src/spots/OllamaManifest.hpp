#pragma once
// What is read of an Ollama model manifest, and the rules that turn a manifest
// file into a model: its label from the manifest's place in the manifest
// folder, its blob files from the digests, and the command that removes it
// with Ollama itself. Manifests are outside input: a digest that is not a full
// lower-case "sha256:" digest never becomes a path, so a manifest cannot name
// a file outside the blob folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct OllamaManifest {
    struct Blob {
        std::string digest;
        friend bool operator==(const Blob&, const Blob&) = default;
    };

    Blob config;
    std::vector<Blob> layers;

    // The largest manifest read, in bytes.
    static constexpr std::int64_t maxBytes = 1'048'576;
    static constexpr std::string_view note = "Ollama manages this model and can share blobs between models.";

    // A JSON object with "config" ({"digest": text}) and "layers" (a list of
    // such objects); other keys are ignored, a missing or mistyped field makes
    // the manifest unreadable.
    static std::optional<OllamaManifest> decode(std::string_view bytes);

    // The configuration digest and every layer digest, each once, ascending.
    std::vector<std::string> digests() const;

    // "sha256-<64 hex>" for a digest "sha256:" + 64 lower-case hexadecimal
    // characters; nothing for any other text.
    static std::optional<std::string> blobName(std::string_view digest);

    // The model label from the components of the manifest's path below the
    // manifest folder: registry/namespace/model/tag gives model:tag,
    // host/model/tag gives host/model:tag. Nothing with fewer than two.
    static std::optional<std::string> label(const std::vector<std::string>& components);

    // ollama rm '<label>' with every single quote in the label written '\''.
    static std::string ownerCommand(std::string_view label);

    friend bool operator==(const OllamaManifest&, const OllamaManifest&) = default;
};

} // namespace bw
