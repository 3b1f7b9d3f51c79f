/*
 * Publishes the app's now-playing state and remote commands on the session D-Bus from a thread of
 * its own. start observes the info centre and the controlled commands on whatever thread changes
 * them; each observer feeds the shared tracker and calls scheduleRefresh, which queues at most one
 * idle source on the bus thread's private context. The bus thread connects, exports an
 * MprisObject, owns a name and runs the loop, publishing on each refresh. stop removes the
 * observers, flags stopping, cancels any blocking bus call and queues a quit, then joins, so the
 * name is released and the connection closed before it returns.
 */
#include "platform/mpris/MprisBridge.h"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <mutex>

#include "foundation/Clock.h"
#include "foundation/Directories.h"
#include "foundation/Log.h"
#include "platform/mpris/MprisCommands.h"
#include "platform/mpris/MprisObject.h"
#include "platform/mpris/NowPlayingTracker.h"
#include "platform/mpris/SessionBus.h"

namespace platform::mpris {

// What the bridge, the centres' observers and the bus thread share.
struct MprisBridge::Shared {
    Shared(std::shared_ptr<MPNowPlayingInfoCenter> info, std::shared_ptr<MPRemoteCommandCenter> commands,
           std::string busAddress)
        : infoCenter(std::move(info)), commandCenter(std::move(commands)), address(std::move(busAddress)) {}
    // Runs once both the bridge and the bus thread have let go of Shared, so the thread has ended
    // or never started.
    ~Shared() {
        g_object_unref(cancellable);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // From any thread: has the bus thread publish what changed, once for any
    // number of changes made before it gets to it.
    void scheduleRefresh();

    const std::shared_ptr<MPNowPlayingInfoCenter> infoCenter;
    const std::shared_ptr<MPRemoteCommandCenter> commandCenter;
    // Filled by the info centre's observer on whichever thread sets the info, and read through the
    // exported object on the bus thread.
    const std::shared_ptr<NowPlayingTracker> tracker = std::make_shared<NowPlayingTracker>();
    const std::string address;
    // Pushed as the bus thread's default context, so the connection's callbacks and the idle
    // sources attached here run only inside this loop.
    GMainContext* const context = g_main_context_new();
    GMainLoop* const loop = g_main_loop_new(context, FALSE);
    // Cancelled by stop to cut short a connect or RequestName call that is blocking the bus
    // thread.
    GCancellable* const cancellable = g_cancellable_new();
    // The exported object while the loop runs. Bus thread only.
    MprisObject* object = nullptr;

    std::mutex mutex;
    // Set once by stop; after it, no refresh is queued, and a loop that has not started yet is
    // never run.
    bool stopping = false;
    // True from queuing a refresh until the bus thread starts it, so a burst of changes costs one
    // publish.
    bool refreshQueued = false;
    std::optional<std::string> busName;
};

namespace {

using Shared = MprisBridge::Shared;

// Sources on the bus context run only inside its loop, which runs only
// while the bus thread holds Shared, so they take it by plain pointer.
gboolean refreshOnBusThread(gpointer data) {
    auto& shared = *static_cast<Shared*>(data);
    {
        // Cleared before publishing, so a change arriving during publishChanges queues another
        // refresh instead of being missed.
        std::lock_guard lock(shared.mutex);
        shared.refreshQueued = false;
    }
    if (shared.object) shared.object->publishChanges();
    return G_SOURCE_REMOVE;
}

gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void attach(GMainContext* context, GSourceFunc function, gpointer data, GDestroyNotify destroy) {
    // A one-off idle source; the context keeps its own reference, so the local one is dropped at
    // once.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, function, data, destroy);
    g_source_attach(source, context);
    g_source_unref(source);
}

void logProblem(const char* what, GError* error) {
    foundation::systemLog(foundation::LogLevel::Info, "MprisBridge",
                          std::string(what) + (error ? std::string(": ") + error->message : std::string()));
}

// The org.freedesktop.DBus reply to RequestName, or none on an error.
std::optional<guint32> requestName(GDBusConnection* connection, const std::string& name, GCancellable* cancellable) {
    // With this flag a taken name is answered at once rather than queuing this connection as a
    // later owner.
    constexpr guint32 kDoNotQueue = 0x4;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
    if (!reply) {
        // A cancel made by stop is expected and goes unlogged.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) logProblem("cannot ask for a bus name", error);
        g_clear_error(&error);
        return std::nullopt;
    }
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    return code;
}

// The plain name, else the name of this instance when the plain one is
// taken.
std::optional<std::string> ownName(GDBusConnection* connection, GCancellable* cancellable) {
    // RequestName answers 1 when the name is now ours and 4 when it already was; any other answer
    // means taken, and the next candidate is tried.
    constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
    const std::string plain = kMprisBusName;
    // For example, with pid 4321 the second candidate is the plain name followed by
    // ".instance4321".
    for (const auto& name : {plain, plain + ".instance" + std::to_string(getpid())}) {
        auto code = requestName(connection, name, cancellable);
        // A failed or cancelled call ends the search instead of trying the instance name.
        if (!code) return std::nullopt;
        if (*code == kPrimaryOwner || *code == kAlreadyOwner) return name;
    }
    logProblem("both bus names are taken", nullptr);
    return std::nullopt;
}

void releaseName(GDBusConnection* connection, const std::string& name) {
    // No cancellable: this runs after stop has cancelled the shared one, and the release must not
    // be cut short by it; the reply and any error are ignored.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// Exports the object, owns the name and serves the bus until stopped (or
// until the bus goes away).
void serve(Shared& shared, GDBusConnection* connection) {
    // Lives on this frame for the whole service, so it is gone once serve returns.
    MprisObject object(connection, shared.tracker, shared.commandCenter,
                       foundation::cachesDirectory() / "MediaControls");
    GError* error = nullptr;
    if (!object.registerObject(&error)) {
        logProblem("cannot export the media player object", error);
        g_clear_error(&error);
        return;
    }
    // Returns without running the loop when no name can be had, including when stop cancelled the
    // request.
    auto name = ownName(connection, shared.cancellable);
    if (!name) return;
    bool run = false;
    {
        // stopping is read under the lock stop sets it under: if stop came first the loop is
        // skipped, otherwise stop's quit source ends the loop once it runs.
        std::lock_guard lock(shared.mutex);
        shared.busName = name;
        run = !shared.stopping;
    }
    // refreshOnBusThread publishes through this pointer only while it is set; it is cleared before
    // the object goes out of scope.
    shared.object = &object;
    // The swapped handler calls g_main_loop_quit(loop), so a bus that goes away ends the loop as
    // stop would.
    const gulong closed = g_signal_connect_swapped(connection, "closed", G_CALLBACK(g_main_loop_quit), shared.loop);
    // Changes made between the snapshot taken at export and now.
    object.publishChanges();
    if (run) g_main_loop_run(shared.loop);
    g_signal_handler_disconnect(connection, closed);
    shared.object = nullptr;
    // Reached whether the loop ended by stop or by the connection closing.
    releaseName(connection, *name);
    std::lock_guard lock(shared.mutex);
    shared.busName.reset();
}

// Holds its own reference to Shared for the thread's whole life.
void runBusThread(std::shared_ptr<Shared> shared) {
    pthread_setname_np(pthread_self(), "MprisBridge");
    g_main_context_push_thread_default(shared->context);
    GError* error = nullptr;
    // Authenticates and does the message bus handshake itself; the cancellable lets stop abort a
    // connect that hangs.
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(shared->address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, shared->cancellable, &error);
    if (connection) {
        serve(*shared, connection);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    } else {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) logProblem("no session bus", error);
        g_clear_error(&error);
    }
    g_main_context_pop_thread_default(shared->context);
}

}  // namespace

void Shared::scheduleRefresh() {
    {
        std::lock_guard lock(mutex);
        // A second call before the bus thread clears refreshQueued does nothing.
        if (stopping || refreshQueued) return;
        refreshQueued = true;
    }
    attach(context, &refreshOnBusThread, this, nullptr);
}

std::unique_ptr<MprisBridge> MprisBridge::start(Options options) {
    std::unique_ptr<MprisBridge> bridge(new MprisBridge);
    auto address = sessionBusAddress();
    // With no session bus the bridge gets no thread and no observers; busName then answers none
    // and stop has nothing to join.
    if (!address) return bridge;
    if (!options.nowPlayingInfoCenter) options.nowPlayingInfoCenter = MPNowPlayingInfoCenter::defaultCenter();
    if (!options.remoteCommandCenter) options.remoteCommandCenter = MPRemoteCommandCenter::sharedCommandCenter();
    auto shared = std::make_shared<Shared>(options.nowPlayingInfoCenter, options.remoteCommandCenter, *address);
    // Observers hold Shared weakly, so a notification arriving after it is gone is dropped rather
    // than keeping it alive.
    std::weak_ptr<Shared> weak = shared;

    // The dictionary is taken on the thread that sets it, stamped with the
    // time it was set; the bus thread publishes it later.
    auto info = options.nowPlayingInfoCenter;
    // KVOInitial delivers the current info at once, so the tracker starts from it before the bus
    // thread exists.
    bridge->observations_.push_back(
        {info, info->addObserver("nowPlayingInfo", foundation::KVOInitial | foundation::KVONew,
                                 [weak](const std::string&, const foundation::Dictionary& change, void*) {
                                     auto live = weak.lock();
                                     if (!live) return;
                                     std::optional<foundation::Dictionary> dictionary;
                                     if (auto it = change.find(foundation::kKVOChangeNewKey); it != change.end()) {
                                         // A missing or non-dictionary value leaves none, which
                                         // the tracker receives as is.
                                         if (auto* d = it->second.asDictionary()) dictionary = *d;
                                     }
                                     live->tracker->update(dictionary, foundation::Clock::current()->now());
                                     live->scheduleRefresh();
                                 })});
    for (const auto& command : controlledCommands(*options.remoteCommandCenter)) {
        // A change to either key only schedules a refresh; the new value is not read here.
        for (const char* key : {"enabled", "hasTargets"}) {
            bridge->observations_.push_back(
                {command, command->addObserver(key, foundation::KVONew,
                                               [weak](const std::string&, const foundation::Dictionary&, void*) {
                                                   if (auto live = weak.lock()) live->scheduleRefresh();
                                               })});
        }
    }
    bridge->shared_ = shared;
    // The moved pointer gives the thread the second strong reference beside shared_.
    bridge->thread_ = std::thread(runBusThread, std::move(shared));
    return bridge;
}

MprisBridge::~MprisBridge() { stop(); }

void MprisBridge::stop() {
    // Observers go first, so the centres schedule no new refreshes while the thread is stopped.
    for (const auto& observation : observations_) observation.object->removeObserver(observation.token);
    observations_.clear();
    // Nothing more to do when start found no bus or an earlier stop already joined.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    // Aborts a blocking bus call; a running loop is ended by the quit source below instead.
    g_cancellable_cancel(shared_->cancellable);
    // Quits the loop once it runs (a quit before it runs would be lost);
    // a thread that never gets to run it drops this with its context.
    attach(shared_->context, &quitLoop, g_main_loop_ref(shared_->loop),
           reinterpret_cast<GDestroyNotify>(&g_main_loop_unref));
    // After the join, the name is released and the connection closed.
    thread_.join();
}

// None before the name is owned, after it is released, or when start found no bus.
std::optional<std::string> MprisBridge::busName() const {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    return shared_->busName;
}

}  // namespace platform::mpris
