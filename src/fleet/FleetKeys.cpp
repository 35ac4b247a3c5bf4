/*
 * Maps the key operations onto the desktop's secret store and turns its errors into keychain
 * codes. An operation on the store first asks trusted() and stops there if the build may not hold
 * keys. Saving needs more care: it looks for the account, takes the process mutex and then the
 * file lock, looks again and only then stores.
 */
#include "fleet/FleetKeys.hpp"

#include "fleet/FleetFile.hpp"
#include "model/AppInfo.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Random.hpp"

#include <cerrno>
#include <mutex>

namespace bw {
namespace {

FleetKeyError storeError(const SecretStoreError& error) { return FleetKeyError::keychain(error.code); }

// One mutex for the whole process, because separate FleetKeys objects reach the same items. As a
// function-local static it is created on first use, also when threads race for it.
std::mutex& saveMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::string FleetKeys::serviceName() { return std::string(AppInfo::bundleID) + ".fleet"; }

FleetKeys::FleetKeys() : FleetKeys(Options{}) {}

// store_ takes its bound from options_, so options_ has to stay declared before store_ in the
// class: members are initialised in declaration order.
FleetKeys::FleetKeys(Options options) : options_(std::move(options)), store_(serviceName(), options_.bound) {
    if (options_.lockFolder.empty()) options_.lockFolder = AppInfo::supportDirectory();
}

Result<std::string, FleetKeyError> FleetKeys::randomBytes(std::size_t count) {
    std::string out(count, '\0');
    // Never the fallback generator of Random::bytes: keys and nonces need the
    // system source or nothing.
    if (int error = Random::systemBytesError({reinterpret_cast<std::uint8_t*>(out.data()), count}); error != 0)
        return fail(FleetKeyError::random(error));
    return out;
}

Result<void, FleetKeyError> FleetKeys::trusted() const {
    // An empty function counts as "not trusted"; calling it would throw.
    if (!options_.trustedBuild || !options_.trustedBuild()) return fail(FleetKeyError::unsignedBuild());
    return {};
}

Result<std::optional<std::string>, FleetKeyError> FleetKeys::key(std::string_view account) {
    if (auto ok = trusted(); !ok) return fail(ok.error());
    auto found = store_.lookup(account);
    if (!found) return fail(storeError(found.error()));
    // The result has two levels: the lookup may fail, or succeed without an item. The length is
    // tested only when there is an item, and absence passes through as an empty optional.
    if (*found && (*found)->size() != fleetKeySize) return fail(FleetKeyError::invalidRecord());
    return std::move(*found);
}

Result<void, FleetKeyError> FleetKeys::save(std::string_view key, std::string_view account, std::string_view label) {
    if (key.size() != fleetKeySize) return fail(FleetKeyError::invalidRecord());
    if (auto ok = trusted(); !ok) return fail(ok.error());
    // Reach the store before touching the lock file, so that without a store
    // nothing at all is written.
    auto present = store_.exists(account);
    if (!present) return fail(storeError(present.error()));
    if (*present) return fail(FleetKeyError::duplicate());

    std::lock_guard inProcess(saveMutex());
    if (auto made = AtomicFile::makeFolders(options_.lockFolder, 0700); !made)
        return fail(FleetKeyError::keychain(made.error()));
    // The lock stays in a local until the function returns, so it covers both the second look and
    // the store.
    auto lock = FleetFile::lock(options_.lockFolder + "/fleet-keys.lock", "fleet-keys-open", "fleet-keys-lock");
    if (!lock) return fail(FleetKeyError::keychain(lock.error().code));
    // Another thread or process may have saved the account between the first look and the locks,
    // so the first answer can't be relied on here.
    present = store_.exists(account);
    if (!present) return fail(storeError(present.error()));
    if (*present) return fail(FleetKeyError::duplicate());
    if (auto stored = store_.store(account, label, key); !stored) return fail(storeError(stored.error()));
    return {};
}

Result<void, FleetKeyError> FleetKeys::remove(std::string_view account) {
    if (auto ok = trusted(); !ok) return fail(ok.error());
    if (auto cleared = store_.clear(account); !cleared) return fail(storeError(cleared.error()));
    return {};
}

Result<std::vector<FleetReader>, FleetKeyError> FleetKeys::listReaders() {
    if (auto ok = trusted(); !ok) return fail(ok.error());
    auto items = store_.list();
    if (!items) return fail(storeError(items.error()));
    return fleetReadersOf(*items);
}

Result<void, FleetKeyError> FleetKeys::markReaderUsed(std::string_view id) {
    if (auto ok = trusted(); !ok) return fail(ok.error());
    std::lock_guard inProcess(saveMutex());
    // The expected old label goes along with the new one, so that a reader already marked is not
    // relabelled.
    auto relabelled =
        store_.relabel("reader:" + std::string(id), FleetKeyLabels::notUsedYet, FleetKeyLabels::pairedReader);
    if (!relabelled) return fail(storeError(relabelled.error()));
    return {};
}

} // namespace bw
