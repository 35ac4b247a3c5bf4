/*
 * Asks questions over a private D-Bus connection opened for each query: whether a name is owned or
 * can be activated, and which updates PackageKit offers. The first needs plain calls and replies.
 * The second creates a transaction, subscribes to its signals, asks for updates and then runs a
 * main context of its own until the transaction finishes or time runs out. The signal handler
 * gathers results in a Transaction, which is judged and turned into the result only after that.
 * Each query fixes one deadline at its start, and its successive calls get what is left of it.
 */
#include "platform/SystemBus.hpp"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <set>

namespace bw::SystemBus {
namespace {

struct BusUnref {
    void operator()(GDBusConnection* connection) const {
        // Flushes nothing, waits for nothing: the connection is ours alone.
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};
using Bus = std::unique_ptr<GDBusConnection, BusUnref>;

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// Opens a new connection rather than the process-wide shared one, so BusUnref can close it without
// disturbing other users. The message bus flag makes GDBus register with the bus and obtain a
// unique name, which calls to named services depend on.
Bus connect(const std::string& address) {
    GError* raw = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &raw);
    Error error(raw);
    if (!connection) return nullptr;
    // A closed peer must never end this process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return Bus(connection);
}

// Makes one blocking call without starting the service. GDBus takes over a floating parameters
// value, so callers do not release it. A reply of another type than replyType is reported as an
// error, so a non-null result can be unpacked with the matching format. failure is written only
// when the call fails.
Variant call(GDBusConnection* bus, const char* service, const char* path, const char* interface, const char* method,
             GVariant* parameters, const char* replyType, int timeoutMs, std::string* failure = nullptr) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, service, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &raw);
    Error error(raw);
    if (!reply && failure && error) *failure = error->message;
    return Variant(reply);
}

bool listed(GVariant* names, const std::string& name) {
    GVariantIter iter;
    g_variant_iter_init(&iter, names);
    const gchar* each = nullptr;
    // The "&s" format lends a pointer into the variant, so nothing is freed here and the pointer
    // must not outlive names.
    while (g_variant_iter_next(&iter, "&s", &each)) {
        if (name == each) return true;
    }
    return false;
}

// Whole milliseconds, rounded down: 1.9 ms left gives 1 and 0.4 ms gives 0. A passed deadline
// gives 0 and not a negative number, because GDBus reads -1 as its default timeout.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// What the transaction's signals tell while it runs.
struct Transaction {
    std::vector<OfferedPackage> packages;
    // Package IDs that call for a system restart, matched against packages once the transaction is
    // over.
    std::vector<std::string> restart;
    bool finished = false;
    // Set when more than maxPackages arrive; the list is then incomplete and the query fails
    // instead of returning part of it.
    bool overflow = false;
    uint32_t exit = 0;
    std::string error;
};

// Runs inside the query's own main context, on the querying thread, so Transaction needs no lock.
// Each signal's type is checked before unpacking, because g_variant_get requires a matching
// format; a signal with another name or shape is ignored.
void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* values,
              gpointer data) {
    auto* t = static_cast<Transaction*>(data);
    const std::string_view signal = member;
    if (signal == "Package" && g_variant_is_of_type(values, G_VARIANT_TYPE("(uss)"))) {
        guint32 info = 0;
        const gchar* id = nullptr;
        const gchar* summary = nullptr;
        g_variant_get(values, "(u&s&s)", &info, &id, &summary);
        if (t->packages.size() >= maxPackages) {
            t->overflow = true;
            return;
        }
        // The restart mark starts out false and is filled in after the loop, since the matching
        // RequireRestart may come later.
        t->packages.push_back({info, id, summary, false});
    } else if (signal == "RequireRestart" && g_variant_is_of_type(values, G_VARIANT_TYPE("(us)"))) {
        guint32 kind = 0;
        const gchar* id = nullptr;
        g_variant_get(values, "(u&s)", &kind, &id);
        if ((kind == restartSystem || kind == restartSecuritySystem) && t->restart.size() < maxPackages)
            t->restart.emplace_back(id);
    } else if (signal == "ErrorCode" && g_variant_is_of_type(values, G_VARIANT_TYPE("(us)"))) {
        guint32 code = 0;
        const gchar* details = nullptr;
        g_variant_get(values, "(u&s)", &code, &details);
        // Keeps the text of the latest error. It is not a verdict by itself: the exit value from
        // Finished decides whether the query failed.
        t->error = details;
    } else if (signal == "Finished" && g_variant_is_of_type(values, G_VARIANT_TYPE("(uu)"))) {
        guint32 runtime = 0;
        g_variant_get(values, "(uu)", &t->exit, &runtime);
        t->finished = true;
    }
}

// Dispatching this source wakes the blocking loop, which then sees the flag. Returning
// G_SOURCE_REMOVE makes it fire once.
gboolean onDeadline(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// A main context of this thread's own for the time of one query, so that the
// transaction's signals are delivered here and nowhere else.
class OwnContext {
public:
    // GDBus delivers a subscription's signals to the context that was the thread's default when
    // subscribing, so this object must exist before the subscription is made. It must also be
    // destroyed on the same thread, as the push and pop are per thread.
    OwnContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~OwnContext() {
        // Drain what is still queued (signal deliveries hold references).
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;
    GMainContext* get() const { return context_; }

private:
    GMainContext* context_;
};

} // namespace

std::optional<std::string> systemAddress() {
    GError* raw = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw);
    Error error(raw);
    if (!address) return std::nullopt;
    std::string out = address;
    g_free(address);
    return out;
}

