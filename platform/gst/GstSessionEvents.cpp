#include "platform/gst/GstSessionEvents.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/Dispatch.h"
#include "platform/AVAudioSessionEvents.h"
#include "platform/gst/GstInputs.h"
#include "platform/gst/GstOutput.h"

namespace platform::gst {
namespace {

using Event = SessionEventMapper::Event;

const foundation::DispatchQueuePtr& sessionQueue() {
    static const auto queue = foundation::DispatchQueue::serial("corvessa.session-events");
    return queue;
}

// Set by stopSessionEvents: blocks on the session queue that run after it
// touch nothing, so none can reach the session while the process's statics go.
std::atomic<bool> sessionEventsStopped{false};

void onSessionQueue(std::function<void()> block) {
    sessionQueue()->async([block = std::move(block)] {
        if (!sessionEventsStopped.load()) block();
    });
}

void post(const std::vector<Event>& events) {
    if (events.empty()) return;
    onSessionQueue([events] {
        for (Event event : events) {
            switch (event) {
                case Event::InterruptionBegan: AVAudioSessionEvents::postInterruptionBegan(); break;
                case Event::InterruptionEnded:
                    AVAudioSessionEvents::postInterruptionEnded(AVAudioSessionInterruptionOptionShouldResume);
                    break;
                case Event::InterruptionLost: AVAudioSessionEvents::postInterruptionEnded(0); break;
                case Event::OldDeviceUnavailable:
                    AVAudioSessionEvents::postRouteChange(AVAudioSessionRouteChangeReason::OldDeviceUnavailable);
                    break;
                case Event::MediaServicesReset: AVAudioSessionEvents::postMediaServicesReset(); break;
            }
        }
    });
}

struct ProcessMapper {
    std::mutex mutex;
    SessionEventMapper mapper;
};

ProcessMapper& processMapper() {
    static auto* instance = new ProcessMapper;  // never destroyed: renderers may go late in the exit
    return *instance;
}

// Asks the device monitor here; the session takes the inputs (and announces
// those that joined) on the session queue, in the order they were found.
void publishInputs() {
    onSessionQueue([inputs = sessionPorts(availableInputPorts())]() mutable {
        AVAudioSessionEvents::setAvailableInputs(std::move(inputs));
    });
}

SessionEventMapper::OutputDevice outputFor(GstDevice* device) {
    SessionEventMapper::OutputDevice out;
    gchar* name = gst_device_get_display_name(device);
    out.id = name ? name : "";
    g_free(name);
    if (GstStructure* props = gst_device_get_properties(device)) {
        for (const char* key : {"node.name", "device.name"}) {
            if (const char* id = gst_structure_get_string(props, key)) {
                out.id = id;
                break;
            }
        }
        gboolean isDefault = FALSE;
        if (gst_structure_get_boolean(props, "is-default", &isDefault)) out.isDefault = isDefault;
        gst_structure_free(props);
    }
    return out;
}

// Watches the output and capture devices until destroyed.
class DeviceWatch {
public:
    DeviceWatch() : thread_([this] { run(); }) {}
    // Wakes the watch at once rather than at its next poll, and waits for it.
    ~DeviceWatch() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            if (bus_) gst_bus_post(bus_, gst_message_new_application(nullptr, gst_structure_new_empty("stop")));
        }
        thread_.join();
    }

private:
    void run() {
        {
            // A process that ends at once need not probe the devices first.
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        // With no sound server and no ALSA card the audio providers have
        // nothing to watch; loading them would only cost the start.
        if (!audioDevicesReachable()) return;
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        if (!gst_device_monitor_start(monitor)) {
            gst_object_unref(monitor);
            return;
        }
        const bool outputInUse = AudioOutput::fromEnvironment().kind == AudioOutput::Kind::Device;
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* l = devices; l; l = l->next) {
            auto* device = GST_DEVICE(l->data);
            if (gst_device_has_classes(device, "Audio/Sink")) {
                std::lock_guard lock(processMapper().mutex);
                processMapper().mapper.outputAdded(outputFor(device));
            }
        }
        g_list_free_full(devices, gst_object_unref);

        GstBus* bus = gst_device_monitor_get_bus(monitor);
        bool stopped = false;
        {
            std::lock_guard lock(mutex_);
            stopped = stop_;
            bus_ = bus;
        }
        while (!stopped) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, GST_CLOCK_TIME_NONE,
                GstMessageType(GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED | GST_MESSAGE_APPLICATION));
            if (!message) continue;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION) {
                gst_message_unref(message);
                std::lock_guard lock(mutex_);
                stopped = stop_;
                continue;
            }
            const bool added = GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED;
            GstDevice* device = nullptr;
            if (added) gst_message_parse_device_added(message, &device);
            else gst_message_parse_device_removed(message, &device);
            if (device) {
                if (gst_device_has_classes(device, "Audio/Sink")) {
                    std::vector<Event> events;
                    {
                        std::lock_guard lock(processMapper().mutex);
                        auto& mapper = processMapper().mapper;
                        events = added ? mapper.outputAdded(outputFor(device))
                                       : mapper.outputRemoved(outputFor(device), outputInUse);
                    }
                    post(events);
                } else {
                    publishInputs();
                }
                gst_object_unref(device);
            }
            gst_message_unref(message);
        }
        {
            std::lock_guard lock(mutex_);
            bus_ = nullptr;
        }
        gst_object_unref(bus);
        gst_device_monitor_stop(monitor);
        gst_object_unref(monitor);
    }

    std::mutex mutex_;
    bool stop_ = false;      // guarded by mutex_
    GstBus* bus_ = nullptr;  // the monitor's bus while the watch waits on it; guarded by mutex_
    std::thread thread_;
};

}  // namespace

