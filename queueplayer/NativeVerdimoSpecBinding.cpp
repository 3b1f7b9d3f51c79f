#include "queueplayer/NativeVerdimoSpecBinding.h"

#include "queueplayer/Verdimo.h"

namespace queueplayer {

namespace {

using host::MethodCall;
using host::MethodKind;
namespace arg = host::arg;

// The host checks each argument's kind before the call; these fall back
// to an empty value should one still differ.
const foundation::Dictionary& dictionaryArg(const MethodCall& call, size_t index) {
    static const foundation::Dictionary empty;
    const auto* dictionary = call.arg(index).asDictionary();
    return dictionary ? *dictionary : empty;
}

const foundation::Array& arrayArg(const MethodCall& call, size_t index) {
    static const foundation::Array empty;
    const auto* array = call.arg(index).asArray();
    return array ? *array : empty;
}

double numberArg(const MethodCall& call, size_t index) { return call.arg(index).numberAsDouble().value_or(0); }

}  // namespace

NativeVerdimoSpecBinding::NativeVerdimoSpecBinding(const host::ModuleBindingParams& params) : ModuleBinding(params) {
    // A promise method whose Verdimo method takes only resolve and reject.
    auto promise0 = [this](const char* name, void (Verdimo::*method)(const Resolve&, const Reject&)) {
        registerMethodOf<Verdimo>(name, {}, MethodKind::Promise, [method](Verdimo& m, const MethodCall& c) {
            (m.*method)(c.resolve, c.reject);
            return foundation::Value();
        });
    };
    auto promise = [this](const char* name, std::vector<host::ArgSpec> args,
                          std::function<void(Verdimo&, const MethodCall&)> call) {
        registerMethodOf<Verdimo>(name, std::move(args), MethodKind::Promise,
                                  [call = std::move(call)](Verdimo& m, const MethodCall& c) {
                                      call(m, c);
                                      return foundation::Value();
                                  });
    };

    promise("setupPlayer", {arg::dictionary},
            [](Verdimo& m, const MethodCall& c) { m.setupPlayer(dictionaryArg(c, 0), c.resolve, c.reject); });
    promise("updateOptions", {arg::dictionary},
            [](Verdimo& m, const MethodCall& c) { m.updateOptions(dictionaryArg(c, 0), c.resolve, c.reject); });
    promise("load", {arg::dictionary},
            [](Verdimo& m, const MethodCall& c) { m.load(dictionaryArg(c, 0), c.resolve, c.reject); });
    promise0("reset", &Verdimo::reset);
    promise0("play", &Verdimo::play);
    promise0("pause", &Verdimo::pause);
    promise0("stop", &Verdimo::stop);
    promise("setPlayWhenReady", {arg::boolean}, [](Verdimo& m, const MethodCall& c) {
        m.setPlayWhenReady(c.arg(0).asBool().value_or(false), c.resolve, c.reject);
    });
    promise0("getPlayWhenReady", &Verdimo::getPlayWhenReady);
    promise("seekTo", {arg::number}, [](Verdimo& m, const MethodCall& c) { m.seekTo(numberArg(c, 0), c.resolve, c.reject); });
    promise("seekBy", {arg::number}, [](Verdimo& m, const MethodCall& c) { m.seekBy(numberArg(c, 0), c.resolve, c.reject); });
    promise("setVolume", {arg::number},
            [](Verdimo& m, const MethodCall& c) { m.setVolume(numberArg(c, 0), c.resolve, c.reject); });
    promise0("getVolume", &Verdimo::getVolume);
    promise("setRate", {arg::number}, [](Verdimo& m, const MethodCall& c) { m.setRate(numberArg(c, 0), c.resolve, c.reject); });
    promise0("getRate", &Verdimo::getRate);
    promise0("getProgress", &Verdimo::getProgress);
    promise0("getPlaybackState", &Verdimo::getPlaybackState);
    promise0("retry", &Verdimo::retry);
    promise("add", {arg::array, arg::optionalNumber},
            [](Verdimo& m, const MethodCall& c) { m.add(arrayArg(c, 0), c.arg(1), c.resolve, c.reject); });
    promise("move", {arg::number, arg::number},
            [](Verdimo& m, const MethodCall& c) { m.move(numberArg(c, 0), numberArg(c, 1), c.resolve, c.reject); });
    promise("remove", {arg::array}, [](Verdimo& m, const MethodCall& c) { m.remove(arrayArg(c, 0), c.resolve, c.reject); });
    promise0("removeUpcomingTracks", &Verdimo::removeUpcomingTracks);
    promise("skip", {arg::number, arg::optionalNumber},
            [](Verdimo& m, const MethodCall& c) { m.skip(numberArg(c, 0), c.arg(1), c.resolve, c.reject); });
    promise("skipToNext", {arg::optionalNumber},
            [](Verdimo& m, const MethodCall& c) { m.skipToNext(c.arg(0), c.resolve, c.reject); });
    promise("skipToPrevious", {arg::optionalNumber},
            [](Verdimo& m, const MethodCall& c) { m.skipToPrevious(c.arg(0), c.resolve, c.reject); });
    promise("updateMetadataForTrack", {arg::number, arg::dictionary}, [](Verdimo& m, const MethodCall& c) {
        m.updateMetadataForTrack(numberArg(c, 0), dictionaryArg(c, 1), c.resolve, c.reject);
    });
    promise("updateNowPlayingMetadata", {arg::dictionary},
            [](Verdimo& m, const MethodCall& c) { m.updateNowPlayingMetadata(dictionaryArg(c, 0), c.resolve, c.reject); });
    promise("setQueue", {arg::array}, [](Verdimo& m, const MethodCall& c) { m.setQueue(arrayArg(c, 0), c.resolve, c.reject); });
    promise0("getQueue", &Verdimo::getQueue);
    promise("setRepeatMode", {arg::number},
            [](Verdimo& m, const MethodCall& c) { m.setRepeatMode(numberArg(c, 0), c.resolve, c.reject); });
    promise0("getRepeatMode", &Verdimo::getRepeatMode);
    promise("getTrack", {arg::number}, [](Verdimo& m, const MethodCall& c) { m.getTrack(numberArg(c, 0), c.resolve, c.reject); });
    promise0("getActiveTrackIndex", &Verdimo::getActiveTrackIndex);
    promise0("getActiveTrack", &Verdimo::getActiveTrack);
    registerMethodOf<Verdimo>("addListener", {arg::string}, MethodKind::Void, [](Verdimo& m, const MethodCall& c) {
        const auto* name = c.arg(0).asString();
        m.addListener(name ? *name : std::string());
        return foundation::Value();
    });
    registerMethodOf<Verdimo>("removeListeners", {arg::number}, MethodKind::Void, [](Verdimo& m, const MethodCall& c) {
        m.removeListeners(numberArg(c, 0));
        return foundation::Value();
    });
    promise0("acquireWakeLock", &Verdimo::acquireWakeLock);
    promise0("abandonWakeLock", &Verdimo::abandonWakeLock);
    promise0("validateOnStartCommandIntent", &Verdimo::validateOnStartCommandIntent);
    registerMethodOf<Verdimo>("getConstants", {}, MethodKind::Object,
                              [](Verdimo& m, const MethodCall&) { return foundation::Value(m.getConstants()); });
}

}  // namespace queueplayer
