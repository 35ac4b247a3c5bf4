/*
 * Exercises FleetPairing over a real temporary folder and a key store in memory. One side makes
 * codes and stores reader keys; the other accepts codes, which adds an entry to the peer list file
 * and a matching "peer:" key. The tests compare the file with the keys, since the two have to
 * change together: a refused code must leave neither a stray key nor a changed list, and a failure
 * after the file was replaced must leave both in their new state.
 */
#include "fleet/FleetPairing.hpp"

#include "PairingCodes.hpp"
#include "fleet/Base32.hpp"
#include "fleet/FleetPairingCode.hpp"
#include "model/BWJSON.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace bw {
namespace {

using test::code;
using test::key32;
using test::keyText;
using Address = TailnetInterfaces::Address;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Pairing over a memory key store and a temporary support folder.
class FleetPairingTest : public ::testing::Test {
protected:
    // Each call gives a new object over the same keys and folder, so state carries over within a
    // test. The lambda holds its own copy of the addresses, because it outlives this call.
    FleetPairing pairing(std::vector<Address> addresses = {{"utun3", "100.64.0.7"}, {"utun3", "100.64.0.9"}}) {
        FleetPairing::Options options;
        options.interfaces = [addresses] { return addresses; };
        return FleetPairing(keys, folder.path(), options);
    }
    std::string peersFile() const { return folder / "fleet-peers.json"; }
    // Writes the list directly, past the limits that acceptInvite() applies. Identifiers are the
    // index in 16 hexadecimal digits, so index 1 becomes 0000000000000001; the array's 17th byte
    // is for the terminator.
    void writePeers(std::size_t count, std::size_t labelBytes) {
        std::vector<FleetPeer> peers;
        for (std::size_t i = 0; i < count; ++i) {
            char id[17];
            std::snprintf(id, sizeof id, "%016zx", i);
            peers.push_back(FleetPeer{id, std::string(labelBytes, 'l'), "100.64.1.1", 443});
        }
        writeFile(peersFile(), *BWJSON::encode(peers));
    }

    test::TempDir folder;
    std::shared_ptr<MemoryFleetKeyStore> keys = std::make_shared<MemoryFleetKeyStore>();
};

TEST_F(FleetPairingTest, CodesNameTheFirstTailnetAddressAndStoreAReader) {
    auto store = pairing();
    auto made = store.makeInvite("Studio", 443);
    ASSERT_TRUE(made);
    auto parsed = FleetPairingCode::parse(*made);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, "100.64.0.7");
    // Base32 carries 5 bits per character, so a key of 32 bytes, 256 bits, needs 52 characters.
    EXPECT_EQ(made->size() - made->rfind(':') - 1, 52u);
    EXPECT_EQ(keys->key("reader:" + parsed->id)->value_or(""), parsed->key);
    EXPECT_EQ(*store.listReaders(), (std::vector<FleetReader>{{parsed->id, "Not used yet"}}));

    EXPECT_EQ(std::get<FleetPairingError>(store.makeInvite("", "100.64.0.9", 443).error()),
              FleetPairingError::noTailnetAddress);
    EXPECT_EQ(std::get<FleetPairingError>(store.makeInvite("", 0).error()), FleetPairingError::invalidPort);
    EXPECT_TRUE(store.makeInvite("", 65535));
    EXPECT_EQ(store.listReaders()->size(), 2u); // the refused ones stored nothing
    EXPECT_EQ(std::get<FleetPairingError>(pairing({{"utun3", "fd7a:115c:a1e0::1"}}).makeInvite("", 443).error()),
              FleetPairingError::noTailnetAddress);

    EXPECT_TRUE(store.revokeReader(parsed->id));
    EXPECT_FALSE(*keys->key("reader:" + parsed->id));
    EXPECT_EQ(std::get<FleetPairingError>(store.revokeReader("nope").error()), FleetPairingError::invalidInvite);
}