std::vector<Event> SessionEventMapper::requestState(const void* sink, GstState state, const void* owner) {
    if (state == GST_STATE_PAUSED) {
        const bool first = corked_.empty();
        if (!corked_.emplace(sink, owner).second || !first) return {};
        return {Event::InterruptionBegan};
    }
    if (state == GST_STATE_PLAYING) {
        if (!corked_.erase(sink) || !corked_.empty()) return {};
        return {Event::InterruptionEnded};
    }
    return {};
}

std::vector<Event> SessionEventMapper::ownerGone(const void* owner) {
    if (!std::erase_if(corked_, [owner](const auto& entry) { return entry.second == owner; }) || !corked_.empty()) {
        return {};
    }
    return {Event::InterruptionLost};
}

std::vector<Event> SessionEventMapper::outputRemoved(const OutputDevice& device, bool outputInUse) {
    if (!outputs_.erase(device.id)) return {};
    std::vector<Event> events;
    if (outputInUse && device.isDefault) events.push_back(Event::OldDeviceUnavailable);
    if (outputs_.empty()) serverGone_ = true;
    return events;
}

std::vector<Event> SessionEventMapper::outputAdded(const OutputDevice& device) {
    outputs_.insert(device.id);
    if (!serverGone_) return {};
    serverGone_ = false;
    // The server's sinks are back: whatever was corked is gone with it.
    corked_.clear();
    return {Event::MediaServicesReset};
}

void rendererPipelineGone(const void* renderer) {
    std::vector<Event> events;
    {
        std::lock_guard lock(processMapper().mutex);
        events = processMapper().mapper.ownerGone(renderer);
    }
    post(events);
}

void handleRendererBusMessage(GstMessage* message, const void* renderer) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_REQUEST_STATE) return;
    GstState state = GST_STATE_VOID_PENDING;
    gst_message_parse_request_state(message, &state);
    std::vector<Event> events;
    {
        std::lock_guard lock(processMapper().mutex);
        events = processMapper().mapper.requestState(GST_MESSAGE_SRC(message), state, renderer);
    }
    post(events);
}

namespace {

// The device watch while it runs; never destroyed, as a watch that is not
// stopped outlives the statics.
struct Watch {
    std::mutex mutex;
    std::unique_ptr<DeviceWatch> watch;
};

Watch& watchSlot() {
    static auto* slot = new Watch;
    return *slot;
}

}  // namespace

void startSessionEvents() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        sessionQueue();
        processMapper();
        std::lock_guard lock(watchSlot().mutex);
        if (sessionEventsStopped.load()) return;
        // The devices join the inputs that the session has had since the
        // start, announced as newly plugged ones.
        publishInputs();
        watchSlot().watch = std::make_unique<DeviceWatch>();
        // Where nothing stopped them before the exit, they stop before the
        // queue and the mapper above go.
        static const struct Stopper {
            ~Stopper() { stopSessionEvents(); }
        } stopper;
    });
}

void stopSessionEvents() {
    std::unique_ptr<DeviceWatch> watch;
    {
        std::lock_guard lock(watchSlot().mutex);
        sessionEventsStopped.store(true);
        watch = std::move(watchSlot().watch);
    }
    watch.reset();                // wakes the watch and waits for its thread
    sessionQueue()->sync([] {});  // what the session queue was running has ended
}

}  // namespace platform::gst
