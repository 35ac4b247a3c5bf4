#pragma once
// The desktop's Secret Service (freedesktop.org Secret Service API) through
// libsecret, for binary secrets filed under two attributes: a fixed
// "service" and an "account" per item. Every call is bounded: a call still
// waiting (for a prompt, a service that does not answer) is cancelled after
// the bound and fails. Errors are the libsecret or D-Bus error codes; nothing
// is ever written anywhere but the service.

#include "platform/Result.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

struct SecretStoreError {
    int code = 0; // the GError code (G_IO_ERROR_CANCELLED when the bound ran out)

    friend bool operator==(const SecretStoreError&, const SecretStoreError&) = default;
};

class SecretStore {
public:
    explicit SecretStore(std::string service, std::chrono::milliseconds bound = std::chrono::seconds(5));

    // The secret of the account's item, or nothing when there is none.
    Result<std::optional<std::string>, SecretStoreError> lookup(std::string_view account) const;
    // Whether the account has an item (its secret is not loaded).
    Result<bool, SecretStoreError> exists(std::string_view account) const;
    // Stores an item in the default collection. The service replaces an item
    // with the same attributes: callers that must not overwrite look first.
    Result<void, SecretStoreError> store(std::string_view account, std::string_view label,
                                         std::string_view secret) const;
    // Deletes the account's items; none is no failure.
    Result<void, SecretStoreError> clear(std::string_view account) const;
    // (account, label) of every item of the service, in the service's order.
    Result<std::vector<std::pair<std::string, std::string>>, SecretStoreError> list() const;
    // Sets the label of the account's items that carry `from` to `to`.
    Result<void, SecretStoreError> relabel(std::string_view account, std::string_view from, std::string_view to) const;

private:
    std::string service_;
    std::chrono::milliseconds bound_;
};

} // namespace bw
