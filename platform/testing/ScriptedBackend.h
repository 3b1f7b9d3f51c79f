// The scripted media backend: media that tests describe (ScriptedMedia),
// keyed by URL string, played on the current (virtual) clock. Reports come
// from a serial dispatch queue per renderer, so VirtualTime::advance and
// drain deliver them deterministically.
//
// A URL that no media was added for fails to load with
// NSURLErrorFileDoesNotExist.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MediaBackend.h"
#include "platform/testing/ScriptedMedia.h"

namespace platform::testing {

class ScriptedBackend final : public MediaBackend, public std::enable_shared_from_this<ScriptedBackend> {
public:
    static std::shared_ptr<ScriptedBackend> create();

    // Adds (or replaces) the media at url, e.g. "scripted://song1".
    void addMedia(const std::string& url, ScriptedMedia media);
    std::optional<ScriptedMedia> media(const std::string& url) const;

    // Every request that reached the backend (probes and item opens), in
    // order.
    std::vector<MediaRequest> requests() const;
    // Renderers alive now.
    size_t liveRenderers() const;

    std::unique_ptr<AssetProbe> createProbe(const MediaRequest& request) override;
    std::unique_ptr<MediaRenderer> createRenderer(std::weak_ptr<RenderListener> listener) override;

    // Used by the probes and renderers.
    void recordRequest(const MediaRequest& request);
    void rendererCountChanged(int delta);

private:
    ScriptedBackend() = default;

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedMedia> media_;
    std::vector<MediaRequest> requests_;
    size_t liveRenderers_ = 0;
};

}  // namespace platform::testing