TEST_F(FleetPairingTest, AcceptingAppendsThePeerAndItsKey) {
    auto store = pairing();
    auto peer = store.acceptInvite("  " + code("100.64.0.2") + "\n", "  Studio  ");
    ASSERT_TRUE(peer);
    EXPECT_EQ(*peer, (FleetPeer{"0123456789abcdef", "Studio", "100.64.0.2", 443}));
    EXPECT_EQ(*store.peers(), std::vector<FleetPeer>{*peer});
    EXPECT_EQ(keys->key("peer:0123456789abcdef")->value_or(""), key32);
    struct stat info {};
    ASSERT_EQ(::stat(peersFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(peersFile()), R"([{"host":"100.64.0.2","id":"0123456789abcdef","label":"Studio","port":443}])");

    const std::string before = readFile(peersFile());
    // Same identifier, other host: a duplicate is recognised by its identifier, not by its
    // address.
    EXPECT_EQ(std::get<FleetPairingError>(store.acceptInvite(code("100.64.0.3"), "Again").error()),
              FleetPairingError::duplicatePeer);
    EXPECT_EQ(std::get<FleetPairingError>(store.acceptInvite("bw1:oops", "x").error()),
              FleetPairingError::invalidInvite);
    EXPECT_EQ(readFile(peersFile()), before);

    // A stored key with other bytes for an unlisted peer refuses; the same bytes are reused.
    ASSERT_TRUE(keys->save(std::string(32, 'x'), "peer:1111111111111111", "old"));
    EXPECT_EQ(
        std::get<FleetPairingError>(store.acceptInvite(code("100.64.0.4", "443", "1111111111111111"), "").error()),
        FleetPairingError::duplicatePeer);
    ASSERT_TRUE(keys->save(key32, "peer:2222222222222222", "old"));
    EXPECT_TRUE(store.acceptInvite(code("100.64.0.5", "443", "2222222222222222"), ""));
    EXPECT_EQ(readFile(peersFile()).find("1111111111111111"), std::string::npos);

    // Removing an unlisted identifier rewrites nothing and still drops its key.
    const std::string listed = readFile(peersFile());
    EXPECT_TRUE(store.removePeer("1111111111111111"));
    EXPECT_FALSE(*keys->key("peer:1111111111111111"));
    EXPECT_EQ(readFile(peersFile()), listed);
    EXPECT_TRUE(store.removePeer("0123456789abcdef"));
    // Of the two listed peers, 0123456789abcdef and 2222222222222222, the second is left.
    EXPECT_EQ(store.peers()->size(), 1u);
    EXPECT_FALSE(*keys->key("peer:0123456789abcdef"));
    EXPECT_EQ(std::get<FleetPairingError>(store.removePeer("0123").error()), FleetPairingError::invalidInvite);
}

TEST_F(FleetPairingTest, LimitsOfTheList) {
    auto store = pairing();
    // 63 listed peers leave room for one: the 64th is accepted and the 65th is refused without
    // leaving a key.
    writePeers(63, 8);
    EXPECT_TRUE(store.acceptInvite(code("100.64.0.2", "443", "aaaaaaaaaaaaaaaa"), ""));
    EXPECT_EQ(
        std::get<FleetPairingError>(store.acceptInvite(code("100.64.0.2", "443", "bbbbbbbbbbbbbbbb"), "").error()),
        FleetPairingError::tooManyPeers);
    EXPECT_FALSE(*keys->key("peer:bbbbbbbbbbbbbbbb"));

    // A list written elsewhere: 70 peers within 65,536 bytes are read whole;
    // a further peer would pass the byte limit.
    writePeers(70, 868);
    // One peer takes 935 bytes here, so 70 of them with 69 commas and 2 brackets make 65,521. A
    // further one without a label would need 68 more with its comma and end at 65,589.
    ASSERT_LE(readFile(peersFile()).size(), FleetPairing::maxListBytes);
    EXPECT_EQ(store.peers()->size(), 70u);
    EXPECT_EQ(
        std::get<FleetPairingError>(store.acceptInvite(code("100.64.0.2", "443", "cccccccccccccccc"), "").error()),
        FleetPairingError::tooManyPeers);
    // Shrinking a list that is above the peer limit is still allowed.
    EXPECT_TRUE(store.removePeer("0000000000000000"));
    EXPECT_EQ(store.peers()->size(), 69u);

    // A file of 65,537 bytes is refused by every operation and left alone.
    const std::string oversized = "[" + std::string(FleetPairing::maxListBytes - 1, ' ') + "]";
    writeFile(peersFile(), oversized);
    EXPECT_FALSE(store.peers());
    EXPECT_FALSE(store.acceptInvite(code("100.64.0.2", "443", "dddddddddddddddd"), ""));
    EXPECT_FALSE(store.removePeer("0000000000000001"));
    EXPECT_EQ(readFile(peersFile()), oversized);
    EXPECT_FALSE(*keys->key("peer:dddddddddddddddd"));
}

TEST_F(FleetPairingTest, LabelsAreCutByCharactersThenBytes) {
    std::string flags;
    for (int i = 0; i < 80; ++i) flags += "\U0001F1EB\U0001F1F7"; // one character of 8 bytes
    const std::string cut = FleetPairing::peerLabel(flags);
    // 80 flags are 640 bytes and within the 80 characters, so the byte limit decides: 512 bytes
    // are exactly 64 flags, and none is split.
    EXPECT_EQ(cut.size(), 512u);
    EXPECT_EQ(cut, flags.substr(0, 512));
    // Here the character limit decides, as 100 bytes are far below 512.
    EXPECT_EQ(FleetPairing::peerLabel(std::string(100, 'a')), std::string(80, 'a'));
    EXPECT_EQ(FleetPairing::peerLabel("   \t "), "");
    // Trimming also takes the no-break space and the em space, not just ASCII blanks.
    EXPECT_EQ(FleetPairing::peerLabel("\u00a0Desk\u2003"), "Desk");
}

// A store whose save puts a folder where the peer list goes, so that the
// replacement after the key was saved fails.
class SabotagingKeys final : public FleetKeyStore {
public:
    SabotagingKeys(std::shared_ptr<MemoryFleetKeyStore> inner, std::string target)
        : inner_(std::move(inner)), target_(std::move(target)) {}
    Result<std::optional<std::string>, FleetKeyError> key(std::string_view a) override { return inner_->key(a); }
    // The key is really stored in the inner store, so its absence in the test shows that
    // acceptInvite() took it back.
    Result<void, FleetKeyError> save(std::string_view k, std::string_view a, std::string_view l) override {
        ::mkdir(target_.c_str(), 0700);
        return inner_->save(k, a, l);
    }
    Result<void, FleetKeyError> remove(std::string_view a) override { return inner_->remove(a); }
    Result<std::vector<FleetReader>, FleetKeyError> listReaders() override { return inner_->listReaders(); }
    Result<void, FleetKeyError> markReaderUsed(std::string_view id) override { return inner_->markReaderUsed(id); }

private:
    std::shared_ptr<MemoryFleetKeyStore> inner_;
    std::string target_;
};

TEST_F(FleetPairingTest, AFailedReplaceLeavesNoKeyBehind) {
    FleetPairing store(std::make_shared<SabotagingKeys>(keys, peersFile()), folder.path());
    EXPECT_FALSE(store.acceptInvite(code("100.64.0.2"), "Studio"));
    EXPECT_FALSE(*keys->key("peer:0123456789abcdef"));
}

// A list replaced whose folder then cannot be flushed names the peer: the
// failure is told apart, and the peer keeps its key (or, removed, loses it).
TEST_F(FleetPairingTest, AFolderFlushFailureAfterTheReplaceKeepsListAndKeysTogether) {
    FleetPairing::Options options;
    options.interfaces = [] { return std::vector<Address>{{"utun3", "100.64.0.7"}}; };
    options.replace = [](const std::string& path, std::string_view bytes) -> Result<void, FleetFileError> {
        // The real replacement runs first, so the file already holds the new list when the error
        // is reported; a genuine failure is passed on unchanged.
        if (auto replaced = FleetFile::replace(path, bytes); !replaced) return replaced;
        return fail(FleetFileError(SocketError(FleetFile::folderSyncTag, EIO)));
    };
    FleetPairing store(keys, folder.path(), options);
    auto accepted = store.acceptInvite(code("100.64.0.2"), "Studio");
    ASSERT_FALSE(accepted);
    // The tag is spelled out, so a changed FleetFile::folderSyncTag shows up here.
    EXPECT_EQ(std::get<SocketError>(accepted.error()), SocketError("fleet-folder-sync", EIO));
    // Despite the error the peer is listed and has its key, so a caller cannot take this failure
    // to mean that nothing changed.
    ASSERT_EQ(store.peers()->size(), 1u);
    EXPECT_TRUE(*keys->key("peer:0123456789abcdef"));

    auto removed = store.removePeer("0123456789abcdef");
    ASSERT_FALSE(removed);
    EXPECT_EQ(std::get<SocketError>(removed.error()), SocketError("fleet-folder-sync", EIO));
    EXPECT_TRUE(store.peers()->empty());
    EXPECT_FALSE(*keys->key("peer:0123456789abcdef"));
}

} // namespace
} // namespace bw
