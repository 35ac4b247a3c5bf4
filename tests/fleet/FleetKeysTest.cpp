/*
 * Runs one behaviour table over the in-memory key store and over the store backed by the desktop
 * secret service, so the two stay interchangeable. The real store is tried against a private bus
 * and keyring daemon in a temporary home, and again in a child process whose bus address leads
 * nowhere. The private service changes this process's environment for good, which is why the
 * failure case needs a process of its own. Further checks cover random keys and the refusal of
 * untrusted builds.
 */
#include "fleet/FleetKeys.hpp"

#include "platform/Subprocess.hpp"
#include "support/BusDaemon.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bw {
namespace {

using test::TempDir;
using Kind = FleetKeyError::Kind;

// Exactly 32 bytes, the one length that stores accept as a key.
const std::string keyA(32, '\x11');
const std::string keyB(32, '\x22');

// The same behaviour table for every store: saving, duplicates, lookups,
// removal, the reader list and the reader mark.
void exerciseStore(FleetKeyStore& store) {
    // One byte either side of the required 32.
    for (std::size_t size : {31u, 33u}) {
        auto wrong = store.save(std::string(size, 'k'), "reader:1111111111111111", "Not used yet");
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error(), FleetKeyError::invalidRecord());
    }
    // The refused saves must have left nothing behind.
    EXPECT_EQ(store.key("reader:1111111111111111").value(), std::nullopt);

    ASSERT_TRUE(store.save(keyA, "reader:1111111111111111", "Not used yet"));
    // A second save does not overwrite: it reports a duplicate, and the lookup below still finds
    // the first key.
    auto again = store.save(keyB, "reader:1111111111111111", "Not used yet");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), FleetKeyError::duplicate());
    EXPECT_EQ(store.key("reader:1111111111111111").value(), keyA);

    ASSERT_TRUE(store.save(keyB, "reader:0000000000000000", "Later"));
    // An item with an empty label can be saved but does not show up in the reader list below, and
    // neither does the peer item.
    ASSERT_TRUE(store.save(keyB, "reader:2222222222222222", ""));
    ASSERT_TRUE(store.save(keyB, "peer:3333333333333333", "Desk"));
    EXPECT_EQ(store.key("peer:3333333333333333").value(), keyB);
    EXPECT_EQ(store.key("peer:4444444444444444").value(), std::nullopt);
    // Removing something absent succeeds, so callers need not look first.
    EXPECT_TRUE(store.remove("peer:4444444444444444"));

    // Sorted by id, not by time of saving: the zeros were stored after the ones.
    const std::vector<FleetReader> before{{"0000000000000000", "Later"}, {"1111111111111111", "Not used yet"}};
    EXPECT_EQ(store.listReaders().value(), before);
    // Marking turns the label "Not used yet" into "Paired reader". Repeating it changes nothing
    // more, a label such as "Later" stays as it is, and an unknown id succeeds without adding a
    // reader.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(store.markReaderUsed("1111111111111111"));
    EXPECT_TRUE(store.markReaderUsed("0000000000000000"));
    EXPECT_TRUE(store.markReaderUsed("ffffffffffffffff"));
    const std::vector<FleetReader> after{{"0000000000000000", "Later"}, {"1111111111111111", "Paired reader"}};
    EXPECT_EQ(store.listReaders().value(), after);

    EXPECT_TRUE(store.remove("reader:1111111111111111"));
    EXPECT_EQ(store.key("reader:1111111111111111").value(), std::nullopt);
    EXPECT_EQ(store.listReaders().value().size(), 1u);
}

TEST(FleetKeysTest, MemoryStore) {
    MemoryFleetKeyStore store;
    exerciseStore(store);
}

