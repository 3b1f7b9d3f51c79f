/*
 * Checks the creation options and turns them into a backend request, then loads asset keys through
 * one probe at a time. Per-key statuses, errors, the probe's description and waiting completions
 * live in a State shared with the probe's callback and guarded by one mutex. A probe answer counts
 * only when its generation still matches. Destruction and cancelLoading advance the generation,
 * which makes the answer stale. Completions are collected under the lock once all their keys are
 * determined and are dispatched after the lock is released. The value getters read the description
 * only for a key whose own status is Loaded.
 */
#include "platform/AVURLAsset.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/Dispatch.h"
#include "platform/HttpHeaderFields.h"
#include "platform/MediaBackend.h"

namespace platform {
namespace {

// Every refused option reports NSURLErrorBadURL, with a description naming the option at fault.
NSError badRequest(std::string description) {
    return NSError{NSURLErrorDomain, NSURLErrorBadURL, std::move(description)};
}

const std::vector<std::string>& knownKeys() {
    static const std::vector<std::string> keys = {
        assetkeys::Playable,
        assetkeys::Duration,
        assetkeys::Tracks,
        assetkeys::CommonMetadata,
        assetkeys::AvailableChapterLocales,
        assetkeys::AvailableMetadataFormats,
    };
    return keys;
}

bool isKnownKey(const std::string& key) {
    const auto& keys = knownKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// A null option counts as absent. The first bad header or user agent refuses the whole request, so
// the result holds either a request or an error, never both and never neither.
AssetRequestCheck makeAssetRequest(const foundation::URL& url, const foundation::Dictionary& options) {
    MediaRequest request{url, {}, std::nullopt};
    if (auto it = options.find(AVURLAssetHTTPHeaderFieldsKey); it != options.end() && !it->second.isNull()) {
        const auto* headers = it->second.asDictionary();
        if (!headers) return {std::nullopt, badRequest("The HTTP header fields option is not a dictionary.")};
        for (const auto& [name, value] : *headers) {
            const auto* text = value.asString();
            // The name is checked before the value's type, so an entry with a bad name and a
            // non-string value reports the name.
            if (!isHeaderFieldName(name))
                return {std::nullopt, badRequest("An HTTP header field name is not a valid token.")};
            if (!text) return {std::nullopt, badRequest("An HTTP header field value is not a string.")};
            if (!isHeaderFieldValue(*text)) {
                return {std::nullopt, badRequest("An HTTP header field value contains a line break.")};
            }
            request.headers[name] = *text;
        }
    }
    if (auto it = options.find(AVURLAssetHTTPUserAgentKey); it != options.end() && !it->second.isNull()) {
        const auto* agent = it->second.asString();
        if (!agent) return {std::nullopt, badRequest("The user agent option is not a string.")};
        if (!isHeaderFieldValue(*agent)) return {std::nullopt, badRequest("The user agent contains a line break.")};
        request.userAgent = *agent;
    }
    return {std::move(request), std::nullopt};
}

// Held through a shared_ptr so that the probe's callback can keep a weak_ptr to it and outlive
// nothing but the asset.
struct AVURLAsset::State {
    struct Pending {
        std::vector<std::string> keys;
        std::function<void()> completion;
    };

    std::mutex mutex;
    std::map<std::string, AVKeyValueStatus> statuses;
    std::map<std::string, NSError> errors;
    std::optional<AssetDescription> description;
    std::vector<Pending> pending;
    uint64_t generation = 0;  // bumped by cancel; results of older probes are dropped
    bool probing = false;     // a probe was started and has not answered or been cancelled

    // A key never asked for has no entry and reads as Unknown.
    AVKeyValueStatus statusLocked(const std::string& key) const {
        auto it = statuses.find(key);
        return it == statuses.end() ? AVKeyValueStatus::Unknown : it->second;
    }
    // An empty key list counts as determined, so a completion for no keys runs at once.
    bool determinedLocked(const std::vector<std::string>& keys) const {
        return std::all_of(keys.begin(), keys.end(), [&](const std::string& k) {
            auto s = statusLocked(k);
            return s == AVKeyValueStatus::Loaded || s == AVKeyValueStatus::Failed || s == AVKeyValueStatus::Cancelled;
        });
    }
    // Removes and returns the completions whose keys are all determined.
    std::vector<std::function<void()>> takeReadyLocked() {
        std::vector<std::function<void()>> ready;
        // Waiting entries stay in front in their original order, and ready ones move to the tail.
        // For example, with pending A (ready), B (waiting), C (ready), B remains and A's then C's
        // completions are returned.
        auto it = std::stable_partition(pending.begin(), pending.end(),
                                        [&](const Pending& p) { return !determinedLocked(p.keys); });
        for (auto r = it; r != pending.end(); ++r) ready.push_back(std::move(r->completion));
        pending.erase(it, pending.end());
        return ready;
    }
    // Affects every Loading key, including keys asked for by other callers, and gives them all the
    // same error.
    void failLoadingLocked(const NSError& error) {
        for (auto& [key, status] : statuses) {
            if (status == AVKeyValueStatus::Loading) {
                status = AVKeyValueStatus::Failed;
                errors[key] = error;
            }
        }
    }

    void finish(uint64_t forGeneration, ProbeResult result);
};

namespace {

// Completions run on a loading thread, never on the caller's or the probe's.
void runCompletions(std::vector<std::function<void()>> completions) {
    for (auto& c : completions) {
        if (c) foundation::DispatchQueue::global()->async(std::move(c));
    }
}

}  // namespace

// One description answers every key that is Loading, so all of them become Loaded together. A
// failure without its own error gets a generic AVErrorUnknown.
void AVURLAsset::State::finish(uint64_t forGeneration, ProbeResult result) {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex);
        // Stale answer: a cancel or the destructor advanced the generation after this probe
        // started.
        if (forGeneration != generation) return;
        probing = false;
        if (result.description) {
            description = std::move(result.description);
            for (auto& [key, status] : statuses) {
                if (status == AVKeyValueStatus::Loading) status = AVKeyValueStatus::Loaded;
            }
        } else {
            failLoadingLocked(result.error.value_or(
                NSError{AVFoundationErrorDomain, AVErrorUnknown, "The media could not be opened."}));
        }
        // Taken under the lock but run after it is released, through asynchronous dispatch.
        ready = takeReadyLocked();
    }
    runCompletions(std::move(ready));
}

std::shared_ptr<AVURLAsset> AVURLAsset::create(const foundation::URL& url, const foundation::Dictionary& options) {
    auto check = makeAssetRequest(url, options);
    // Creation never fails. A refused option is kept and shows up as a Failed status when keys are
    // loaded.
    return std::shared_ptr<AVURLAsset>(new AVURLAsset(url, std::move(check.request), std::move(check.error)));
}

AVURLAsset::AVURLAsset(foundation::URL url, std::optional<MediaRequest> request, std::optional<NSError> requestError)
    : url_(std::move(url)),
      request_(std::move(request)),
      requestError_(std::move(requestError)),
      state_(std::make_shared<State>()) {}

// Advancing the generation makes any late answer from the probe stale. The probe is cancelled
// outside the lock because it may report from under a lock of its own.
AVURLAsset::~AVURLAsset() {
    std::shared_ptr<AssetProbe> probe;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        probe = std::move(probe_);
    }
    if (probe) probe->cancel();
}

void AVURLAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys,
                                                 std::function<void()> completion) {
    std::vector<std::function<void()>> ready;
    std::shared_ptr<AssetProbe> toStart;
    std::shared_ptr<AssetProbe> answered;
    uint64_t generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        bool needProbe = false;
        // Per key: an unknown name fails, refused options fail with their stored error, and
        // Unknown or Cancelled keys load. Loading, Loaded and Failed keys keep their status, so a
        // failed key is not retried.
        for (const auto& key : keys) {
            auto status = state_->statusLocked(key);
            if (!isKnownKey(key)) {
                state_->statuses[key] = AVKeyValueStatus::Failed;
                state_->errors[key] = NSError{AVFoundationErrorDomain, AVErrorUnknown, "Unknown asset key: " + key};
            } else if (requestError_) {
                state_->statuses[key] = AVKeyValueStatus::Failed;
                state_->errors[key] = *requestError_;
            } else if (status == AVKeyValueStatus::Unknown || status == AVKeyValueStatus::Cancelled) {
                // A description already exists from an earlier successful probe, so the key loads
                // without a new probe.
                if (state_->description) {
                    state_->statuses[key] = AVKeyValueStatus::Loaded;
                } else {
                    state_->statuses[key] = AVKeyValueStatus::Loading;
                    state_->errors.erase(key);
                    needProbe = true;
                }
            }
        }
        // Queued even when every key is already determined. takeReadyLocked below then picks it
        // up, so it still runs asynchronously.
        state_->pending.push_back({keys, std::move(completion)});
        // A key asked for after the last probe answered (a failure leaves
        // no description) needs a probe of its own, or it would load forever.
        if (needProbe && !state_->probing) {
            auto backend = MediaBackend::current();
            if (!backend) {
                // With no backend, every Loading key fails, not only the keys of this call.
                state_->failLoadingLocked(
                    NSError{AVFoundationErrorDomain, AVErrorUnknown, "No media backend is available."});
            } else {
                // A probe that already answered is still held in probe_. It is replaced here and
                // cancelled outside the lock.
                answered = std::move(probe_);
                // request_ is present here: makeAssetRequest gives either a request or an error,
                // and an error stops needProbe from being set.
                probe_ = backend->createProbe(*request_);
                state_->probing = true;
                toStart = probe_;
                generation = state_->generation;
            }
        }
        ready = state_->takeReadyLocked();
    }
    // Started without the lock: a probe may report from under a lock of its
    // own. A cancel in between only makes its answer stale (generation).
    if (answered) answered->cancel();
    if (toStart) {
        // Weak, so a probe that outlives the asset finds no State and drops its answer.
        std::weak_ptr<State> weakState = state_;
        toStart->start([weakState, generation](ProbeResult result) {
            if (auto state = weakState.lock()) state->finish(generation, std::move(result));
        });
    }
    runCompletions(std::move(ready));
}

