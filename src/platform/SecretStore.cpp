/*
 * Keeps secrets in the desktop's secret service through libsecret's blocking calls, finding items
 * by a service and an account attribute. Each operation builds a schema, an attribute table, a
 * time bound and an error slot on the stack, makes its calls with them, releases what libsecret
 * handed back, and answers with a value or the error's code. Nothing is cached between operations;
 * the object holds just the service name and the bound.
 */
#include "platform/SecretStore.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace bw {
namespace {

// A GCancellable that is cancelled when the bound runs out before the call
// ends. The watcher thread ends with the object.
class BoundedCall {
public:
    // The time starts running here, not at the libsecret call, so everything done while the object
    // lives shares one bound. The thread is started in the body, when the mutex, condition and
    // flag it uses already exist.
    explicit BoundedCall(std::chrono::milliseconds bound) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, bound] {
            std::unique_lock lock(mutex_);
            // False comes back just when the time ran out with `done_` still unset. Spurious
            // wakeups go on waiting, and a flag set before the thread got here ends the wait at
            // once.
            if (!ended_.wait_for(lock, bound, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ~BoundedCall() {
        {
            // Setting the flag under the mutex keeps the watcher from missing the notification
            // between its check and its sleep.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        // Must come before the unref, because the watcher may still be cancelling the object. The
        // notification above spares the caller the rest of the bound.
        watcher_.join();
        g_object_unref(cancellable_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* get() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    // Copies the code out while the error still exists; the destructor frees it afterwards. A call
    // that failed without setting an error gives -1.
    SecretStoreError take() const { return SecretStoreError{error ? error->code : -1}; }
};

// Attribute tables that libsecret reads; the strings live as long as the table.
struct Attributes {
    // The table frees both keys and values with `g_free`, so even the literal keys have to be
    // duplicated before insertion.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    Attributes(std::string_view service, std::optional<std::string_view> account) {
        g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
        // Without an account the table names just the service and so matches the items of all its
        // accounts.
        if (account) g_hash_table_insert(table, g_strdup("account"), g_strndup(account->data(), account->size()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// The items' schema: named after the service, with its two attributes. The
// name is not matched, so items stay found whatever schema name wrote them.
SecretSchema schemaFor(const std::string& service) {
    SecretSchema schema{};
    // Borrowed, not copied: the string passed in must outlive the schema. The callers pass
    // `service_`, which does.
    schema.name = service.c_str();
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name marks the end of the attribute list.
    schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

std::string textOf(const gchar* text) { return text ? std::string(text) : std::string(); }

} // namespace

SecretStore::SecretStore(std::string service, std::chrono::milliseconds bound)
    : service_(std::move(service)), bound_(bound) {}

// Separates three outcomes: an error, success with an empty optional when no item matches, and
// success with the secret, which may itself be empty text.
Result<std::optional<std::string>, SecretStoreError> SecretStore::lookup(std::string_view account) const {
    auto schema = schemaFor(service_);
    Attributes attributes(service_, account);
    BoundedCall call(bound_);
    ErrorHolder error;
    SecretValue* value = secret_password_lookupv_binary_sync(&schema, attributes.table, call.get(), &error.error);
    if (error.error) {
        if (value) secret_value_unref(value);
        return fail(error.take());
    }
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied with its explicit length, so zero bytes inside a secret survive, and before the unref
    // that may free the buffer.
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
}

Result<bool, SecretStoreError> SecretStore::exists(std::string_view account) const {
    auto schema = schemaFor(service_);
    Attributes attributes(service_, account);
    BoundedCall call(bound_);
    ErrorHolder error;
    // Without flags the search stops at one match and neither unlocks it nor loads its secret, so
    // a locked item counts as existing too.
    GList* found =
        secret_password_searchv_sync(&schema, attributes.table, SECRET_SEARCH_NONE, call.get(), &error.error);
    bool any = found != nullptr;
    g_list_free_full(found, g_object_unref);
    if (error.error) return fail(error.take());
    return any;
}

Result<void, SecretStoreError> SecretStore::store(std::string_view account, std::string_view label,
                                                  std::string_view secret) const {
    auto schema = schemaFor(service_);
    Attributes attributes(service_, account);
    // A `string_view` need not end in a zero byte, which the C call requires of the label.
    std::string labelText(label);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    BoundedCall call(bound_);
    ErrorHolder error;
    // An item with the same service and account is updated, so storing twice replaces the secret.
    gboolean stored = secret_password_storev_binary_sync(&schema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                                         labelText.c_str(), value, call.get(), &error.error);
    secret_value_unref(value);
    if (!stored || error.error) return fail(error.take());
    return {};
}

Result<void, SecretStoreError> SecretStore::clear(std::string_view account) const {
    auto schema = schemaFor(service_);
    Attributes attributes(service_, account);
    BoundedCall call(bound_);
    ErrorHolder error;
    // The returned flag is ignored because it is also false when nothing matched; clearing an
    // absent account therefore succeeds.
    secret_password_clearv_sync(&schema, attributes.table, call.get(), &error.error);
    if (error.error) return fail(error.take());
    return {};
}

Result<std::vector<std::pair<std::string, std::string>>, SecretStoreError> SecretStore::list() const {
    auto schema = schemaFor(service_);
    Attributes attributes(service_, std::nullopt);
    BoundedCall call(bound_);
    ErrorHolder error;
    // Asks for all matches but not for their secrets, since just accounts and labels are returned.
    GList* found = secret_password_searchv_sync(&schema, attributes.table, SECRET_SEARCH_ALL, call.get(), &error.error);
    std::vector<std::pair<std::string, std::string>> items;
    for (GList* node = found; node; node = node->next) {
        auto* item = SECRET_RETRIEVABLE(node->data);
        GHashTable* itemAttributes = secret_retrievable_get_attributes(item);
        gchar* label = secret_retrievable_get_label(item);
        const auto* account =
            itemAttributes ? static_cast<const gchar*>(g_hash_table_lookup(itemAttributes, "account")) : nullptr;
        // Items without an account attribute are left out, and a missing label becomes empty text.
        // The copies must be made before the two releases below, as `account` points into the
        // attribute table.
        if (account) items.emplace_back(textOf(account), textOf(label));
        g_free(label);
        if (itemAttributes) g_hash_table_unref(itemAttributes);
    }
    g_list_free_full(found, g_object_unref);
    if (error.error) return fail(error.take());
    return items;
}

// Renames just those items of the account whose label equals `from`; other labels stay untouched,
// and finding none is a success. One bound covers connecting, searching and all the renames.
Result<void, SecretStoreError> SecretStore::relabel(std::string_view account, std::string_view from,
                                                    std::string_view to) const {
    auto schema = schemaFor(service_);
    Attributes attributes(service_, account);
    std::string newLabel(to);
    BoundedCall call(bound_);
    ErrorHolder error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, call.get(), &error.error);
    if (!service) return fail(error.take());
    // Unlocking is requested here because the matching items are to be changed, so the user may be
    // prompted within the bound.
    GList* found = secret_service_search_sync(service, &schema, attributes.table,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              call.get(), &error.error);
    // Stops at the first error, as GLib calls must not be given an error slot that is already
    // filled. Items renamed before that keep their new label.
    for (GList* node = found; node && !error.error; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        gchar* label = secret_item_get_label(item);
        bool matches = label && std::string_view(label) == from;
        g_free(label);
        if (matches) secret_item_set_label_sync(item, newLabel.c_str(), call.get(), &error.error);
    }
    g_list_free_full(found, g_object_unref);
    g_object_unref(service);
    if (error.error) return fail(error.take());
    return {};
}

} // namespace bw
