/*
 * Checks at compile time that the name tables line up with their enums, then converts event types,
 * player states and capabilities to and from those names.
 */
#include "queueplayer/JsNames.h"

namespace queueplayer {

// Adding an EventType after MetadataCommonReceived without a matching name, or a name without an
// enumerator, stops the build.
static_assert(js::kEventNames.size() == size_t(EventType::MetadataCommonReceived) + 1);
static_assert(js::kCapabilities.size() == size_t(Capability::bookmark) + 1);
// Each capability's entry must sit at its own enum index, because rawValue(Capability) indexes the
// table directly instead of searching it.
static_assert([] {
    for (size_t i = 0; i < js::kCapabilities.size(); ++i) {
        if (size_t(js::kCapabilities[i].second) != i) return false;
    }
    return true;
}());

std::string_view rawValue(EventType type) { return js::kEventNames[size_t(type)]; }

const std::vector<std::string>& allRawValues() {
    static const std::vector<std::string> names(js::kEventNames.begin(), js::kEventNames.end());
    return names;
}

std::string_view stateName(engine::AVPlayerWrapperState state) {
    using S = engine::AVPlayerWrapperState;
    switch (state) {
        case S::loading: return js::state::loading;
        case S::ready: return js::state::ready;
        case S::buffering: return js::state::buffering;
        case S::paused: return js::state::paused;
        case S::stopped: return js::state::stopped;
        case S::playing: return js::state::playing;
        case S::idle: return js::state::none;
        // The engine's failed state is shown to JavaScript as "error".
        case S::failed: return js::state::error;
        case S::ended: return js::state::ended;
    }
    // Reached only for a state value outside the enumerators.
    return js::state::none;
}

std::optional<Capability> capabilityFromRawValue(std::string_view raw) {
    // Linear scan for the first exact, case-sensitive match.
    for (const auto& [name, capability] : js::kCapabilities) {
        if (name == raw) return capability;
    }
    return std::nullopt;
}

std::string_view rawValue(Capability capability) { return js::kCapabilities[size_t(capability)].first; }

}  // namespace queueplayer
