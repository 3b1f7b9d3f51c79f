// Verdimo: the native module object JavaScript calls as "NativeVerdimo". It
// owns the one NativeVerdimoImpl, converts the arguments of each JavaScript
// method and forwards the call, and sends the implementation's events to
// JavaScript through its event-emitter base.
//
// The class registers itself with the host when the program loads (module
// name empty: the host knows it by its class name); the application's
// module provider table creates the instance under "NativeVerdimo". The
// object becomes its implementation's event receiver once it is owned by a
// shared pointer, when the host first asks it for its method table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "host/EventEmitter.h"
#include "host/ModuleTable.h"
#include "queueplayer/NativeVerdimoImpl.h"

namespace queueplayer {

class Verdimo final : public host::EventEmitter, public host::ModuleProvider, public NativeVerdimoImplDelegate {
public:
    Verdimo();

    // Class-level answers to the host.
    static std::string moduleName() { return {}; }
    static bool requiresMainQueueSetup() { return false; }

    const std::shared_ptr<NativeVerdimoImpl>& nativeVerdimo() const { return nativeVerdimo_; }

    // ---- host ----
    std::vector<std::string> supportedEvents() const override;
    foundation::Dictionary constantsToExport() override;
    // A new method table on every call.
    std::shared_ptr<host::ModuleBinding> getModuleBinding(const host::ModuleBindingParams& params) override;
    // Any thread: straight to JavaScript.
    void sendEventWithName(const std::string& name, const foundation::Value& body) override;

    // ---- the JavaScript methods, with the arguments as JavaScript gives them ----
    void setupPlayer(const foundation::Dictionary& config, const Resolve& resolve, const Reject& reject);
    void updateOptions(const foundation::Dictionary& options, const Resolve& resolve, const Reject& reject);
    void load(const foundation::Dictionary& trackDict, const Resolve& resolve, const Reject& reject);
    void reset(const Resolve& resolve, const Reject& reject);
    void play(const Resolve& resolve, const Reject& reject);
    void pause(const Resolve& resolve, const Reject& reject);
    void stop(const Resolve& resolve, const Reject& reject);
    void setPlayWhenReady(bool playWhenReady, const Resolve& resolve, const Reject& reject);
    void getPlayWhenReady(const Resolve& resolve, const Reject& reject);
    void seekTo(double time, const Resolve& resolve, const Reject& reject);
    void seekBy(double offset, const Resolve& resolve, const Reject& reject);
    void setVolume(double level, const Resolve& resolve, const Reject& reject);
    void getVolume(const Resolve& resolve, const Reject& reject);
    void setRate(double rate, const Resolve& resolve, const Reject& reject);
    void getRate(const Resolve& resolve, const Reject& reject);
    void getProgress(const Resolve& resolve, const Reject& reject);
    void getPlaybackState(const Resolve& resolve, const Reject& reject);
    void retry(const Resolve& resolve, const Reject& reject);
    // insertBeforeIndex: a number or null.
    void add(const foundation::Array& trackDicts, const foundation::Value& insertBeforeIndex, const Resolve& resolve,
             const Reject& reject);
    void move(double fromIndex, double toIndex, const Resolve& resolve, const Reject& reject);
    void remove(const foundation::Array& indexes, const Resolve& resolve, const Reject& reject);
    void removeUpcomingTracks(const Resolve& resolve, const Reject& reject);
    // initialPosition: a number or null (0).
    void skip(double index, const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject);
    void skipToNext(const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject);
    void skipToPrevious(const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject);
    void updateMetadataForTrack(double index, const foundation::Dictionary& metadata, const Resolve& resolve,
                                const Reject& reject);
    void updateNowPlayingMetadata(const foundation::Dictionary& metadata, const Resolve& resolve, const Reject& reject);
    void setQueue(const foundation::Array& trackDicts, const Resolve& resolve, const Reject& reject);
    void getQueue(const Resolve& resolve, const Reject& reject);
    void setRepeatMode(double repeatMode, const Resolve& resolve, const Reject& reject);
    void getRepeatMode(const Resolve& resolve, const Reject& reject);
    void getTrack(double index, const Resolve& resolve, const Reject& reject);
    void getActiveTrackIndex(const Resolve& resolve, const Reject& reject);
    void getActiveTrack(const Resolve& resolve, const Reject& reject);
    void acquireWakeLock(const Resolve& resolve, const Reject& reject);
    void abandonWakeLock(const Resolve& resolve, const Reject& reject);
    void validateOnStartCommandIntent(const Resolve& resolve, const Reject& reject);
    foundation::Dictionary getConstants();

private:
    const std::shared_ptr<NativeVerdimoImpl> nativeVerdimo_;
};

}  // namespace queueplayer
