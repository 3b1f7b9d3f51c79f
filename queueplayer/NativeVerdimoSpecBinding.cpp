/*
 * Registers each JavaScript method of the queue player with its argument kinds and call kind,
 * together with a function that unpacks the host's MethodCall and forwards to either the Verdimo
 * module or its NativeVerdimoImpl. Promise methods hand over the call's resolve and reject and
 * return an empty value, so their result travels only through those callbacks. The argument
 * helpers throw std::invalid_argument on a kind mismatch instead of passing on an empty value.
 * Track lists are moved out of the call rather than read in place.
 */
#include "queueplayer/NativeVerdimoSpecBinding.h"

#include "queueplayer/Verdimo.h"

#include <stdexcept>
#include <string>

namespace queueplayer {

namespace {

using host::MethodCall;
using host::MethodKind;
using Impl = NativeVerdimoImpl;
namespace arg = host::arg;

// The host checks each argument's kind before the call; should one still
// differ, the call fails (the promise rejects with the cause) rather than
// going on with an empty value.
[[noreturn]] void wrongKind(size_t index, const char* kind) {
    // The message counts from one, so argument 0 is reported as "argument 1".
    throw std::invalid_argument("argument " + std::to_string(index + 1) + " is not " + kind);
}

const foundation::Dictionary& dictionaryArg(const MethodCall& call, size_t index) {
    // The returned reference points into the call's argument and is used only within the
    // forwarding call expression.
    const auto* dictionary = call.arg(index).asDictionary();
    if (!dictionary) wrongKind(index, "an object");
    return *dictionary;
}

const foundation::Array& arrayArg(const MethodCall& call, size_t index) {
    const auto* array = call.arg(index).asArray();
    if (!array) wrongKind(index, "an array");
    return *array;
}

// A list of track dictionaries, read by TrackList::read.
constexpr host::ArgSpec kTrackList{host::ArgType::Array, false, &TrackList::read};

// The track-list argument moved out of the call.
TrackList takeTrackListArg(const MethodCall& call, size_t index) {
    // takeArg moves the value out, so the track dictionaries are not copied into the list. If the
    // value is neither a TrackList object nor an array, the call throws.
    auto value = call.takeArg(index);
    if (auto list = value.object<TrackList>()) return std::move(*list);
    if (auto* array = value.asArray()) return TrackList(std::move(*array));
    wrongKind(index, "an array");
}

double numberArg(const MethodCall& call, size_t index) {
    // Whatever numberAsDouble accepts is taken. Range and whole-number checks are left to the
    // called method.
    auto number = call.arg(index).numberAsDouble();
    if (!number) wrongKind(index, "a number");
    return *number;
}

// Calls a method of the module or of its implementation, whichever the
// member pointer names.
template <typename Class, typename... Params, typename... Args>
void on(Verdimo& module, void (Class::*method)(Params...), Args&&... args) {
    // Chosen at compile time from the member pointer's class. For example, &Verdimo::setVolume
    // runs on the module, and &Impl::seekTo runs on the object returned by nativeVerdimo().
    if constexpr (std::is_same_v<Class, Verdimo>) {
        (module.*method)(std::forward<Args>(args)...);
    } else {
        (module.nativeVerdimo().get()->*method)(std::forward<Args>(args)...);
    }
}

}  // namespace

NativeVerdimoSpecBinding::NativeVerdimoSpecBinding(const host::ModuleBindingParams& params) : ModuleBinding(params) {
    // Every promise method returns an empty value, because its answer reaches JavaScript through
    // c.resolve or c.reject.
    auto promise = [this](const char* name, std::vector<host::ArgSpec> args,
                          std::function<void(Verdimo&, const MethodCall&)> call) {
        registerMethodOf<Verdimo>(name, std::move(args), MethodKind::Promise,
                                  [call = std::move(call)](Verdimo& m, const MethodCall& c) {
                                      call(m, c);
                                      return foundation::Value();
                                  });
    };
    // Methods whose only argument (if any) is of one kind, passed on as it is.
    auto plain = [&](const char* name, auto method) {
        // For methods whose only parameters are resolve and reject.
        promise(name, {}, [method](Verdimo& m, const MethodCall& c) { on(m, method, c.resolve, c.reject); });
    };
    auto withDictionary = [&](const char* name, auto method) {
        promise(name, {arg::dictionary},
                [method](Verdimo& m, const MethodCall& c) { on(m, method, dictionaryArg(c, 0), c.resolve, c.reject); });
    };
    auto withArray = [&](const char* name, auto method) {
        promise(name, {arg::array},
                [method](Verdimo& m, const MethodCall& c) { on(m, method, arrayArg(c, 0), c.resolve, c.reject); });
    };
    auto withNumber = [&](const char* name, auto method) {
        promise(name, {arg::number},
                [method](Verdimo& m, const MethodCall& c) { on(m, method, numberArg(c, 0), c.resolve, c.reject); });
    };

    withDictionary("setupPlayer", &Impl::setupPlayer);
    withDictionary("updateOptions", &Impl::updateOptions);
    withDictionary("load", &Impl::load);
    plain("reset", &Impl::reset);
    plain("play", &Impl::play);
    plain("pause", &Impl::pause);
    plain("stop", &Impl::stop);
    promise("setPlayWhenReady", {arg::boolean}, [](Verdimo& m, const MethodCall& c) {
        // Anything that is not a boolean becomes false.
        m.nativeVerdimo()->setPlayWhenReady(c.arg(0).asBool().value_or(false), c.resolve, c.reject);
    });
    plain("getPlayWhenReady", &Impl::getPlayWhenReady);
    withNumber("seekTo", &Impl::seekTo);
    withNumber("seekBy", &Impl::seekBy);
    // These three numeric setters go through the Verdimo module rather than straight to the
    // implementation.
    withNumber("setVolume", &Verdimo::setVolume);
    plain("getVolume", &Impl::getVolume);
    withNumber("setRate", &Verdimo::setRate);
    plain("getRate", &Impl::getRate);
    plain("getProgress", &Impl::getProgress);
    plain("getPlaybackState", &Impl::getPlaybackState);
    plain("retry", &Impl::retry);
    promise("add", {kTrackList, arg::optionalNumber}, [](Verdimo& m, const MethodCall& c) {
        // The optional position is passed as a raw value, so Impl::add can tell -1 (the end) from
        // a missing value (the front).
        m.nativeVerdimo()->add(takeTrackListArg(c, 0), c.arg(1), c.resolve, c.reject);
    });
    promise("move", {arg::number, arg::number},
            [](Verdimo& m, const MethodCall& c) { m.move(numberArg(c, 0), numberArg(c, 1), c.resolve, c.reject); });
    withArray("remove", &Impl::remove);
    plain("removeUpcomingTracks", &Impl::removeUpcomingTracks);
    promise("skip", {arg::number, arg::optionalNumber},
            [](Verdimo& m, const MethodCall& c) { m.skip(numberArg(c, 0), c.arg(1), c.resolve, c.reject); });
    promise("skipToNext", {arg::optionalNumber},
            [](Verdimo& m, const MethodCall& c) { m.skipToNext(c.arg(0), c.resolve, c.reject); });
    promise("skipToPrevious", {arg::optionalNumber},
            [](Verdimo& m, const MethodCall& c) { m.skipToPrevious(c.arg(0), c.resolve, c.reject); });
    promise("updateMetadataForTrack", {arg::number, arg::dictionary}, [](Verdimo& m, const MethodCall& c) {
        m.updateMetadataForTrack(numberArg(c, 0), dictionaryArg(c, 1), c.resolve, c.reject);
    });
    withDictionary("updateNowPlayingMetadata", &Impl::updateNowPlayingMetadata);
    promise("setQueue", {kTrackList}, [](Verdimo& m, const MethodCall& c) {
        m.nativeVerdimo()->setQueue(takeTrackListArg(c, 0), c.resolve, c.reject);
    });
    plain("getQueue", &Impl::getQueue);
    withNumber("setRepeatMode", &Verdimo::setRepeatMode);
    plain("getRepeatMode", &Impl::getRepeatMode);
    withNumber("getTrack", &Impl::getTrack);
    plain("getActiveTrackIndex", &Impl::getActiveTrackIndex);
    plain("getActiveTrack", &Impl::getActiveTrack);
    // A void method: nothing is returned to JavaScript. A non-string name is passed on as an empty
    // string.
    registerMethodOf<Verdimo>("addListener", {arg::string}, MethodKind::Void, [](Verdimo& m, const MethodCall& c) {
        const auto* name = c.arg(0).asString();
        m.addListener(name ? *name : std::string());
        return foundation::Value();
    });
    registerMethodOf<Verdimo>("removeListeners", {arg::number}, MethodKind::Void, [](Verdimo& m, const MethodCall& c) {
        m.removeListeners(numberArg(c, 0));
        return foundation::Value();
    });
    plain("acquireWakeLock", &Verdimo::acquireWakeLock);
    plain("abandonWakeLock", &Verdimo::abandonWakeLock);
    plain("validateOnStartCommandIntent", &Verdimo::validateOnStartCommandIntent);
    // The only object-kind method: the constants are returned directly as the call's value instead
    // of through a promise.
    registerMethodOf<Verdimo>("getConstants", {}, MethodKind::Object,
                              [](Verdimo& m, const MethodCall&) { return foundation::Value(m.getConstants()); });
}

}  // namespace queueplayer
