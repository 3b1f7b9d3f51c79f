// Verdimo: the native module object JavaScript calls as "NativeVerdimo". It
// owns the one NativeVerdimoImpl, to which every JavaScript method goes
// (after the conversions below, where the method has one), and sends the
// implementation's events to JavaScript through its event-emitter base.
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

    // ---- the JavaScript methods that convert their arguments or answer
    // themselves; the method table hands every other call to nativeVerdimo()
    // with its arguments unchanged ----
    void setVolume(double level, const Resolve& resolve, const Reject& reject);
    void setRate(double rate, const Resolve& resolve, const Reject& reject);
    void move(double fromIndex, double toIndex, const Resolve& resolve, const Reject& reject);
    // initialPosition: a number, or null for 0.
    void skip(double index, const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject);
    void skipToNext(const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject);
    void skipToPrevious(const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject);
    void updateMetadataForTrack(double index, const foundation::Dictionary& metadata, const Resolve& resolve,
                                const Reject& reject);
    void setRepeatMode(double repeatMode, const Resolve& resolve, const Reject& reject);
    // Resolve at once, set up or not.
    void acquireWakeLock(const Resolve& resolve, const Reject& reject);
    void abandonWakeLock(const Resolve& resolve, const Reject& reject);
    void validateOnStartCommandIntent(const Resolve& resolve, const Reject& reject);
    foundation::Dictionary getConstants();

private:
    const std::shared_ptr<NativeVerdimoImpl> nativeVerdimo_;
};

}  // namespace queueplayer
