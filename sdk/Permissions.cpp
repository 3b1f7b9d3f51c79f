/*
 * Turns requester answers into the completed response and routes get and ask calls to the
 * requester registered for a type, answering through the promise's blocks. The mutex guards only
 * the map; requesters are called after it is released.
 */
#include "sdk/Permissions.h"

namespace sdk {

namespace {

// A missing "status" counts as undetermined. Only 0 and 1 map to denied and granted; any other
// code, such as 2 or 7, is undetermined.
PermissionStatus statusOf(const foundation::Dictionary& answer) {
    auto it = answer.find("status");
    if (it == answer.end()) return PermissionStatus::Undetermined;
    auto code = it->second.numberAsInteger();
    if (code == 0) return PermissionStatus::Denied;
    if (code == 1) return PermissionStatus::Granted;
    return PermissionStatus::Undetermined;
}

const char* statusName(PermissionStatus status) {
    switch (status) {
        case PermissionStatus::Denied: return "denied";
        case PermissionStatus::Granted: return "granted";
        case PermissionStatus::Undetermined: return "undetermined";
    }
    // Reached only for a value outside the three enumerators.
    return "undetermined";
}

void rejectUnknown(const host::PromiseRejectBlock& reject) {
    reject("E_PERMISSIONS_UNKNOWN", "Unrecognized permission requester", {});
}

}  // namespace

void Permissions::registerRequesters(const std::vector<std::shared_ptr<PermissionsRequester>>& requesters) {
    std::lock_guard lock(mutex_);
    // Keyed by the dynamic type, so a subclass registers under its own class, and typeid(R)
    // lookups must name that exact class. Null entries are skipped.
    for (const auto& r : requesters)
        if (r) requesters_[std::type_index(typeid(*r))] = r;
}

// The shared_ptr is copied under the lock, so the requester stays alive while it is used without
// the lock.
std::shared_ptr<PermissionsRequester> Permissions::requester(std::type_index requesterClass) const {
    std::lock_guard lock(mutex_);
    auto it = requesters_.find(requesterClass);
    return it == requesters_.end() ? nullptr : it->second;
}

foundation::Dictionary Permissions::responseFor(const foundation::Dictionary& requesterAnswer) {
    // Starts from a copy so the requester's own keys survive, with "status" overwritten by its
    // name. For example, {"status": 0} gives "denied", granted false, canAskAgain false, expires
    // "never".
    foundation::Dictionary response = requesterAnswer;
    PermissionStatus status = statusOf(requesterAnswer);
    response["status"] = statusName(status);
    response["granted"] = status == PermissionStatus::Granted;
    response["canAskAgain"] = status != PermissionStatus::Denied;
    response["expires"] = "never";
    return response;
}

void Permissions::askForPermissionUsingRequesterClass(std::type_index requesterClass, host::PromiseResolveBlock resolve,
                                                      host::PromiseRejectBlock reject) {
    auto r = requester(requesterClass);
    if (!r) return rejectUnknown(reject);
    try {
        auto current = r->getPermissions();
        if (statusOf(current) != PermissionStatus::Undetermined) return resolve(responseFor(current));
        r->requestPermissions(
            [resolve](const foundation::Value& answer) {
                resolve(responseFor(answer.isDictionary() ? *answer.asDictionary() : foundation::Dictionary{}));
            },
            reject);
    } catch (const std::exception& e) {
        reject("E_PERMISSIONS_FAILED", e.what(), {});
    }
}

void Permissions::getPermissionUsingRequesterClass(std::type_index requesterClass, host::PromiseResolveBlock resolve,
                                                   host::PromiseRejectBlock reject) {
    auto r = requester(requesterClass);
    if (!r) return rejectUnknown(reject);
    try {
        resolve(responseFor(r->getPermissions()));
    } catch (const std::exception& e) {
        reject("E_PERMISSIONS_FAILED", e.what(), {});
    }
}

}  // namespace sdk
