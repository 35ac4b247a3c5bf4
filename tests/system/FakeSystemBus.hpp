/*
 * Gives tests a D-Bus service they can script: fill in the public fields, call serve() with a bus
 * address and a name, then let the code under test talk to it. serve() starts a thread with its
 * own GLib context and returns once that thread owns the name or has failed; method calls are then
 * answered on that thread by onCall(). The scripted fields are read there without a lock, so set
 * them before serve(); `cancels` and `filter` are atomic because the thread writes them while a
 * test may read. The destructor stops the loop and joins the thread before it releases the GLib
 * objects.
 */
#pragma once
// A private message bus (dbus-daemon in a temporary folder, never the real
// system bus) and stand-in system services on it, served by GDBus on a
// thread of their own: PackageKit answering GetUpdates with fixed packages
// (or never finishing), and any bare name such as the resolver's.

#include "support/BusDaemon.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bw::test {

using FakeSystemBus = BusDaemon;

// A service on its own connection and thread: owns `name` and, for
// PackageKit, serves CreateTransaction and the transaction's GetUpdates.
class FakeService {
public:
    // Sent as one Package signal of type (uss), in the order of these fields.
    struct Package {
        guint32 info;
        std::string id;
        std::string summary;
    };
    // Sent as one RequireRestart signal of type (us).
    struct Restart {
        guint32 kind;
        std::string id;
    };

    std::vector<Package> packages;
    std::vector<Restart> restarts;
    bool finish = true; // false: the transaction never finishes
    guint32 exit = 1;   // Finished's exit value (1 success)
    std::string error;  // sent as ErrorCode before Finished when not empty
    std::atomic<int> cancels = 0;
    // The filter of the latest GetUpdates call; 0 until one arrives.
    std::atomic<guint64> filter = 0;

    // Starts serving `name` (PackageKit's interfaces only for PackageKit's name).
    bool serve(const std::string& address, const std::string& name) {
        // Context and loop are made before the thread starts, so the destructor can rely on them
        // even if connecting fails. Call serve() once per object: assigning to a thread_ that is
        // still joinable ends the program.
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // Lives on the caller's stack and is captured by reference. The wait below keeps it alive
        // until the thread stores 1 or 2, and the thread must not touch it after that store.
        std::atomic<int> state = 0; // 1 serving, 2 failed
        thread_ = std::thread([this, address, name, &state] {
            // GDBus delivers calls on the context that was the thread's default when the object
            // was registered, so this has to come before registerPackageKit(). It also makes this
            // thread the owner of the context, which the destructor depends on.
            g_main_context_push_thread_default(context_);
            auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            bus_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
            bool ok = bus_ != nullptr;
            // The objects are registered before the name is requested, so a client that sees the
            // name can call them at once.
            if (ok && name == "org.freedesktop.PackageKit") ok = registerPackageKit();
            if (ok) {
                GVariant* reply = g_dbus_connection_call_sync(
                    bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                    nullptr, nullptr);
                // Stays 0 if the call fails or times out after 2000 ms, and only a reply of 1
                // counts as serving.
                guint32 answer = 0;
                if (reply) {
                    g_variant_get(reply, "(u)", &answer);
                    g_variant_unref(reply);
                }
                ok = answer == 1;
            }
            state = ok ? 1 : 2;
            if (ok) g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        while (state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return state == 1;
    }

    ~FakeService() {
        if (loop_) {
            // The quit runs as a source on the context instead of being called directly. serve()
            // can return just before g_main_loop_run() starts, and a quit made in that gap would
            // be lost, leaving join() waiting forever; a queued source waits until the loop runs.
            g_main_context_invoke(
                context_,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        }
        // The thread sets and uses bus_, so it must have ended before the connection is closed.
        // After a failed start it has already left, and the join returns soon.
        if (thread_.joinable()) thread_.join();
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        for (GDBusNodeInfo* node : nodes_) g_dbus_node_info_unref(node);
        if (loop_) g_main_loop_unref(loop_);
        if (context_) g_main_context_unref(context_);
    }

private:
    // Every CreateTransaction call answers with this same path, so all clients of one service
    // share a single transaction object.
    static constexpr const char* transactionPath = "/org/freedesktop/PackageKit/tx1";

    bool registerPackageKit() {
        // The order of the two interfaces matters: interfaces[0] is registered at the main path
        // and interfaces[1] at the transaction path.
        static const char* xml = "<node><interface name='org.freedesktop.PackageKit'>"
                                 "<method name='CreateTransaction'><arg type='o' direction='out'/></method></interface>"
                                 "<interface name='org.freedesktop.PackageKit.Transaction'>"
                                 "<method name='GetUpdates'><arg type='t' direction='in'/></method>"
                                 "<method name='Cancel'/></interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        if (!node) return false;
        // Kept so that the destructor can drop the reference, also when a registration below
        // fails.
        nodes_.push_back(node);
        static const GDBusInterfaceVTable vtable{&FakeService::onCall, nullptr, nullptr, {}};
        return g_dbus_connection_register_object(bus_, "/org/freedesktop/PackageKit", node->interfaces[0], &vtable,
                                                 this, nullptr, nullptr) > 0 &&
               g_dbus_connection_register_object(bus_, transactionPath, node->interfaces[1], &vtable, this, nullptr,
                                                 nullptr) > 0;
    }

    // The null destination makes it a broadcast, received by every client that subscribed to it.
    // The floating reference of `values` is taken over by the call, so callers don't unref it.
    void emit(const char* member, GVariant* values) {
        g_dbus_connection_emit_signal(bus_, nullptr, transactionPath, "org.freedesktop.PackageKit.Transaction", member,
                                      values, nullptr);
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeService*>(data);
        const std::string m = method;
        if (m == "CreateTransaction") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", transactionPath));
        } else if (m == "GetUpdates") {
            guint64 filter = 0;
            g_variant_get(parameters, "(t)", &filter);
            // Stored before the reply goes out, so a caller that has its reply can already read
            // the filter.
            self->filter = filter;
            // The reply comes first and the signals follow: packages, restarts, an optional error,
            // then Finished. With finish false the client gets the packages but no end, which is
            // how a hanging transaction is played.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            for (const auto& p : self->packages)
                self->emit("Package", g_variant_new("(uss)", p.info, p.id.c_str(), p.summary.c_str()));
            for (const auto& r : self->restarts)
                self->emit("RequireRestart", g_variant_new("(us)", r.kind, r.id.c_str()));
            if (!self->error.empty()) self->emit("ErrorCode", g_variant_new("(us)", 1u, self->error.c_str()));
            if (self->finish) self->emit("Finished", g_variant_new("(uu)", self->exit, 10u));
        } else {
            // Only Cancel is left here, since GDBus turns away methods the XML does not declare.
            // The call is counted and answered, and no Finished follows from it.
            ++self->cancels;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::vector<GDBusNodeInfo*> nodes_;
    std::thread thread_;
};

} // namespace bw::test
