// The permissions service of the application context. Requesters (one per
// permission kind) are registered by class; JavaScript-facing module
// functions ask the service to get or request a permission through the
// requester's class and hand it their promise's blocks.
//
// A requester reports {"status": code} (code 0 denied, 1 granted, 2
// undetermined, plus any keys of its own). The service answers with that
// dictionary completed to the usual response: "status" as "denied",
// "granted" or "undetermined", "granted" (bool), "canAskAgain" (false only
// when denied) and "expires" ("never"). Asking for a permission that is
// already granted or denied answers the current response without asking
// the requester again. An unknown requester class rejects with the code
// "E_PERMISSIONS_UNKNOWN".
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "foundation/Value.h"
#include "host/Promise.h"

namespace sdk {

enum class PermissionStatus : uint32_t { Denied = 0, Granted = 1, Undetermined = 2 };

class PermissionsRequester {
public:
    virtual ~PermissionsRequester() = default;
    // {"status": code, ...}.
    virtual foundation::Dictionary getPermissions() = 0;
    // Answers through exactly one of the blocks, with {"status": code, ...}.
    virtual void requestPermissions(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject) = 0;
};

class Permissions {
public:
    // Registers each requester under its dynamic class (a later one of the
    // same class replaces the earlier).
    void registerRequesters(const std::vector<std::shared_ptr<PermissionsRequester>>& requesters);

    void askForPermissionUsingRequesterClass(std::type_index requesterClass, host::PromiseResolveBlock resolve,
                                             host::PromiseRejectBlock reject);
    void getPermissionUsingRequesterClass(std::type_index requesterClass, host::PromiseResolveBlock resolve,
                                          host::PromiseRejectBlock reject);

    template <typename R>
    void askForPermission(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject) {
        askForPermissionUsingRequesterClass(typeid(R), std::move(resolve), std::move(reject));
    }
    template <typename R>
    void getPermission(host::PromiseResolveBlock resolve, host::PromiseRejectBlock reject) {
        getPermissionUsingRequesterClass(typeid(R), std::move(resolve), std::move(reject));
    }

    // The completed response for a requester's dictionary.
    static foundation::Dictionary responseFor(const foundation::Dictionary& requesterAnswer);

private:
    std::shared_ptr<PermissionsRequester> requester(std::type_index requesterClass) const;

    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<PermissionsRequester>> requesters_;
};

}  // namespace sdk