TEST(FleetKeysTest, RandomBytesAndTheTrustedBuildCheck) {
    auto a = FleetKeys::randomBytes(32);
    auto b = FleetKeys::randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);

    TempDir tmp;
    FleetKeys::Options options;
    options.trustedBuild = [] { return false; };
    options.lockFolder = tmp.path();
    FleetKeys untrusted(options);
    // The key length is checked before the build: a 5-byte key gives invalidRecord even here, and
    // only a proper key reaches the unsignedBuild refusal.
    EXPECT_EQ(untrusted.save("short", "peer:x", "l").error(), FleetKeyError::invalidRecord());
    EXPECT_EQ(untrusted.save(keyA, "peer:x", "l").error(), FleetKeyError::unsignedBuild());
    EXPECT_EQ(untrusted.key("peer:x").error(), FleetKeyError::unsignedBuild());
    EXPECT_EQ(untrusted.remove("peer:x").error(), FleetKeyError::unsignedBuild());
    EXPECT_EQ(untrusted.listReaders().error(), FleetKeyError::unsignedBuild());
    EXPECT_EQ(untrusted.markReaderUsed("x").error(), FleetKeyError::unsignedBuild());
}

// Points the home, the XDG folders and the bus into the temporary folder. It only builds the
// strings; creating the folders is up to the caller.
std::vector<std::string> environmentAt(const TempDir& tmp, const std::string& bus) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin",
                                 "HOME=" + tmp / "home",
                                 "XDG_DATA_HOME=" + tmp / "data",
                                 "XDG_CONFIG_HOME=" + tmp / "config",
                                 "XDG_CACHE_HOME=" + tmp / "cache",
                                 "XDG_RUNTIME_DIR=" + tmp / "run",
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus};
    // Sanitizer settings are carried over so that child processes run under the same options as
    // the test.
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(pass)) env.push_back(std::string(pass) + "=" + value);
    return env;
}