// A Failed key gives its recorded error, and a Cancelled key gets a fresh cancellation error.
// Every other status clears the out-parameter.
AVKeyValueStatus AVURLAsset::statusOfValueForKey(const std::string& key, std::optional<NSError>* error) const {
    std::lock_guard lock(state_->mutex);
    auto status = state_->statusLocked(key);
    if (error) {
        auto it = state_->errors.find(key);
        if (it != state_->errors.end() && status == AVKeyValueStatus::Failed) {
            *error = it->second;
        } else if (status == AVKeyValueStatus::Cancelled) {
            *error = NSError{NSURLErrorDomain, NSURLErrorCancelled, "Loading was cancelled."};
        } else {
            *error = std::nullopt;
        }
    }
    return status;
}

// Cancelled keys are treated like Unknown by the next load request, which therefore starts a new
// probe for them.
void AVURLAsset::cancelLoading() {
    std::shared_ptr<AssetProbe> probe;
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        state_->probing = false;
        for (auto& [key, status] : state_->statuses) {
            if (status == AVKeyValueStatus::Loading) status = AVKeyValueStatus::Cancelled;
        }
        ready = state_->takeReadyLocked();
        probe = std::move(probe_);
    }
    if (probe) probe->cancel();
    runCompletions(std::move(ready));
}

// The description when key has loaded (lock held), else null.
const AssetDescription* AVURLAsset::loadedDescription(const char* key) const {
    // The key's own status decides, not the description alone. After loading only "duration",
    // isPlayable is still false even though the description holds a playable flag.
    if (state_->statusLocked(key) != AVKeyValueStatus::Loaded || !state_->description) return nullptr;
    return &*state_->description;
}

bool AVURLAsset::isPlayable() const {
    std::lock_guard lock(state_->mutex);
    auto* d = loadedDescription(assetkeys::Playable);
    return d && d->playable;
}

CMTime AVURLAsset::duration() const {
    std::lock_guard lock(state_->mutex);
    auto* d = loadedDescription(assetkeys::Duration);
    return d ? d->duration : CMTime::indefinite();
}

std::vector<AVMetadataItem> AVURLAsset::commonMetadata() const {
    std::lock_guard lock(state_->mutex);
    auto* d = loadedDescription(assetkeys::CommonMetadata);
    return d ? d->commonMetadata : std::vector<AVMetadataItem>{};
}

std::vector<std::string> AVURLAsset::availableChapterLocales() const {
    std::lock_guard lock(state_->mutex);
    auto* d = loadedDescription(assetkeys::AvailableChapterLocales);
    return d ? d->chapterLocales : std::vector<std::string>{};
}

std::vector<std::string> AVURLAsset::availableMetadataFormats() const {
    std::lock_guard lock(state_->mutex);
    auto* d = loadedDescription(assetkeys::AvailableMetadataFormats);
    return d ? d->metadataFormats : std::vector<std::string>{};
}

std::vector<AVTimedMetadataGroup> AVURLAsset::chapterMetadataGroupsWithTitleLocale(
    const std::string& locale, const std::vector<std::string>& commonKeys) const {
    std::lock_guard lock(state_->mutex);
    // Chapters are gated by the availableChapterLocales key. An unknown locale gives an empty
    // list.
    auto* d = loadedDescription(assetkeys::AvailableChapterLocales);
    if (!d) return {};
    auto it = d->chaptersByLocale.find(locale);
    if (it == d->chaptersByLocale.end()) return {};
    // Copied so that filtering leaves the stored description untouched. Groups stay in the result
    // even if filtering empties them.
    std::vector<AVTimedMetadataGroup> groups = it->second;
    if (!commonKeys.empty()) {
        for (auto& group : groups) {
            std::erase_if(group.items, [&](const AVMetadataItem& item) {
                // Items without a common key are removed whenever a filter is given.
                return !item.commonKey ||
                       std::find(commonKeys.begin(), commonKeys.end(), *item.commonKey) == commonKeys.end();
            });
        }
    }
    return groups;
}

std::vector<AVMetadataItem> AVURLAsset::metadataForFormat(const std::string& format) const {
    std::lock_guard lock(state_->mutex);
    // Gated by the availableMetadataFormats key. An unlisted format gives an empty list.
    auto* d = loadedDescription(assetkeys::AvailableMetadataFormats);
    if (!d) return {};
    auto it = d->metadataByFormat.find(format);
    return it == d->metadataByFormat.end() ? std::vector<AVMetadataItem>{} : it->second;
}

std::optional<MediaRequest> AVURLAsset::request() const { return request_; }
std::optional<NSError> AVURLAsset::requestError() const { return requestError_; }

}  // namespace platform
