// The application's answers to the JavaScript host's dependency questions.
// Each answer comes unchanged from one of the application's tables: the
// module providers, the component view classes, the (empty) lists of URL
// request handlers, image loaders and image decoders, and the (empty) list
// of modules that need set-up on the main queue.
#pragma once

#include <string>
#include <vector>

#include "host/DependencyProvider.h"

namespace shell {

class AppDependencyProvider final : public host::DependencyProvider {
public:
    const std::vector<std::string>& URLRequestHandlerClassNames() override;
    const std::vector<std::string>& imageDataDecoderClassNames() override;
    const std::vector<std::string>& imageURLLoaderClassNames() override;
    std::vector<std::string> unstableModulesRequiringMainQueueSetup() override;
    const host::ComponentClassTable& thirdPartyComponents() override;
    const host::ModuleProviderTable& moduleProviders() override;
};

}  // namespace shell