void applyEnvironment(const std::vector<std::string>& env) {
    for (const auto& entry : env) {
        // Splits at the first equals sign only, since values may hold more: a bus address such as
        // unix:path=/x must stay whole.
        auto eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

// A private session bus with a secret service (gnome-keyring, unlocked with
// an empty password) for this test process, in a temporary home: the user's
// own keyring is never touched.
class PrivateSecretService {
public:
    // Each step depends on the one before, and an early return leaves ready_ false, which the test
    // reports as a failure to start.
    PrivateSecretService() {
        tmp_.mkdir("home");
        tmp_.mkdir("data");
        tmp_.mkdir("run");
        ::chmod((tmp_ / "run").c_str(), 0700);
        if (!bus_.ready()) return;
        env_ = environmentAt(tmp_, bus_.address());
        // An empty line is the empty password that creates and unlocks the
        // login keyring (end of input alone leaves it uncreated).
        auto keyring = Subprocess::spawn(
            {"/bin/sh",
             {"-c", "printf '\\n' | exec /usr/bin/gnome-keyring-daemon --foreground --unlock --components=secrets"},
             env_,
             tmp_.path()});
        if (!keyring) return;
        keyring_ = std::make_unique<Subprocess>(std::move(*keyring));
        // From here on this process itself uses the private bus. It must happen before the first
        // SecretStore call below, and it is not undone afterwards.
        applyEnvironment(env_);
        // Ready once the login keyring exists and an item can be stored. Asked
        // earlier, the service would try to prompt for a new keyring.
        if (!waitFor([&] { return ::access((tmp_ / "data/keyrings/login.keyring").c_str(), F_OK) == 0; })) return;
        // A separate service name keeps probe items out of the key listings.
        SecretStore probe(FleetKeys::serviceName() + ".probe", std::chrono::seconds(2));
        // Both the store and the clear must succeed, so a ready service is also left without the
        // probe item.
        ready_ = waitFor([&] { return probe.store("probe", "probe", "x").ok() && probe.clear("probe").ok(); });
    }
    ~PrivateSecretService() {
        // Runs before the members are destroyed, so the daemon stops while its bus and its home
        // folder still exist.
        if (keyring_) keyring_->terminate(2);
    }

    bool ready() const { return ready_; }
    const TempDir& folder() const { return tmp_; }

private:
    static bool waitFor(const std::function<bool()>& condition) {
        // Up to 100 tries with 100 ms between them, about ten seconds plus the time the condition
        // itself takes.
        for (int i = 0; i < 100; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Declared first and so destroyed last: the bus and the keyring daemon work inside this
    // folder.
    TempDir tmp_;
    test::BusDaemon bus_;
    std::vector<std::string> env_;
    std::unique_ptr<Subprocess> keyring_;
    bool ready_ = false;
};

TEST(FleetKeysTest, SecretServiceOnAPrivateBus) {
    static PrivateSecretService service; // one bus per test process
    ASSERT_TRUE(service.ready()) << "no private secret service could be started";
    FleetKeys::Options options;
    options.lockFolder = service.folder() / "support";
    FleetKeys keys(options);
    // Start from an empty keyring even when the test runs twice in one process.
    if (auto readers = keys.listReaders()) {
        for (const auto& r : *readers) ASSERT_TRUE(keys.remove("reader:" + r.id));
    }
    // These need removing by name: the peers are not readers, and the reader with the empty label
    // is left out of the listing used above.
    for (const char* account : {"reader:2222222222222222", "peer:3333333333333333", "peer:5555555555555555"})
        ASSERT_TRUE(keys.remove(account));
    exerciseStore(keys);

    // An item whose secret is not a 32-byte key is reported, not repaired.
    SecretStore raw(FleetKeys::serviceName());
    // Written through the lower layer because FleetKeys would refuse to save a 31-byte secret.
    ASSERT_TRUE(raw.store("peer:5555555555555555", "Odd", std::string(31, 'k')));
    EXPECT_EQ(keys.key("peer:5555555555555555").error(), FleetKeyError::invalidRecord());
}

// Run in a child process (below) whose bus address leads nowhere.
TEST(FleetKeysTest, ChildWithoutASecretService) {
    // In a normal run the variable is unset and the test skips; without this guard it would talk
    // to whatever bus the process has.
    if (!std::getenv("BW_TEST_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs as the child of WithoutASecretService";
    FleetKeys::Options options;
    // A short bound keeps the five failing calls from holding up the parent test for long.
    options.bound = std::chrono::seconds(2);
    FleetKeys keys(options);
    // Only the kind is compared, so any further detail in the error is left open.
    EXPECT_EQ(keys.save(keyA, "reader:1111111111111111", "Not used yet").error().kind, Kind::keychain);
    EXPECT_EQ(keys.key("reader:1111111111111111").error().kind, Kind::keychain);
    EXPECT_EQ(keys.remove("reader:1111111111111111").error().kind, Kind::keychain);
    EXPECT_EQ(keys.listReaders().error().kind, Kind::keychain);
    EXPECT_EQ(keys.markReaderUsed("1111111111111111").error().kind, Kind::keychain);
}

TEST(FleetKeysTest, WithoutASecretServiceEveryOperationFailsAndNothingIsWritten) {
    TempDir tmp;
    for (const char* folder : {"home", "data", "config", "cache", "run"}) tmp.mkdir(folder);
    // Nothing creates a socket at this path, so connecting to the bus has to fail.
    auto env = environmentAt(tmp, "unix:path=" + tmp / "no-bus");
    env.push_back("BW_TEST_NO_SECRET_SERVICE=1");
    // The test binary starts itself again, filtered to the single child test, so no separate
    // helper program is needed.
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto child = Subprocess::spawn(
        {self, {"--gtest_filter=FleetKeysTest.ChildWithoutASecretService", "--gtest_brief=1"}, env, tmp.path()});
    ASSERT_TRUE(child);
    // A skipped test also exits with 0, so this result means something only because the variable
    // set above makes the child run its checks.
    EXPECT_EQ(child->reap(), 0);
    // Folders are allowed, as the test made some itself; a single regular file would mean that a
    // key or some other state had been written to disk as a fallback.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

} // namespace
} // namespace bw
