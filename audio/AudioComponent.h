// AudioComponent: the base of the module's shared objects that live in the
// component registry (players, playlists, recorders, streams). Each has a
// fixed id and a weak back reference to the registry that holds it; when
// JavaScript releases the object it removes itself through that reference,
// which the registry clears when it lets go of everything.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sdk/SharedObject.h"

namespace audio {

class AudioComponentRegistry;

class AudioComponent : public sdk::SharedObject {
public:
    // A new UUID when id is empty.
    explicit AudioComponent(std::string id = {});

    const std::string& componentId() const { return id_; }

    std::shared_ptr<AudioComponentRegistry> owningRegistry() const;
    void setOwningRegistry(std::weak_ptr<AudioComponentRegistry> registry);

    // Removes the object from its registry.
    void sharedObjectWillRelease() override;

protected:
    // Removes this object from registry (the overload for its own type).
    virtual void removeFrom(AudioComponentRegistry& registry) = 0;

private:
    const std::string id_;
    mutable std::mutex mutex_;
    std::weak_ptr<AudioComponentRegistry> owningRegistry_;
};

}  // namespace audio
