/*
 * Implements the scripted test backend. Tests register media by URL string, probes answer with
 * descriptions built from that media, and every probe request is recorded in order. A probe
 * settles its answer in start() and delivers it from a private serial queue, either on the next
 * turn or after the media's load delay on the clock. cancel(), or the probe's destruction,
 * silences the answer. The backend also keeps a live-renderer count that is adjusted through
 * rendererCountChanged.
 */
#include "platform/testing/ScriptedBackend.h"

#include "foundation/Dispatch.h"
#include "platform/testing/ScriptedRenderer.h"

namespace platform::testing {
namespace {

// Nanosecond timescale, rounded to the nearest tick: 1.5 s gives 1,500,000,000 over 1,000,000,000.
CMTime seconds(double s) { return CMTime::make(static_cast<int64_t>(std::llround(s * 1e9)), 1'000'000'000); }

AssetDescription describe(const ScriptedMedia& media) {
    AssetDescription d;
    d.playable = media.playable;
    // Media without a duration reads as indefinite.
    d.duration = media.duration ? seconds(*media.duration) : CMTime::indefinite();
    d.commonMetadata = media.commonMetadata;
    d.chapterLocales = media.chapterLocales;
    d.chaptersByLocale = media.chaptersByLocale;
    d.metadataFormats = media.metadataFormats;
    d.metadataByFormat = media.metadataByFormat;
    return d;
}

// Answers after the media's load delay, from a queue of its own. Holding
// the lock while reporting makes cancel wait for a report in progress.
class ScriptedProbe final : public AssetProbe {
public:
    ScriptedProbe(std::optional<ScriptedMedia> media) : media_(std::move(media)) {}
    ~ScriptedProbe() override { cancel(); }

    void start(std::function<void(ProbeResult)> done) override {
        ProbeResult result;
        if (!media_) {
            result.error =
                NSError{NSURLErrorDomain, NSURLErrorFileDoesNotExist, "The requested resource was not found."};
        } else if (media_->probeError) {
            result.error = media_->probeError;
        } else {
            result.description = describe(*media_);
        }
        // Unknown media has no delay, so its failure arrives on the next turn of the queue.
        auto delay = media_ ? media_->loadDelay : foundation::Duration(0);
        // The answer holds the State by shared_ptr, so it stays valid if the probe is destroyed
        // before the queue runs it.
        auto state = state_;
        {
            std::lock_guard lock(state->mutex);
            state->done = std::move(done);
        }
        auto answer = [state, result = std::move(result)]() mutable {
            std::lock_guard lock(state->mutex);
            // Empty after cancel() or an earlier answer, so a cancelled probe never reports and no
            // probe reports twice.
            if (!state->done) return;
            auto completion = std::move(state->done);
            state->done = nullptr;
            completion(std::move(result));
        };
        // Without a delay, answer on the next turn of the queue (a drain
        // delivers it; a timer would wait for the clock to move).
        if (delay.count() > 0) {
            state->timer = queue_->asyncAfter(delay, std::move(answer));
        } else {
            queue_->async(std::move(answer));
        }
    }

    void cancel() override {
        std::lock_guard lock(state_->mutex);
        // Clearing done already silences a queued answer; the timer is cancelled as well, so a
        // delayed answer never fires.
        state_->done = nullptr;
        if (state_->timer) foundation::Clock::current()->cancel(*state_->timer);
    }

private:
    struct State {
        std::mutex mutex;
        std::function<void(ProbeResult)> done;
        std::optional<foundation::TimerId> timer;
    };
    std::optional<ScriptedMedia> media_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    foundation::DispatchQueuePtr queue_ = foundation::DispatchQueue::serial("scripted.probe");
};

}  // namespace

std::shared_ptr<ScriptedBackend> ScriptedBackend::create() {
    // Made only through create(), so shared_from_this in createRenderer always finds an owning
    // shared_ptr.
    return std::shared_ptr<ScriptedBackend>(new ScriptedBackend());
}

void ScriptedBackend::addMedia(const std::string& url, ScriptedMedia media) {
    std::lock_guard lock(mutex_);
    media_[url] = std::move(media);
}

std::optional<ScriptedMedia> ScriptedBackend::media(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto it = media_.find(url);
    if (it == media_.end()) return std::nullopt;
    return it->second;
}

std::vector<MediaRequest> ScriptedBackend::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t ScriptedBackend::liveRenderers() const {
    std::lock_guard lock(mutex_);
    return liveRenderers_;
}

void ScriptedBackend::recordRequest(const MediaRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
}

void ScriptedBackend::rendererCountChanged(int delta) {
    std::lock_guard lock(mutex_);
    liveRenderers_ += delta;
}

std::unique_ptr<AssetProbe> ScriptedBackend::createProbe(const MediaRequest& request) {
    recordRequest(request);
    // The request is recorded even when no media matches. Lookup uses the URL's absolute string,
    // the key that addMedia stored.
    return std::make_unique<ScriptedProbe>(media(request.url.absoluteString()));
}

std::unique_ptr<MediaRenderer> ScriptedBackend::createRenderer(std::weak_ptr<RenderListener> listener) {
    // Each renderer holds the backend by shared_ptr, which keeps the backend alive while any
    // renderer exists.
    return std::make_unique<ScriptedRenderer>(shared_from_this(), std::move(listener));
}

}  // namespace platform::testing
