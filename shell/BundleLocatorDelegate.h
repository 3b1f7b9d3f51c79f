// The host factory's delegate: names the JavaScript bundle that the host
// runs, the resource "main.jsbundle" of the application's main bundle, and
// carries the application's dependency provider.
#pragma once

#include <optional>

#include "foundation/Url.h"
#include "sdk/HostFactory.h"

namespace shell {

class BundleLocatorDelegate final : public sdk::HostFactoryDelegate {
public:
    // The bundle's URL, or none when the main bundle has no such resource
    // (the host then reports that it has nothing to run).
    std::optional<foundation::URL> bundleURL() override;
};

}  // namespace shell
