/*
 * Checks how an Ollama manifest is read and how its parts become names: JSON text is decoded into
 * a list of digests, a digest becomes a blob file name, and path parts become a model label that
 * goes into a removal command. Unsuitable manifests, digests and paths give an empty result. The
 * inputs are literals, so no model folder is needed.
 */
#include "spots/OllamaManifest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// Sixty-four hexadecimal digits are the full length of a SHA-256 digest. The two differ so that
// the order of digests can be seen.
const std::string hexA(64, 'a');
const std::string hexB(64, 'b');

TEST(OllamaManifest, DecodeAndDigests) {
    auto manifest = OllamaManifest::decode(R"({"schemaVersion":2,"config":{"digest":"sha256:)" + hexB +
                                           R"(","size":3},"layers":[{"digest":"sha256:)" + hexA +
                                           R"("},{"digest":"sha256:)" + hexB + R"("}]})");
    ASSERT_TRUE(manifest);
    // The layers come first and the config last, although the config stands first in the JSON.
    EXPECT_EQ(manifest->digests(), (std::vector<std::string>{"sha256:" + hexA, "sha256:" + hexB}));

    // One faulty layer or a mistyped field refuses the whole manifest, so no partial digest list
    // comes out.
    for (const std::string bad : {
             R"({"config":{"digest":"x"}})",                       // no layers
             R"({"layers":[]})",                                   // no config
             R"({"config":{"digest":1},"layers":[]})",             // mistyped digest
             R"({"config":{"digest":"x"},"layers":[{"size":1}]})", // a layer without digest
             R"({"config":{"digest":"x"},"layers":{}})",
             R"([])",
             "",
             "{",
         })
        EXPECT_FALSE(OllamaManifest::decode(bad)) << bad;
}

// A digest becomes a blob file name only in its one safe form.
TEST(OllamaManifest, BlobNames) {
    EXPECT_EQ(OllamaManifest::blobName("sha256:" + hexA), "sha256-" + hexA);
    // The entry ending in "/." has 62 + 2 = 64 characters after the prefix, so length alone would
    // accept it and the check of each character has to refuse it.
    const std::vector<std::string> refused = {
        "sha256:" + std::string(64, 'A'), // upper case
        "sha512:" + hexA,                 // other algorithm
        "sha256:" + hexA + "0",           // too long
        "sha256:" + hexA.substr(1),       // too short
        "sha256:../../../../etc/passwd" + std::string(37, 'a'),
        "sha256:" + hexA.substr(2) + "/.",
        "sha256-" + hexA,
    };
    for (const std::string& digest : refused) EXPECT_FALSE(OllamaManifest::blobName(digest)) << digest;
}

TEST(OllamaManifest, LabelsAndOwnerCommands) {
    using V = std::vector<std::string>;
    // In these examples the last part is the tag and up to two parts before it form the name, with
    // "library" left out. A single part leaves no name and gives nothing.
    EXPECT_EQ(OllamaManifest::label(V{"registry.ollama.ai", "library", "llama3", "latest"}), "llama3:latest");
    EXPECT_EQ(OllamaManifest::label(V{"host", "model", "tag"}), "host/model:tag");
    EXPECT_EQ(OllamaManifest::label(V{"model", "tag"}), "model:tag");
    EXPECT_EQ(OllamaManifest::label(V{"r", "n", "a", "b", "t"}), "a/b:t");
    EXPECT_EQ(OllamaManifest::label(V{"x"}), std::nullopt);
    EXPECT_EQ(OllamaManifest::ownerCommand("llama3:latest"), "ollama rm 'llama3:latest'");
    // A single quote cannot be escaped inside single quotes in a shell, so the quoting is closed,
    // an escaped quote is added and the quoting is opened again.
    EXPECT_EQ(OllamaManifest::ownerCommand("it's:latest"), "ollama rm 'it'\\''s:latest'");
    EXPECT_EQ(OllamaManifest::ownerCommand("a;$(rm -rf ~)'`x`"), "ollama rm 'a;$(rm -rf ~)'\\''`x`'");
}

} // namespace
} // namespace bw
