// What a host needs from an application to run a bundle with chosen
// modules: a dependency provider with nothing but a module provider table,
// and a factory delegate that names the bundle.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/DependencyProvider.h"
#include "host/HostFactory.h"

namespace queueplayer::testsupport {

class ModulesOnlyDependencies final : public host::DependencyProvider {
public:
    host::ModuleProviderTable providers;

    const std::vector<std::string>& URLRequestHandlerClassNames() override { return none_; }
    const std::vector<std::string>& imageDataDecoderClassNames() override { return none_; }
    const std::vector<std::string>& imageURLLoaderClassNames() override { return none_; }
    std::vector<std::string> unstableModulesRequiringMainQueueSetup() override { return {}; }
    const host::ComponentClassTable& thirdPartyComponents() override { return components_; }
    const host::ModuleProviderTable& moduleProviders() override { return providers; }

private:
    std::vector<std::string> none_;
    host::ComponentClassTable components_;
};

class BundleDelegate final : public host::DefaultHostFactoryDelegate {
public:
    std::optional<foundation::URL> url;
    std::optional<foundation::URL> bundleURL() override { return url; }
};

}  // namespace queueplayer::testsupport