// True when the name has an owner or the bus could start one. A failed connection, a failed call
// and an expired deadline all give false, so false does not prove absence.
bool namePresent(const std::string& address, const std::string& name, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    OwnContext context;
    Bus bus = connect(address);
    if (!bus) return false;
    constexpr const char* dbus = "org.freedesktop.DBus";
    Variant owned = call(bus.get(), dbus, "/org/freedesktop/DBus", dbus, "NameHasOwner",
                         g_variant_new("(s)", name.c_str()), "(b)", remainingMs(deadline));
    if (!owned) return false;
    gboolean has = FALSE;
    g_variant_get(owned.get(), "(b)", &has);
    if (has) return true;
    // The second question gets only the rest of the time: with 1000 ms in total and 300 ms used,
    // at most 700 ms remain.
    const int left = remainingMs(deadline);
    if (left == 0) return false;
    Variant activatable =
        call(bus.get(), dbus, "/org/freedesktop/DBus", dbus, "ListActivatableNames", nullptr, "(as)", left);
    if (!activatable) return false;
    // The reply is a tuple holding one array. The child value is a new reference, which names
    // releases.
    Variant names(g_variant_get_child_value(activatable.get(), 0));
    return listed(names.get(), name);
}

Result<std::vector<OfferedPackage>, PackageKitError> packageKitUpdates(const std::string& address,
                                                                       double timeoutSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    OwnContext context;
    Bus bus = connect(address);
    if (!bus) return fail(PackageKitError{PackageKitFailure::unreachable, {}});

    std::string failure;
    // CreateTransaction may start the service; that is the one call allowed to.
    GError* raw = nullptr;
    // Made directly and not through call, which forbids starting the service and passes on only
    // the error text; the error code is needed here to tell a timeout from an unreachable service.
    GVariant* made = g_dbus_connection_call_sync(bus.get(), packageKitName, "/org/freedesktop/PackageKit",
                                                 packageKitName, "CreateTransaction", nullptr, G_VARIANT_TYPE("(o)"),
                                                 G_DBUS_CALL_FLAGS_NONE, remainingMs(deadline), nullptr, &raw);
    Error createError(raw);
    if (!made) {
        if (createError && g_error_matches(createError.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return fail(PackageKitError{PackageKitFailure::timedOut, {}});
        return fail(PackageKitError{PackageKitFailure::unreachable, createError ? createError->message : ""});
    }
    Variant created(made);
    const gchar* pathText = nullptr;
    g_variant_get(created.get(), "(&o)", &pathText);
    // Copied because pathText points into the reply.
    const std::string path = pathText;

    // Declared before the subscription guard, so destruction unsubscribes first and the handler's
    // pointer to t does not outlive it.
    Transaction t;
    constexpr const char* transaction = "org.freedesktop.PackageKit.Transaction";
    // Subscribing comes before GetUpdates, since signals sent before a subscription exists would
    // be lost. The null member lets all four signals that onSignal knows through.
    const guint subscription =
        g_dbus_connection_signal_subscribe(bus.get(), nullptr, transaction, nullptr, path.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onSignal, &t, nullptr);
    struct Unsubscribe {
        GDBusConnection* bus;
        guint id;
        ~Unsubscribe() { g_dbus_connection_signal_unsubscribe(bus, id); }
    } unsubscribe{bus.get(), subscription};

    // The empty reply merely accepts the request; the packages come as signals. Those arriving
    // during this blocking call stay queued in the context until the loop below runs it.
    Variant asked = call(bus.get(), packageKitName, path.c_str(), transaction, "GetUpdates",
                         g_variant_new("(t)", static_cast<guint64>(filterNone)), "()", remainingMs(deadline), &failure);
    if (!asked) {
        if (remainingMs(deadline) == 0) return fail(PackageKitError{PackageKitFailure::timedOut, {}});
        return fail(PackageKitError{PackageKitFailure::failed, failure});
    }

    bool late = false;
    // The loop sleeps until some source is ready, so without this timer a silent service would
    // block it for good. The timer must be attached to the same private context, as no other
    // context is run here.
    GSource* timer = g_timeout_source_new(static_cast<guint>(remainingMs(deadline)));
    g_source_set_callback(timer, onDeadline, &late, nullptr);
    g_source_attach(timer, context.get());
    while (!t.finished && !late) g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);

    // Tests finished and not late, so a transaction that completes just as the timer fires still
    // counts.
    if (!t.finished) {
        // Best effort: a query nobody waits for is not left running.
        (void)call(bus.get(), packageKitName, path.c_str(), transaction, "Cancel", nullptr, nullptr, 500);
        return fail(PackageKitError{PackageKitFailure::timedOut, {}});
    }
    if (t.exit != exitSuccess) return fail(PackageKitError{PackageKitFailure::failed, t.error});
    if (t.overflow) return fail(PackageKitError{PackageKitFailure::unreadable, {}});
    // Matching waits until all signals are in, so their order does not matter. With packages A and
    // B and a restart list of B, A stays false and B becomes true.
    const std::set<std::string> restart(t.restart.begin(), t.restart.end());
    for (auto& package : t.packages) package.restart = restart.count(package.packageID) > 0;
    // The move is explicit because a member of a local object is not moved automatically on
    // return.
    return std::move(t.packages);
}

} // namespace bw::SystemBus
