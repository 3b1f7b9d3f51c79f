#include "queueplayer/Verdimo.h"

#include "foundation/Value.h"
#include "host/ModuleRegistry.h"
#include "queueplayer/NativeVerdimoSpecBinding.h"

namespace queueplayer {

namespace {

host::ModuleRegistrar<Verdimo> registrar("Verdimo", Verdimo::moduleName(), Verdimo::requiresMainQueueSetup());

double initialTime(const foundation::Value& position) { return position.numberAsDouble().value_or(0.0); }

}  // namespace

Verdimo::Verdimo() : nativeVerdimo_(NativeVerdimoImpl::create()) {}

std::vector<std::string> Verdimo::supportedEvents() const { return NativeVerdimoImpl::supportedEvents(); }

foundation::Dictionary Verdimo::constantsToExport() { return NativeVerdimoImpl::constantsToExport(); }

foundation::Dictionary Verdimo::getConstants() { return constantsToExport(); }

std::shared_ptr<host::ModuleBinding> Verdimo::getModuleBinding(const host::ModuleBindingParams& params) {
    if (auto self = std::dynamic_pointer_cast<Verdimo>(shared_from_this())) nativeVerdimo_->setDelegate(self);
    return std::make_shared<NativeVerdimoSpecBinding>(params);
}

void Verdimo::sendEventWithName(const std::string& name, const foundation::Value& body) {
    host::EventEmitter::sendEventWithName(name, body);
}

void Verdimo::setupPlayer(const foundation::Dictionary& config, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setupPlayer(config, resolve, reject);
}

void Verdimo::updateOptions(const foundation::Dictionary& options, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->updateOptions(options, resolve, reject);
}

void Verdimo::load(const foundation::Dictionary& trackDict, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->load(trackDict, resolve, reject);
}

void Verdimo::reset(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->reset(resolve, reject); }
void Verdimo::play(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->play(resolve, reject); }
void Verdimo::pause(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->pause(resolve, reject); }
void Verdimo::stop(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->stop(resolve, reject); }

void Verdimo::setPlayWhenReady(bool playWhenReady, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setPlayWhenReady(playWhenReady, resolve, reject);
}

void Verdimo::getPlayWhenReady(const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->getPlayWhenReady(resolve, reject);
}

void Verdimo::seekTo(double time, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->seekTo(time, resolve, reject);
}

void Verdimo::seekBy(double offset, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->seekBy(offset, resolve, reject);
}

void Verdimo::setVolume(double level, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setVolume(static_cast<float>(level), resolve, reject);
}

void Verdimo::getVolume(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->getVolume(resolve, reject); }

void Verdimo::setRate(double rate, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setRate(static_cast<float>(rate), resolve, reject);
}

void Verdimo::getRate(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->getRate(resolve, reject); }

void Verdimo::getProgress(const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->getProgress(resolve, reject);
}

void Verdimo::getPlaybackState(const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->getPlaybackState(resolve, reject);
}

void Verdimo::retry(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->retry(resolve, reject); }

void Verdimo::add(const foundation::Array& trackDicts, const foundation::Value& insertBeforeIndex,
                  const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->add(trackDicts, insertBeforeIndex, resolve, reject);
}

void Verdimo::move(double fromIndex, double toIndex, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->move(foundation::truncateToInt64(fromIndex), foundation::truncateToInt64(toIndex), resolve, reject);
}

void Verdimo::remove(const foundation::Array& indexes, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->remove(indexes, resolve, reject);
}

void Verdimo::removeUpcomingTracks(const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->removeUpcomingTracks(resolve, reject);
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

void Verdimo::updateNowPlayingMetadata(const foundation::Dictionary& metadata, const Resolve& resolve,
                                       const Reject& reject) {
    nativeVerdimo_->updateNowPlayingMetadata(metadata, resolve, reject);
}

void Verdimo::setQueue(const foundation::Array& trackDicts, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setQueue(trackDicts, resolve, reject);
}

void Verdimo::getQueue(const Resolve& resolve, const Reject& reject) { nativeVerdimo_->getQueue(resolve, reject); }

void Verdimo::setRepeatMode(double repeatMode, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->setRepeatMode(foundation::Value(repeatMode), resolve, reject);
}

void Verdimo::getRepeatMode(const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->getRepeatMode(resolve, reject);
}

void Verdimo::getTrack(double index, const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->getTrack(index, resolve, reject);
}

void Verdimo::getActiveTrackIndex(const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->getActiveTrackIndex(resolve, reject);
}

void Verdimo::getActiveTrack(const Resolve& resolve, const Reject& reject) {
    nativeVerdimo_->getActiveTrack(resolve, reject);
}

void Verdimo::acquireWakeLock(const Resolve& resolve, const Reject&) { resolve(nullptr); }

void Verdimo::abandonWakeLock(const Resolve& resolve, const Reject&) { resolve(nullptr); }

void Verdimo::validateOnStartCommandIntent(const Resolve& resolve, const Reject&) { resolve(true); }

}  // namespace queueplayer
