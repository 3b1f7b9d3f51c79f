/*
 * Converts each JavaScript argument to the type NativeVerdimoImpl takes and forwards the call with
 * the same resolve and reject. Volume and rate become floats, indices become 64-bit integers, and
 * an optional initial position becomes a time in seconds. The wake-lock and start-intent methods
 * resolve here and never reach the implementation.
 */
#include "queueplayer/Verdimo.h"

#include <limits>

#include "foundation/Value.h"
#include "host/ModuleRegistry.h"
#include "queueplayer/NativeVerdimoSpecBinding.h"

namespace queueplayer {

namespace {

// Built during static initialization, so the class is registered before any runtime asks for
// modules.
host::ModuleRegistrar<Verdimo> registrar("Verdimo", Verdimo::moduleName(), Verdimo::requiresMainQueueSetup());

// Any value whose numberAsDouble is empty, such as null, starts at 0.0.
double initialTime(const foundation::Value& position) { return position.numberAsDouble().value_or(0.0); }

// Single precision as the player takes it, rounded to the nearest; a number
// that rounds beyond its range gives the infinity of its sign rather than an
// undefined conversion. Halfway between the largest float and 2^128 is where
// rounding reaches infinity.
float toFloat(double number) {
    constexpr double kRoundsToInfinity = 3.4028235677973366e38;
    // Converting a double beyond float range is undefined in C++, so out-of-range values are
    // clamped here first. For example, 3.5e38 lies past the bound and gives +infinity, while
    // 3.4e38 lies below it and converts to the nearest float.
    if (number >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
    if (number <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

}  // namespace

Verdimo::Verdimo() : nativeVerdimo_(NativeVerdimoImpl::create()) {}

std::vector<std::string> Verdimo::supportedEvents() const { return NativeVerdimoImpl::supportedEvents(); }

foundation::Dictionary Verdimo::constantsToExport() { return NativeVerdimoImpl::constantsToExport(); }

foundation::Dictionary Verdimo::getConstants() { return constantsToExport(); }

std::shared_ptr<host::ModuleBinding> Verdimo::getModuleBinding(const host::ModuleBindingParams& params) {
    // shared_from_this needs this object to be owned by a shared pointer, which it is by the time
    // the host asks for the table. The delegate is set again on every call, before the table is
    // returned.
    if (auto self = std::dynamic_pointer_cast<Verdimo>(shared_from_this())) nativeVerdimo_->setDelegate(self);
    return std::make_shared<NativeVerdimoSpecBinding>(params);
}

void Verdimo::sendEventWithName(const std::string& name, const foundation::Value& body) {
    host::EventEmitter::sendEventWithName(name, body);
}

void Verdimo::setVolume(double level, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setVolume(toFloat(level), resolve, reject);
}

void Verdimo::setRate(double rate, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setRate(toFloat(rate), resolve, reject);
}

void Verdimo::move(double fromIndex, double toIndex, const Resolve& resolve, const Reject& reject) {
    // JavaScript numbers become int64 indices through foundation::truncateToInt64 before reaching
    // the queue.
    nativeVerdimo_->move(foundation::truncateToInt64(fromIndex), foundation::truncateToInt64(toIndex), resolve, reject);
}

void Verdimo::skip(double index, const foundation::Value& initialPosition, const Resolve& resolve,
                   const Reject& reject) {
    nativeVerdimo_->skip(foundation::truncateToInt64(index), initialTime(initialPosition), resolve, reject);
}

void Verdimo::skipToNext(const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->skipToNext(initialTime(initialPosition), resolve, reject);
}

void Verdimo::skipToPrevious(const foundation::Value& initialPosition, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->skipToPrevious(initialTime(initialPosition), resolve, reject);
}

void Verdimo::updateMetadataForTrack(double index, const foundation::Dictionary& metadata, const Resolve& resolve,
                                     const Reject& reject) {
    nativeVerdimo_->updateMetadataForTrack(foundation::truncateToInt64(index), metadata, resolve, reject);
}

void Verdimo::setRepeatMode(double repeatMode, const Resolve& resolve, const Reject& reject) {
    // The mode is wrapped back into a Value, so the implementation decides how to read it.
    nativeVerdimo_->setRepeatMode(foundation::Value(repeatMode), resolve, reject);
}

void Verdimo::acquireWakeLock(const Resolve& resolve, const Reject&) { resolve(nullptr); }

void Verdimo::abandonWakeLock(const Resolve& resolve, const Reject&) { resolve(nullptr); }

// Always reports the intent as valid.
void Verdimo::validateOnStartCommandIntent(const Resolve& resolve, const Reject&) { resolve(true); }

}  // namespace queueplayer
